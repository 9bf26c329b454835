#include "cheat_code_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ranges/range_text.h"

namespace vivedezov {
namespace {

enum Column { kAddress = 0, kValue = 1, kCode = 2 };

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

QString ValueText(const CheatCode& code) { return FromStd(PaddedHex(FoundValue(code), 2 * FoundWidth(code))); }

}  // namespace

CheatCodeTable::CheatCodeTable(QWidget* parent) : QWidget(parent) {
  tblCodes = new QTableWidget(0, 3);
  tblCodes->setObjectName("tblCodes");
  tblCodes->setHorizontalHeaderLabels({"Address", "Value", "Code"});
  tblCodes->verticalHeader()->hide();
  tblCodes->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tblCodes->horizontalHeader()->setStretchLastSection(true);
  tblCodes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tblCodes->setWordWrap(true);
  tblCodes->setSelectionMode(QAbstractItemView::NoSelection);
  tblCodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lblHint = new QLabel("Type another value to make a code set it.");
  lblHint->setObjectName("lblValueHint");
  lblMore = new QLabel;
  lblMore->setObjectName("lblMoreCodes");
  lblMore->setWordWrap(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(lblHint);
  column->addWidget(tblCodes);
  column->addWidget(lblMore);
}

void CheatCodeTable::setCodes(const CheatCodes& codes, std::size_t mostShown) {
  codes_ = codes.codes;
  const std::size_t shown = std::min(codes_.size(), mostShown);
  tblCodes->setRowCount(static_cast<int>(shown));
  for (int row = 0; row < static_cast<int>(shown); ++row) {
    const CheatCode& code = codes_[static_cast<std::size_t>(row)];
    const int digits = code.console == states::Console::Nes ? 4 : 6;
    auto* address = new QTableWidgetItem(FromStd(PaddedHex(FoundAddress(code), digits)));
    tblCodes->setItem(row, kAddress, address);
    auto* value = new QLineEdit(ValueText(code));
    value->setObjectName(QString("txtValue%1").arg(row));
    value->setPlaceholderText(ValueText(code));
    value->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QString("[0-9A-Fa-f]{0,%1}").arg(2 * FoundWidth(code))), value));
    value->setToolTip("The value the code sets, in hexadecimal; the state's is " + ValueText(code));
    connect(value, &QLineEdit::textChanged, this, [this, row] { showCode(row); });
    tblCodes->setCellWidget(row, kValue, value);
    tblCodes->setItem(row, kCode, new QTableWidgetItem);
    showCode(row);
  }
  // The address and the value as narrow as they are; the code line takes the
  // rest of the width, wrapped where it is long (a Genesis word's note).
  tblCodes->resizeColumnToContents(kAddress);
  tblCodes->setColumnWidth(kValue, tblCodes->fontMetrics().horizontalAdvance("0000") + 24);
  // The lines after the codes shown, as a search's result lines give them:
  // how many codes more, and the bytes found that no code sets.
  QStringList lines = FromStd(CodeLines(codes, shown, "")).split('\n', Qt::SkipEmptyParts);
  lines.remove(0, static_cast<qsizetype>(shown));
  const QString more = lines.join('\n');
  lblMore->setText(more);
  lblMore->setVisible(!more.isEmpty());
  tblCodes->setVisible(shown > 0);
  lblHint->setVisible(shown > 0);
}

CheatCode CheatCodeTable::codeOfRow(int row) const {
  const CheatCode& code = codes_[static_cast<std::size_t>(row)];
  const auto* value = qobject_cast<const QLineEdit*>(tblCodes->cellWidget(row, kValue));
  bool read = false;
  const uint typed = value ? value->text().toUInt(&read, 16) : 0;
  if (!read) return code;
  return WithFoundValue(code, typed).value_or(code);
}

void CheatCodeTable::showCode(int row) { tblCodes->item(row, kCode)->setText(FromStd(WriteCodeLine(codeOfRow(row)))); }

std::vector<CheatCode> CheatCodeTable::codes() const {
  std::vector<CheatCode> all = codes_;
  for (int row = 0; row < tblCodes->rowCount(); ++row) all[static_cast<std::size_t>(row)] = codeOfRow(row);
  return all;
}

}  // namespace vivedezov
