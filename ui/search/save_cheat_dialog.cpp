/*
 * Lets the user write the cheat codes found to an emulator's cheat file. The constructor first
 * works out whether either state's name gives mednafen's game key, then builds the form, suggests
 * a file path and sets which controls show. Any edit to the file or game box runs refreshChoices
 * again, which keeps the game row, the add or replace choice and the Save button in step with what
 * is typed. save gathers the entries, reads the game key from a game file when the states gave
 * none, and reports the outcome of WriteCheatFile in lblResult.
 */
#include "save_cheat_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace vivedezov {
namespace {

QString FromStd(const std::string& text) { return QString::fromStdString(text); }
std::string ToStd(const QString& text) { return text.toStdString(); }

// The emulator's cheat folder when the state does not lie in its own folders:
// "cheats" in the folder the emulator keeps its files in, as its variable
// names it or in the home, whether or not it is there yet (saving makes it).
QString UsualCheatFolder(const CheatFormatRow& row) {
  // A set variable wins over the home folder: if it names "/x", the answer is "/x/cheats" whether
  // or not that folder exists.
  if (!row.homeVariable.empty()) {
    const QString named = qEnvironmentVariable(std::string(row.homeVariable).c_str());
    if (!named.isEmpty()) return named + "/cheats";
  }
  // The base is the user's configuration folder or the home folder, as the row says.
  const QString base = row.homeBase == UserFolder::Config
                           ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           : QDir::homePath();
  // For example, a base of "/home/u/.config" and a homeFolder of "emu" give
  // "/home/u/.config/emu/cheats".
  const QString folder = base + "/" + FromStd(std::string(row.homeFolder)) + "/cheats";
#ifdef Q_OS_WIN
  // On Windows the emulators keep their files beside their program unless
  // told otherwise: a folder in the home counts only where it is.
  if (!QFileInfo(folder).isDir()) return {};
#endif
  return folder;
}

}  // namespace

SaveCheatDialog::SaveCheatDialog(Context context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
  setObjectName("SaveCheatDialog");
  setWindowTitle("Save Cheat File");
  // The dialog frees itself when closed, so a caller must not use its pointer after that.
  setAttribute(Qt::WA_DeleteOnClose);
  const std::string states[] = {ToStd(context_.statePath), ToStd(context_.otherStatePath)};
  // Both states are offered so that either name may carry the key; an empty result means the user
  // must name a game file.
  gameFromStates_ = MednafenGameFromStates(context_.map, states);
  // The controls must exist before suggestFile fills txtFile; refreshChoices is called anyway
  // because suggestFile sets no text, and so fires no textChanged, when there is no format.
  buildControls();
  suggestFile();
  refreshChoices();
}

void SaveCheatDialog::buildControls() {
  cboFormat = new QComboBox;
  cboFormat->setObjectName("cboFormat");
  // The format of the emulator that made the states.
  if (const auto format = FormatOfState(context_.map)) {
    cboFormat->addItem(QString("%1 (.cht)").arg(FromStd(std::string(FormatRow(*format).emulator))),
                       static_cast<int>(*format));
  }
  txtName = new QLineEdit;
  txtName->setObjectName("txtName");
  txtName->setPlaceholderText("a name for the cheats");

  lblGame = new QLabel("Game file:");
  txtGame = new QLineEdit;
  txtGame->setObjectName("txtGame");
  txtGame->setPlaceholderText("the game, for mednafen's key");
  cmdBrowseGame = new QPushButton("Browse...");
  cmdBrowseGame->setObjectName("cmdBrowseGame");
  auto* gameRow = new QHBoxLayout;
  gameRow->addWidget(txtGame, 1);
  gameRow->addWidget(cmdBrowseGame);

  txtFile = new QLineEdit;
  txtFile->setObjectName("txtFile");
  cmdBrowseFile = new QPushButton("Browse...");
  cmdBrowseFile->setObjectName("cmdBrowseFile");
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(txtFile, 1);
  fileRow->addWidget(cmdBrowseFile);

  optAdd = new QRadioButton("Add to the existing file");
  optAdd->setObjectName("optAdd");
  optReplace = new QRadioButton("Replace the existing file");
  optReplace->setObjectName("optReplace");
  // Adding is the default, and the only choice while the file does not exist.
  optAdd->setChecked(true);

  lblNote = new QLabel;
  lblNote->setObjectName("lblNote");
  lblNote->setWordWrap(true);
  lblResult = new QLabel;
  lblResult->setObjectName("lblResult");
  lblResult->setWordWrap(true);
  lblResult->setTextFormat(Qt::PlainText);  // paths may hold '<'

  cmdSave = new QPushButton("Save");
  cmdSave->setObjectName("cmdSave");
  cmdSave->setDefault(true);
  auto* cmdClose = new QPushButton("Close");
  cmdClose->setObjectName("cmdClose");
  // With Save as the default and Close not auto-default, Enter saves.
  cmdClose->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdClose);

  auto* form = new QFormLayout;
  form->addRow("Format:", cboFormat);
  form->addRow("Name:", txtName);
  form->addRow(lblGame, gameRow);
  form->addRow("Cheat file:", fileRow);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(optAdd);
  column->addWidget(optReplace);
  column->addWidget(lblNote);
  column->addWidget(lblResult);
  column->addLayout(buttons);
  resize(520, 300);

  connect(txtFile, &QLineEdit::textChanged, this, [this] { refreshChoices(); });
  connect(txtGame, &QLineEdit::textChanged, this, [this] { refreshChoices(); });
  connect(cmdBrowseGame, &QPushButton::clicked, this, [this] { browseGame(); });
  connect(cmdBrowseFile, &QPushButton::clicked, this, [this] { browseFile(); });
  connect(cmdSave, &QPushButton::clicked, this, [this] { save(); });
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
}

// An empty combo gives no valid format; suggestFile and refreshChoices check the count first, and
// save is reached only through the Save button, which needs an item.
CheatFormat SaveCheatDialog::format() const { return static_cast<CheatFormat>(cboFormat->currentData().toInt()); }

// The emulator's cheat folder (beside its states folder, or its usual one)
// and the file name it looks for; else the state's own folder.
void SaveCheatDialog::suggestFile() {
  if (cboFormat->count() == 0) return;
  const CheatFormat chosen = format();
  QString folder;
  // The suggestion falls back in turn: the cheat folder beside the state's folder, then the usual
  // one, then the state's own folder.
  if (const auto beside = CheatFolderBesideState(chosen, ToStd(context_.statePath))) folder = FromStd(*beside);
  if (folder.isEmpty()) folder = UsualCheatFolder(FormatRow(chosen));
  if (folder.isEmpty()) folder = QFileInfo(context_.statePath).absolutePath();
  const std::string game = GameNameOfState(ToStd(context_.statePath), context_.map);
  // cleanPath tidies the joined path, so "a//b/../c.cht" becomes "a/c.cht".
  txtFile->setText(QDir::cleanPath(folder + "/" + FromStd(CheatFileName(chosen, context_.map, game))));
  lblNote->setText(FromStd(std::string(FormatRow(chosen).about)));
}

void SaveCheatDialog::refreshChoices() {
  const bool mednafen = cboFormat->count() > 0 && format() == CheatFormat::Mednafen;
  // The game file is asked for only when no state's name carries the key.
  const bool wantsGame = mednafen && !gameFromStates_;
  lblGame->setVisible(wantsGame);
  txtGame->setVisible(wantsGame);
  cmdBrowseGame->setVisible(wantsGame);
  const bool exists = QFileInfo::exists(txtFile->text());
  optAdd->setEnabled(exists);
  optReplace->setEnabled(exists);
  // When the file does not exist, the choice falls back to adding, which creates it.
  if (!exists) optAdd->setChecked(true);
  // Save needs a format, a non-blank file path and, when the game row shows, a non-blank game
  // path.
  cmdSave->setEnabled(cboFormat->count() > 0 && !txtFile->text().trimmed().isEmpty() &&
                      (!wantsGame || !txtGame->text().trimmed().isEmpty()));
}

void SaveCheatDialog::browseGame() {
  const QString path = QFileDialog::getOpenFileName(this, "Game File", QFileInfo(context_.statePath).absolutePath());
  if (!path.isEmpty()) txtGame->setText(path);
}

void SaveCheatDialog::browseFile() {
  // The dialog asks before replacing, so the file dialog need not.
  const QString path = QFileDialog::getSaveFileName(this, "Cheat File", txtFile->text(), "Cheat files (*.cht)",
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  if (!path.isEmpty()) txtFile->setText(path);
}

std::optional<MednafenGame> SaveCheatDialog::game(QString& problem) const {
  // A key from the states takes precedence, and the game box is then ignored.
  if (gameFromStates_) return gameFromStates_;
  QFile file(txtGame->text());
  if (!file.open(QIODevice::ReadOnly)) {
    problem = QString("The game file %1 cannot be read.").arg(txtGame->text());
    return std::nullopt;
  }
  // The whole game file is read into memory; the span passed on points into these bytes, which
  // live until this method returns.
  const QByteArray bytes = file.readAll();
  std::string whyNot;
  auto found = MednafenGameFromFile(context_.map, ToStd(txtGame->text()),
                                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size())),
                                    whyNot);
  // The engine's reason is passed on to the user in the message.
  if (!found) problem = QString("The game file gives no key for mednafen: %1.").arg(FromStd(whyNot));
  return found;
}

void SaveCheatDialog::save() {
  const CheatFormat chosen = format();
  // The game key and name stay empty for every format but mednafen.
  CheatFileEntries entries{context_.codes, ToStd(txtName->text()), {}, {}};
  if (chosen == CheatFormat::Mednafen) {
    QString problem;
    auto found = game(problem);
    if (!found) {
      lblResult->setText(problem);
      return;
    }
    entries.gameKey = std::move(found->key);
    entries.gameName = std::move(found->name);
  }
  const QString path = txtFile->text().trimmed();
  // Replacing needs both the choice and an existing file; otherwise the codes are added, which
  // creates a missing file.
  const bool replace = QFileInfo::exists(path) && optReplace->isChecked();
  // On failure the message is shown and the form is left as it was, so the user can change it and
  // try again.
  if (const auto failure = WriteCheatFile(ToStd(path), chosen, entries, replace)) {
    lblResult->setText(FromStd(failure->message));
    return;
  }
  const auto count = static_cast<qsizetype>(context_.codes.size());
  // For example, three codes replacing give "Wrote 3 cheats into /p/x.cht.", and one code added
  // gives "Added 1 cheat to /p/x.cht."
  lblResult->setText(QString("%1 %2 %3 %4.")
                         .arg(replace ? "Wrote" : "Added")
                         .arg(count)
                         .arg(count == 1 ? "cheat" : "cheats")
                         .arg((replace ? "into " : "to ") + path));
  // Replacing again is a new choice.
  optAdd->setChecked(true);
  // The file now exists, so this enables the add and replace choices.
  refreshChoices();
}

}  // namespace vivedezov
