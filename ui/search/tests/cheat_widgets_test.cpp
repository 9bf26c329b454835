// The code table of a search's result, with a value of the player's own per
// code, and Save Cheat File's choice of file, driven as a player drives them.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/main/tests/test_support.h"
#include "ui/search/cheat_code_table.h"
#include "ui/search/save_cheat_dialog.h"

using namespace vivedezov;
using namespace vivedezov::testing;

namespace {

using states::Console;

const CheatCode kNesLives{Console::Nes, 0x30, 1, 0x09, std::nullopt};
const CheatCode kGenesisHigh{Console::Genesis, 0xFF0030, 2, 0x09A5, 0xFF0031};  // FF0030 found
const CheatCode kGenesisLow{Console::Genesis, 0xFF0040, 2, 0xA509, 0xFF0040};   // FF0041 found
const CheatCode kGenesisWord{Console::Genesis, 0xFF0050, 2, 0x0102, std::nullopt};
constexpr char kKey[] = "b430e06a189a21a530b6c967a947235d";

QLineEdit* ValueBox(QWidget* table, int row) { return Find<QLineEdit>(table, QString("txtValue%1").arg(row).toUtf8().constData()); }

void Type(QLineEdit* box, const QString& text) {
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

}  // namespace

class CheatWidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void codeTable_setsTheValuesTyped();
  void codeTable_listsTheCodesNotShownAndTheBytesWithout();
  void saveCheatFile_suggestsTheFolderTheEmulatorReads_data();
  void saveCheatFile_suggestsTheFolderTheEmulatorReads();
  void saveCheatFile_makesTheSuggestedFolder();

 private:
  std::unique_ptr<QTemporaryDir> tmp_;
  QByteArray home_;
};

void CheatWidgetsTest::init() {
  tmp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(tmp_->isValid());
  home_ = qgetenv("HOME");
  // The emulators' folders of this test, never the player's.
  qputenv("HOME", QDir(tmp_->path()).filePath("home").toLocal8Bit());
  qunsetenv("MEDNAFEN_HOME");
}

void CheatWidgetsTest::cleanup() {
  qputenv("HOME", home_);
  qunsetenv("MEDNAFEN_HOME");
  tmp_.reset();
}

// Each code's box holds the value of the bytes found; what is typed there is
// what the code sets, a Genesis word's other byte kept; an empty box sets the
// state's value again.
void CheatWidgetsTest::codeTable_setsTheValuesTyped() {
  CheatCodeTable table;
  table.setCodes({{kNesLives, kGenesisHigh, kGenesisLow, kGenesisWord}, 0}, 64);
  auto* rows = Find<QTableWidget>(&table, "tblCodes");
  QCOMPARE(rows->rowCount(), 4);
  const char* addresses[] = {"0030", "FF0030", "FF0041", "FF0050"};
  const char* values[] = {"09", "09", "09", "0102"};
  for (int row = 0; row < 4; ++row) {
    QCOMPARE(rows->item(row, 0)->text(), addresses[row]);
    QCOMPARE(ValueBox(&table, row)->text(), values[row]);
  }
  Type(ValueBox(&table, 0), "3");
  Type(ValueBox(&table, 1), "03");
  Type(ValueBox(&table, 2), "123");  // a byte takes two digits: "12"
  Type(ValueBox(&table, 3), "");
  QCOMPARE(ValueBox(&table, 2)->text(), "12");
  QCOMPARE(rows->item(0, 2)->text(), "0030:03");
  QCOMPARE(rows->item(1, 2)->text(), "FF0030:03A5 (also sets FF0031 to A5, its value in the state)");
  const std::vector<CheatCode> codes = table.codes();
  QCOMPARE(codes.size(), std::size_t{4});
  QCOMPARE(WriteCode(codes[0]), "0030:03");
  QCOMPARE(WriteCode(codes[1]), "FF0030:03A5");
  QCOMPARE(WriteCode(codes[2]), "FF0040:A512");
  QCOMPARE(WriteCode(codes[3]), "FF0050:0102");
}

// Beyond the codes shown the rest keep the state's values, and the lines
// under the table say how many there are and which bytes no code sets.
void CheatWidgetsTest::codeTable_listsTheCodesNotShownAndTheBytesWithout() {
  CheatCodeTable table;
  table.setCodes({{kNesLives, kNesLives, kNesLives}, 2}, 1);
  QCOMPARE(Find<QTableWidget>(&table, "tblCodes")->rowCount(), 1);
  QCOMPARE(Find<QLabel>(&table, "lblMoreCodes")->text(),
           "... and 2 more codes ('vivedezov-cli cheat' writes them all)\n"
           "2 bytes found lie outside the console's memory: no code sets them");
  Type(ValueBox(&table, 0), "1");
  const std::vector<CheatCode> codes = table.codes();
  QCOMPARE(codes.size(), std::size_t{3});
  QCOMPARE(codes[0].value, 1u);
  QCOMPARE(codes[2].value, 9u);

  table.setCodes({{}, 1}, 64);
  QVERIFY(Find<QTableWidget>(&table, "tblCodes")->isHidden());
  QCOMPARE(Find<QLabel>(&table, "lblMoreCodes")->text(),
           "1 byte found lies outside the console's memory: no code sets them");
}

// The cheat file is suggested where the emulator reads it: beside its states
// folder, else in the emulator's own folder (mednafen's as MEDNAFEN_HOME
// names it), whether or not that folder is there yet.
void CheatWidgetsTest::saveCheatFile_suggestsTheFolderTheEmulatorReads_data() {
  QTest::addColumn<int>("stateFormat");
  QTest::addColumn<QString>("core");
  QTest::addColumn<QString>("state");
  QTest::addColumn<QString>("mednafenHome");
  QTest::addColumn<QString>("suggested");
  const auto mednafen = static_cast<int>(states::StateFormat::Mednafen);
  const QString inDownloads = QString("Downloads/lives.%1.mc0").arg(kKey);
  QTest::newRow("mednafen, states beside its cheats")
      << mednafen << "snes" << QString("games/.mednafen/mcs/lives.%1.mc0").arg(kKey) << "" << "games/.mednafen/cheats/snes.cht";
  QTest::newRow("mednafen, MEDNAFEN_HOME") << mednafen << "snes" << inDownloads << "mine" << "mine/cheats/snes.cht";
#ifndef _WIN32
  QTest::newRow("mednafen, its folder in the home")
      << mednafen << "snes" << inDownloads << "" << "home/.mednafen/cheats/snes.cht";
  QTest::newRow("fceux, its folder in the home")
      << static_cast<int>(states::StateFormat::Fceux) << "" << "Downloads/lives.fc0" << "" << "home/.fceux/cheats/lives.cht";
#endif
}

void CheatWidgetsTest::saveCheatFile_suggestsTheFolderTheEmulatorReads() {
  QFETCH(int, stateFormat);
  QFETCH(QString, core);
  QFETCH(QString, state);
  QFETCH(QString, mednafenHome);
  QFETCH(QString, suggested);
  const QDir root(tmp_->path());
  if (!mednafenHome.isEmpty()) qputenv("MEDNAFEN_HOME", root.filePath(mednafenHome).toLocal8Bit());
  std::vector<CheatCode> codes{{Console::Snes, 0x7E0030, 1, 0x09, std::nullopt}};
  if (stateFormat == static_cast<int>(states::StateFormat::Fceux)) codes = {kNesLives};
  SaveCheatDialog dialog({codes, {static_cast<states::StateFormat>(stateFormat), core.toStdString(), {}, {}},
                          root.filePath(state), root.filePath("before.mc0")});
  QCOMPARE(Find<QLineEdit>(&dialog, "txtFile")->text(), root.filePath(suggested));
}

// Saving into the suggested file makes mednafen's cheat folder where it is missing.
void CheatWidgetsTest::saveCheatFile_makesTheSuggestedFolder() {
  const QDir root(tmp_->path());
  qputenv("MEDNAFEN_HOME", root.filePath("mine").toLocal8Bit());
  const std::vector<CheatCode> codes{kNesLives};
  auto* dialog = new SaveCheatDialog({codes, {states::StateFormat::Mednafen, "nes", {}, {}},
                                      root.filePath(QString("Downloads/lives.%1.mc0").arg(kKey)), QString()});
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdSave"), Qt::LeftButton);
  const QString cheats = root.filePath("mine/cheats/nes.cht");
  QCOMPARE(Find<QLabel>(dialog, "lblResult")->text(), "Added 1 cheat to " + cheats + ".");
  QFile file(cheats);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("[") + kKey + "] lives\nR A 1 L 0 00000030 09 0030:09\n\n");
  dialog->close();
}

QTEST_MAIN(CheatWidgetsTest)
#include "cheat_widgets_test.moc"
