// "Find the Bytes" driven as a player drives it: the keys Y, N and U answer
// from what a stand-in emulator sees in File 2, pauses and resumes go through
// the same state file as vivedezov-cli bisect, and every refusal is shown in
// the dialog itself.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <set>
#include <thread>

#include "cli/commands.h"
#include "search/bisect_state.h"
#include "search/emulator_reload.h"
#include "search/tests/fake_retroarch.h"
#include "states/tests/container_fixtures.h"
#include "ui/main/message_box.h"
#include "ui/main/tests/test_support.h"
#include "ui/search/byte_strip.h"
#include "ui/search/find_bytes_dialog.h"
#include "ui/search/save_cheat_dialog.h"

using namespace vivedezov;
using namespace vivedezov::testing;

namespace {

// Indexes of the "pages" stacked widget: page() is compared with these to tell whether the dialog
// is at its start, asking a question, or showing the result.
enum PageIndex { kStartPage = 0, kQuestionPage = 1, kResultPage = 2 };

// 64 bytes; File 1 differs from File 2 in four ranges.
QByteArray Before() { return QByteArray(64, '.'); }
// Every listed offset gets a letter, which can never equal the '.' of Before(). So the pair
// differs in exactly 3-4, 10-12, 30 and 40-41: 8 bytes in 4 ranges, the summary the first test
// expects.
QByteArray After() {
  QByteArray bytes = Before();
  // The modulo keeps each byte within 'A'..'Z'. For example, offset 3 gives 'D', 30 gives 30 % 26
  // = 4, so 'E', and 40 gives 14, so 'O'.
  for (int offset : {3, 4, 10, 11, 12, 30, 40, 41}) bytes[offset] = static_cast<char>('A' + offset % 26);
  return bytes;
}

// An fceux state as fceux writes it plain: the CPU section with a PC chunk and
// the 2 KiB of RAM at 27, `lives` at $0030 (file 57) and a frame counter at
// $0010 (file 37).
QByteArray FceuxState(char lives, char frame) {
  // The RAM starts zero-filled, so the only bytes that differ between two such states are the two
  // set below. The offsets in the comment above are hex: RAM at 0x27 plus $0030 is file offset
  // 0x57, which the cheat test searches for.
  std::string ram(0x800, '\0');
  ram[0x30] = lives;
  // The frame counter also differs between the two states the cheat test writes (0x70 against
  // 0x20). The search must therefore rule it out and keep only the lives byte.
  ram[0x10] = frame;
  return QByteArray::fromStdString(container_fixtures::FcsxStored(container_fixtures::FceuxCpuBody(ram)));
}

}  // namespace

// A Qt Test class: each private slot runs as one test, with init() before it and cleanup() after
// it. A "_data" slot supplies rows to the slot of the same name without the suffix.
class FindBytesDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void wholeSearch_answeredByKeys_findsTheNeededBytes();
  void canNotTell_isAskedAgainInSmallerPieces();
  void closeAndReopen_offersResumeAndFinishes();
  void pausedInTheWindow_resumesOnTheCommandLine();
  void pausedOnTheCommandLine_resumesInTheWindow();
  void startOver_beginsAnewFromTheOriginal();
  void refusals_areShownWithoutStart_data();
  void refusals_areShownWithoutStart();
  void failedCheck_saysWhatItMeansAndPutsFile2Back();
  void endings_keepOrPutBack_data();
  void endings_keepOrPutBack();
  void useAsAddresses_fillsTheBoxesInTheWindowsNumbering();
  void largePair_isReadWhileTheWindowStaysResponsive();
  void result_showsCodes_copiesThemAndSavesACheatFile();
  void result_withoutMap_hasNoCheatFile();

  // The emulator in the loop.
  void reloadInRetroArch_eachCandidateReachesTheEmulatorOnce();
  void reloadInRetroArch_notTaken_goesOnByHand_data();
  void reloadInRetroArch_notTaken_goesOnByHand();
  void reloadInFceux_answeredInTheEmulator();

 private:
  FindBytesDialog* openDialog(bool useHex = true, bool startAtZero = true);
  template <class Widget>
  Widget* find(const char* name) {
    return Find<Widget>(dialog_, name);
  }
  void waitIdle();
  int page();
  // Answers as the stand-in emulator sees File 2 until the search ends.
  int answerUntilDone(const std::set<int>& needed, int unknownEvery = 0);
  bool effectIsThere(const std::set<int>& needed);

  std::unique_ptr<QTemporaryDir> tmp_;
  QString source_, target_;
  QStringList backedUp_;
  QString startText_, endText_;
  FindBytesDialog* dialog_ = nullptr;
};

void FindBytesDialogTest::init() {
  tmp_ = std::make_unique<QTemporaryDir>();
  source_ = WriteFile(tmp_->path(), "after.fc0", After());
  target_ = WriteFile(tmp_->path(), "before.fc0", Before());
  // Only this session's backups are recorded, so a test can check what was backed up and when.
  backedUp_.clear();
}

void FindBytesDialogTest::cleanup() {
  // Tests that already closed the dialog themselves set dialog_ to nullptr, so this close only
  // runs for a dialog still open.
  if (dialog_ != nullptr) {
    // The dialog deletes itself once closed. The QPointer turns null at that moment, whereas the
    // raw pointer would be left dangling.
    QPointer<FindBytesDialog> dialog = dialog_;
    dialog_->close();
    QTRY_VERIFY(dialog.isNull());
    dialog_ = nullptr;
  }
  // The temporary folder goes only after the dialog is gone, so no open dialog still refers to its
  // files.
  tmp_.reset();
}

// Opens the dialog on the current pair. Its hooks record instead of acting: a backup stores File
// 2's bytes as hex and reports success, and "use as addresses" keeps the two strings for the test
// to compare.
FindBytesDialog* FindBytesDialogTest::openDialog(bool useHex, bool startAtZero) {
  FindBytesDialog::Context context;
  context.sourcePath = source_;
  context.targetPath = target_;
  context.useHex = useHex;
  context.startAtZero = startAtZero;
  context.backUpTarget = [this](const QString& path) {
    // Hex keeps the recorded bytes comparable as a readable QStringList entry.
    backedUp_ << QString::fromLatin1(ReadFile(path).toHex());
    return true;
  };
  context.useAsAddresses = [this](const QString& start, const QString& end) {
    startText_ = start;
    endText_ = end;
  };
  // The dialog has no parent; cleanup() relies on it deleting itself when it is closed.
  dialog_ = new FindBytesDialog(context);
  dialog_->show();
  // The answer keys are shortcuts of the dialog's window, as when a player
  // has it in front.
  dialog_->activateWindow();
  // Only a warning: the test goes on, and the key presses may then fail to reach the dialog's
  // shortcuts.
  if (!QTest::qWaitForWindowActive(dialog_)) qWarning("the dialog did not become the active window");
  // The dialog reads the pair before it is usable, so each test starts once that read is over.
  waitIdle();
  return dialog_;
}

// QTRY keeps processing events while polling, so the dialog's worker results arrive; it fails
// after 30 seconds if the dialog stays busy.
void FindBytesDialogTest::waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!dialog_->busy(), 30000); }

int FindBytesDialogTest::page() { return find<QStackedWidget>("pages")->currentIndex(); }

// Plays the emulator: the effect is there only when every needed offset of File 2 holds File 1's
// byte. Both files are read afresh, because the dialog rewrites File 2 at each step.
bool FindBytesDialogTest::effectIsThere(const std::set<int>& needed) {
  const QByteArray target = ReadFile(target_), source = ReadFile(source_);
  return std::all_of(needed.begin(), needed.end(), [&](int offset) { return target[offset] == source[offset]; });
}

// Answers until the search leaves the question page, or until Yes is disabled after a failed
// check. With unknownEvery 5, answers 5, 10, 15 and so on are U, and the rest are Y or N from
// effectIsThere().
int FindBytesDialogTest::answerUntilDone(const std::set<int>& needed, int unknownEvery) {
  int answers = 0;
  while (page() == kQuestionPage && find<QPushButton>("cmdYes")->isEnabled()) {
    ++answers;
    const bool unknown = unknownEvery > 0 && answers % unknownEvery == 0;
    QTest::keyClick(dialog_, unknown ? Qt::Key_U : effectIsThere(needed) ? Qt::Key_Y : Qt::Key_N);
    waitIdle();
    // A guard against a search that never ends; the returned count then exceeds 200 and the
    // following checks fail.
    if (answers > 200) break;
  }
  return answers;
}

void FindBytesDialogTest::wholeSearch_answeredByKeys_findsTheNeededBytes() {
  openDialog();
  QCOMPARE(page(), kStartPage);
  // The summary counts come straight from After(): 8 differing bytes in 4 ranges.
  QVERIFY(find<QLabel>("lblSummary")->text().startsWith("8 bytes differ in 4 ranges."));
  QVERIFY(find<QPushButton>("cmdStart")->isVisible() && find<QPushButton>("cmdStart")->isDefault());
  QVERIFY(!find<QPushButton>("cmdResume")->isVisible());
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Differing),
           (ByteRanges{{3, 4}, {10, 12}, {30, 30}, {40, 41}}));

  QTest::keyClick(dialog_, Qt::Key_Return);  // Start is the default button
  waitIdle();
  // Exactly one backup, holding File 2's original bytes, taken before any candidate was written
  // into it.
  QCOMPARE(backedUp_, QStringList{QString::fromLatin1(Before().toHex())});  // backed up before the first write
  QVERIFY(dialog_->holdsTarget());
  QCOMPARE(page(), kQuestionPage);
  QCOMPARE(find<QLabel>("lblQuestion")->text(), "Load before.fc0 in the emulator. Is the effect there?");
  QVERIFY(find<QLabel>("lblStep")->text().startsWith("Step 1 of about "));

  const int answers = answerUntilDone({11, 40});
  QCOMPARE(page(), kResultPage);
  QVERIFY(answers >= 2);
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{11, 11}, {40, 40}}));
  auto* found = find<QListWidget>("lstFound");
  QCOMPARE(found->count(), 2);
  // Each row reads first offset, last offset, byte count. With hex and numbering from zero, offset
  // 11 shows as B and offset 40 as 28.
  QCOMPARE(found->item(0)->text(), "B B 1");
  QCOMPARE(found->item(1)->text(), "28 28 1");
  QVERIFY(find<QPushButton>("cmdPutBack")->isDefault());
  // The search's state file beside File 2 stays through the result page, until an ending is
  // chosen.
  QVERIFY(QFile::exists(target_ + ".vivedezov-bisect"));
}

void FindBytesDialogTest::canNotTell_isAskedAgainInSmallerPieces() {
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  // Every fifth answer is U, yet the search still narrows down to offset 30, so an unknown answer
  // costs only extra questions.
  answerUntilDone({30}, 5);
  QCOMPARE(page(), kResultPage);
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{30, 30}}));
}

void FindBytesDialogTest::closeAndReopen_offersResumeAndFinishes() {
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_N);  // the first check: File 2 as it is
  waitIdle();
  const QByteArray candidate = ReadFile(target_);
  QPointer<FindBytesDialog> first = dialog_;
  QTest::keyClick(dialog_, Qt::Key_Escape);  // a pause
  QTRY_VERIFY(first.isNull());
  QVERIFY(QFile::exists(target_ + ".vivedezov-bisect"));
  QCOMPARE(ReadFile(target_), candidate);  // File 2 still holds the candidate
  // Cleared so that the resumed session can be shown to make no backup of its own.
  backedUp_.clear();

  openDialog();
  QVERIFY(find<QPushButton>("cmdResume")->isVisible() && find<QPushButton>("cmdResume")->isDefault());
  QVERIFY(find<QPushButton>("cmdStartOver")->isVisible());
  QVERIFY(!find<QPushButton>("cmdStart")->isVisible());
  QVERIFY(find<QLabel>("lblSummary")->text().contains("stored after 1 answer"));
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  QVERIFY(backedUp_.isEmpty());  // File 2 holds a candidate: no backup of it
  QVERIFY(find<QLabel>("lblStep")->text().startsWith("Step 2 of about "));
  // The search resumes at the stored step and finishes with the bytes the new answers point to.
  answerUntilDone({3, 4});
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{3, 4}}));
}

void FindBytesDialogTest::pausedInTheWindow_resumesOnTheCommandLine() {
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_N);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_Y);
  waitIdle();
  QPointer<FindBytesDialog> dialog = dialog_;
  dialog_->close();
  QTRY_VERIFY(dialog.isNull());
  dialog_ = nullptr;

  // The command line resumes from the state file the window left. Its answers come from the oracle
  // program given after --test, with File 2, File 1 and 12 on its command line; "C C 1" below is
  // offset 12 in hex.
  const std::vector<std::string> args{"--test", std::string(VIVEDEZOV_EFFECT_ORACLE) + " \"" + target_.toStdString() +
                                                    "\" \"" + source_.toStdString() + "\" 12",
                                      source_.toStdString(), target_.toStdString()};
  cli::StringInput in;
  cli::StringOutput out, err;
  // An exit code of 0 means the command-line run finished the search.
  QCOMPARE(cli::RunBisect(args, in, out, err), 0);
  QVERIFY2(out.str().find("Resuming") != std::string::npos, out.str().c_str());
  QVERIFY2(out.str().find("C C 1") != std::string::npos, out.str().c_str());
  // Finishing on the command line puts File 2 back to its original bytes and removes the state
  // file.
  QCOMPARE(ReadFile(target_), Before());
  QVERIFY(!QFile::exists(target_ + ".vivedezov-bisect"));
}

void FindBytesDialogTest::pausedOnTheCommandLine_resumesInTheWindow() {
  // With only one answer on the input, the command line stops with exit code 1 and leaves its
  // state file for the window to pick up.
  cli::StringInput in("n\n");  // the first check answered, then the input ends
  cli::StringOutput out, err;
  const std::vector<std::string> args{source_.toStdString(), target_.toStdString()};
  QCOMPARE(cli::RunBisect(args, in, out, err), 1);
  QVERIFY(QFile::exists(target_ + ".vivedezov-bisect"));

  // Decimal numbering from 1, so the found offsets 10..12 show below as "11 13 3".
  openDialog(false, false);
  QVERIFY(find<QPushButton>("cmdResume")->isDefault());
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  answerUntilDone({10, 11, 12});
  QCOMPARE(page(), kResultPage);
  QCOMPARE(find<QListWidget>("lstFound")->item(0)->text(), "11 13 3");  // decimal, first address 1
}

void FindBytesDialogTest::startOver_beginsAnewFromTheOriginal() {
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_N);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_Y);  // File 2 now holds a candidate
  waitIdle();
  QPointer<FindBytesDialog> dialog = dialog_;
  dialog_->close();
  QTRY_VERIFY(dialog.isNull());
  // Cleared so that the only backup seen is the one Start Over makes.
  backedUp_.clear();

  openDialog();
  QTest::mouseClick(find<QPushButton>("cmdStartOver"), Qt::LeftButton);
  waitIdle();
  // Although File 2 held a candidate, the backup taken holds the original bytes.
  QCOMPARE(backedUp_, QStringList{QString::fromLatin1(Before().toHex())});  // the original, not a candidate
  QVERIFY(find<QLabel>("lblStep")->text().startsWith("Step 1 of about "));
  answerUntilDone({41});
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{41, 41}}));
}

void FindBytesDialogTest::refusals_areShownWithoutStart_data() {
  QTest::addColumn<QByteArray>("target");
  QTest::addColumn<bool>("targetMissing");
  QTest::addColumn<QString>("says");
  // Each row: File 2's content, whether to delete it instead, and a phrase the refusal message
  // must contain. "identical" writes File 1's own bytes, and "other size" writes 65 bytes against
  // 64.
  QTest::newRow("identical") << After() << false << "identical";
  QTest::newRow("other size") << QByteArray(65, '.') << false << "has 65";
  QTest::newRow("missing") << QByteArray() << true << "does not exist";
}

void FindBytesDialogTest::refusals_areShownWithoutStart() {
  QFETCH(QByteArray, target);
  QFETCH(bool, targetMissing);
  QFETCH(QString, says);
  if (targetMissing) {
    QFile::remove(target_);
  } else {
    WriteFile(tmp_->path(), "before.fc0", target);
  }
  openDialog();
  QCOMPARE(find<QLabel>("lblSummary")->text(), "The search cannot start.");
  QVERIFY2(find<QLabel>("lblMessage")->text().contains(says), qPrintable(find<QLabel>("lblMessage")->text()));
  // None of Start, Resume or Start Over may be offered. Later checks prove that nothing was backed
  // up and that no state file was made.
  for (const char* button : {"cmdStart", "cmdResume", "cmdStartOver"}) QVERIFY(!find<QPushButton>(button)->isVisible());
  QVERIFY(backedUp_.isEmpty());
  QVERIFY(!QFile::exists(target_ + ".vivedezov-bisect"));
}

void FindBytesDialogTest::failedCheck_saysWhatItMeansAndPutsFile2Back() {
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_N);
  waitIdle();
  QTest::keyClick(dialog_, Qt::Key_N);  // all differing bytes, and still no effect
  waitIdle();
  // After a failed check the Yes button stays disabled, which is also what stops
  // answerUntilDone().
  QVERIFY(!find<QPushButton>("cmdYes")->isEnabled());
  QVERIFY(!dialog_->holdsTarget());
  QVERIFY(!find<QLabel>("lblMessage")->text().isEmpty());
  // Giving up the search restores File 2 to the original bytes it held before the first write.
  QCOMPARE(ReadFile(target_), Before());
}

void FindBytesDialogTest::endings_keepOrPutBack_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QByteArray>("file2");
  QByteArray kept = Before();
  // Keeping leaves in File 2 only the found byte with File 1's value. Putting back restores every
  // byte.
  kept[30] = After()[30];
  QTest::newRow("keep") << int(Qt::Key_K) << kept;
  QTest::newRow("put back") << int(Qt::Key_P) << Before();
  // On the result page Put Back is the default button, so Return puts back too.
  QTest::newRow("Enter puts back") << int(Qt::Key_Return) << Before();
}

void FindBytesDialogTest::endings_keepOrPutBack() {
  QFETCH(int, key);
  QFETCH(QByteArray, file2);
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  answerUntilDone({30});
  QCOMPARE(page(), kResultPage);
  // The data column holds an int, so it is cast back to a key here.
  QTest::keyClick(dialog_, static_cast<Qt::Key>(key));
  waitIdle();
  QCOMPARE(ReadFile(target_), file2);
  QVERIFY(!QFile::exists(target_ + ".vivedezov-bisect"));
  QVERIFY(!dialog_->holdsTarget());
  // Each ending reports its outcome in the message label.
  QVERIFY(find<QLabel>("lblMessage")->isVisible());
}

void FindBytesDialogTest::useAsAddresses_fillsTheBoxesInTheWindowsNumbering() {
  openDialog(false, false);
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  answerUntilDone({40, 41});
  QPointer<FindBytesDialog> dialog = dialog_;
  QTest::mouseClick(find<QPushButton>("cmdUseAsAddresses"), Qt::LeftButton);
  QTRY_VERIFY(dialog.isNull());
  dialog_ = nullptr;
  // Offsets 40 and 41 in decimal, numbered from 1, give the boxes 41 and 42. The click also closes
  // the dialog and puts File 2 back.
  QCOMPARE(startText_, "41");
  QCOMPARE(endText_, "42");
  QCOMPARE(ReadFile(target_), Before());
}

// A gibibyte each (sparse files: no disk space): the files are read on a
// worker thread, the event loop keeps running, and closing the dialog during
// the read stops it rather than waiting for it.
void FindBytesDialogTest::largePair_isReadWhileTheWindowStaysResponsive() {
  // 2^30 bytes, which is one gibibyte.
  constexpr qint64 kSize = qint64{1} << 30;
  for (const QString& path : {source_, target_}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kSize));
  }
  QFile source(source_);
  // One byte is changed five bytes before the end, so the pair differs and the read has to go all
  // the way through both files.
  QVERIFY(source.open(QIODevice::ReadWrite) && source.seek(kSize - 5) && source.write("X") == 1);
  source.close();

  // A 5 ms timer counts its own ticks; ticks while the dialog is busy prove the event loop ran
  // during the read.
  int ticks = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  FindBytesDialog::Context context;
  context.sourcePath = source_;
  context.targetPath = target_;
  QPointer<FindBytesDialog> dialog = new FindBytesDialog(context);
  dialog->show();
  QVERIFY(dialog->busy());
  QVERIFY(Find<QProgressBar>(dialog, "barReading")->isVisible());
  QTRY_VERIFY(ticks > 5 || !dialog->busy());
  // If the read finished first, the test could not show responsiveness, so it fails instead of
  // passing trivially.
  QVERIFY2(dialog->busy(), "the read ended before the event loop could be seen running");
  QTRY_VERIFY(Find<QProgressBar>(dialog, "barReading")->value() > 0);  // it reports how far it got

  dialog->close();
  // Right after close() the dialog is hidden or already gone. The wait below then gives it 10
  // seconds to be deleted.
  QVERIFY(dialog.isNull() || dialog->isHidden());
  QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
  // The search never started, so no state file was made.
  QVERIFY(!QFile::exists(target_ + ".vivedezov-bisect"));
}

// A search on fceux states ends with the code of the byte found, which goes
// to the clipboard and into fceux's cheat file: beside fceux's states folder,
// added to by default, replaced only when the player chooses so.
void FindBytesDialogTest::result_showsCodes_copiesThemAndSavesACheatFile() {
  // The two fceux states sit in a subfolder. Only lives (9 against 3, at 0x57) and the frame
  // counter (0x70 against 0x20, at 0x37) differ between them.
  source_ = WriteFile(tmp_->path(), "fcs/lives.fc1", FceuxState(9, 0x70));
  target_ = WriteFile(tmp_->path(), "fcs/lives.fc0", FceuxState(3, 0x20));
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  answerUntilDone({0x57});
  QCOMPARE(page(), kResultPage);
  // The row gives the hex file offset, then the byte's section and its console address.
  QCOMPARE(find<QListWidget>("lstFound")->item(0)->text(), "57 57 1 CPU/RAM+30 $0030");
  QCOMPARE(find<QLabel>("lblCodes")->text(), "Codes that set them to File 1's values:");
  auto* codes = find<QTableWidget>("tblCodes");
  QCOMPARE(codes->rowCount(), 1);
  // The code sets $0030 to 09, the lives value File 1 holds.
  QCOMPARE(codes->item(0, 2)->text(), "0030:09");

  // Cleared first, so the text compared below can only come from Copy Codes.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(find<QPushButton>("cmdCopyCodes"), Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), "0030:09\n");

  QVERIFY(find<QPushButton>("cmdSaveCheat")->isEnabled());
  QTest::mouseClick(find<QPushButton>("cmdSaveCheat"), Qt::LeftButton);
  auto* save = dialog_->findChild<SaveCheatDialog*>();
  QVERIFY(save != nullptr);
  // The suggested file is "cheats" beside the "fcs" folder of the states, named after the state's
  // base name "lives".
  const QString cheats = QDir(tmp_->path()).filePath("cheats/lives.cht");
  QCOMPARE(Find<QLineEdit>(save, "txtFile")->text(), cheats);
  QVERIFY(!Find<QRadioButton>(save, "optReplace")->isEnabled());  // no file yet
  Find<QLineEdit>(save, "txtName")->setText("lives");
  QTest::mouseClick(Find<QPushButton>(save, "cmdSave"), Qt::LeftButton);
  QCOMPARE(ReadFile(cheats), QByteArray("0030:09:lives 0030:09\n"));
  QCOMPARE(Find<QLabel>(save, "lblResult")->text(), "Added 1 cheat to " + cheats + ".");

  // The file exists now: adding is the default.
  QVERIFY(Find<QRadioButton>(save, "optAdd")->isChecked());
  // The second save with Add appends, so the line appears twice.
  QTest::mouseClick(Find<QPushButton>(save, "cmdSave"), Qt::LeftButton);
  QCOMPARE(ReadFile(cheats), QByteArray("0030:09:lives 0030:09\n0030:09:lives 0030:09\n"));
  Find<QRadioButton>(save, "optReplace")->setChecked(true);
  QTest::mouseClick(Find<QPushButton>(save, "cmdSave"), Qt::LeftButton);
  // Replace leaves only the new line.
  QCOMPARE(ReadFile(cheats), QByteArray("0030:09:lives 0030:09\n"));
  QVERIFY(Find<QRadioButton>(save, "optAdd")->isChecked());  // replacing again is a new choice
  save->close();
  // The save dialog is deleted on close; the test waits for that before using the find dialog
  // again.
  QTRY_VERIFY(dialog_->findChild<SaveCheatDialog*>() == nullptr);

  // A value of the player's own goes to the clipboard and into the cheat file.
  auto* value = find<QLineEdit>("txtValue0");
  value->selectAll();
  QTest::keyClicks(value, "03");
  QCOMPARE(codes->item(0, 2)->text(), "0030:03");
  QTest::mouseClick(find<QPushButton>("cmdCopyCodes"), Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), "0030:03\n");
  // The name box is left as the dialog opens it. The line written carries 0030:03 where the first
  // save had "lives", after the earlier line.
  QTest::mouseClick(find<QPushButton>("cmdSaveCheat"), Qt::LeftButton);
  save = dialog_->findChild<SaveCheatDialog*>();
  QVERIFY(save != nullptr);
  QTest::mouseClick(Find<QPushButton>(save, "cmdSave"), Qt::LeftButton);
  QCOMPARE(ReadFile(cheats), QByteArray("0030:09:lives 0030:09\n0030:03:0030:03\n"));
  save->close();
}

// The default 64-byte pair carries no state map, so no codes can be made and neither Copy nor Save
// is offered.
void FindBytesDialogTest::result_withoutMap_hasNoCheatFile() {
  openDialog();
  QTest::keyClick(dialog_, Qt::Key_Return);
  waitIdle();
  answerUntilDone({30});
  QCOMPARE(page(), kResultPage);
  QVERIFY(find<QLabel>("lblCodes")->text().startsWith("No codes:"));
  QVERIFY(!find<QPushButton>("cmdCopyCodes")->isEnabled());
  QVERIFY(!find<QPushButton>("cmdSaveCheat")->isEnabled());
}

// ----------------------------------------------------------- the emulator in the loop

namespace {

// The RetroArch pair: named as RetroArch names slot 0 of the game "before".
void UseRetroArchNames(QTemporaryDir& tmp, QString& source, QString& target) {
  // The game "before" in slot 0 of RetroArch is before.state, which is File 2.
  source = WriteFile(tmp.path(), "after.state", After());
  target = WriteFile(tmp.path(), "before.state", Before());
}

}  // namespace

void FindBytesDialogTest::reloadInRetroArch_eachCandidateReachesTheEmulatorOnce() {
  UseRetroArchNames(*tmp_, source_, target_);
  const QString target = target_;
  stand_in::FakeRetroArch retroarch("PLAYING", "before", tmp_->path().toStdString(),
                                    [target] { return ReadFile(target).toStdString(); });
  openDialog();
  // The RetroArch address box shows only once reloading in RetroArch (choice 1) is picked.
  QVERIFY(!find<QLineEdit>("edtRetroArch")->isVisible());
  find<QLineEdit>("edtRetroArch")->setText(QString::fromStdString(retroarch.Address()));
  find<QComboBox>("cmbReload")->setCurrentIndex(1);
  QVERIFY(find<QLineEdit>("edtRetroArch")->isVisible());
  waitIdle();
  QVERIFY(find<QLabel>("lblReloadHow")->text().contains("Pause Content When Not Active"));
  auto* line = find<QLabel>("lblReload");
  QVERIFY2(line->text().contains("before.state is the file RetroArch loads for slot 0"), qPrintable(line->text()));

  find<QPushButton>("cmdStart")->click();
  waitIdle();
  QCOMPARE(find<QLabel>("lblQuestion")->text(), "RetroArch has loaded before.state. Is the effect there?");
  QList<QByteArray> shown;
  // Records File 2 as it stands when each question is answered: the candidate the emulator should
  // have loaded for that step. The cap of 100 stops a runaway loop.
  while (page() == kQuestionPage && shown.size() < 100) {
    shown << ReadFile(target_);
    QTest::keyClick(dialog_, effectIsThere({11, 40}) ? Qt::Key_Y : Qt::Key_N);
    waitIdle();
  }
  QCOMPARE(page(), kResultPage);
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{11, 11}, {40, 40}}));
  // Each candidate was loaded once, after it was written, and none after the last answer.
  const auto loads = retroarch.Received("LOAD_STATE");
  QCOMPARE(loads.size(), static_cast<std::size_t>(shown.size()));
  // Load i must have seen candidate i, so each load followed its write, and no load came after the
  // final answer.
  for (qsizetype i = 0; i < shown.size(); ++i) QCOMPARE(QByteArray::fromStdString(loads[i].snapshot), shown[i]);
  // The step message right after its load (one that would wait in
  // RetroArch's queue of notices is left out).
  const auto commands = retroarch.Commands();
  // Counts the loads made before each command. Every SHOW_MSG must follow a LOAD_STATE directly
  // and name that step number; the second message, for example, follows the second load and starts
  // "SHOW_MSG Step 2 of about ".
  int loaded = 0, shownMessages = 0;
  for (std::size_t i = 1; i < commands.size(); ++i) {
    if (commands[i - 1].text == "LOAD_STATE") ++loaded;
    if (!commands[i].text.starts_with("SHOW_MSG")) continue;
    ++shownMessages;
    QCOMPARE(commands[i - 1].text, std::string("LOAD_STATE"));
    QVERIFY(commands[i].text.starts_with("SHOW_MSG Step " + std::to_string(loaded) + " of about "));
    QVERIFY(commands[i].text.ends_with(": is the effect there? Answer in Vivedezov: Y, N or U"));
  }
  QVERIFY(shownMessages >= 2);
  QVERIFY(!line->isVisible());  // nothing went wrong
}

void FindBytesDialogTest::reloadInRetroArch_notTaken_goesOnByHand_data() {
  QTest::addColumn<QString>("state");    // the stand-in's answer to GET_STATUS; empty: no stand-in at all
  QTest::addColumn<QString>("content");  // the game it says it plays
  QTest::addColumn<QString>("says");
  QTest::addColumn<bool>("loaded");      // whether it did load each candidate
  // Linux says the port refused the datagram, Windows (Wine) lets it time out.
  QTest::newRow("nothing listens") << "" << "before" << "(is it running, with Settings > Network > Network Commands on" << false;
  QTest::newRow("paused") << "PAUSED" << "before" << "Pause Content When Not Active is off" << false;
  // It loads its own slot file of that game, so before.state is loaded by hand.
  QTest::newRow("another game") << "PLAYING" << "other" << "before.state is none of them" << false;
}

void FindBytesDialogTest::reloadInRetroArch_notTaken_goesOnByHand() {
  QFETCH(QString, state);
  QFETCH(QString, content);
  QFETCH(QString, says);
  QFETCH(bool, loaded);
  UseRetroArchNames(*tmp_, source_, target_);
  std::unique_ptr<stand_in::FakeRetroArch> retroarch;
  QString address;
  if (state.isEmpty()) {
    UdpSocket probe;  // a port nothing listens on any more
    QVERIFY(probe.Bind(UdpEndpoint{0x7F000001, 0}));
    address = QString("127.0.0.1:%1").arg(probe.LocalEndpoint()->port);
  } else {
    retroarch = std::make_unique<stand_in::FakeRetroArch>(state.toStdString(), content.toStdString(),
                                                          tmp_->path().toStdString());
    address = QString::fromStdString(retroarch->Address());
  }
  openDialog();
  find<QLineEdit>("edtRetroArch")->setText(address);
  find<QComboBox>("cmbReload")->setCurrentIndex(1);
  waitIdle();
  find<QPushButton>("cmdStart")->click();
  waitIdle();
  auto* line = find<QLabel>("lblReload");
  QVERIFY(line->isVisible());
  QVERIFY2(line->text().contains(says), qPrintable(line->text()));
  // The hint about RetroArch not running is shown once, even though the dialog also checks again
  // when starting.
  if (state.isEmpty()) QCOMPARE(line->text().count("is it running"), 1);  // said once, not by the check again
  QCOMPARE(find<QLabel>("lblQuestion")->text().startsWith("Load before.state in the emulator."), !loaded);
  if (!loaded) QVERIFY2(line->text().contains("Load before.state by hand for this step."), qPrintable(line->text()));

  // Load Again asks once more, and the question stays the same.
  const QString step = find<QLabel>("lblStep")->text();
  find<QPushButton>("cmdLoadAgain")->click();
  waitIdle();
  // Load Again is not a new step: the step label stays as it was.
  QCOMPARE(find<QLabel>("lblStep")->text(), step);
  // The search goes on by hand: every answer counts once.
  const int answers = answerUntilDone({11, 40});
  QCOMPARE(page(), kResultPage);
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{11, 11}, {40, 40}}));
  // The step count equals the answers given, so the retries and failed loads add no steps.
  QVERIFY2(find<QLabel>("lblResult")->text().startsWith(QString("Found after %1 steps").arg(answers)),
           qPrintable(find<QLabel>("lblResult")->text()));
}

void FindBytesDialogTest::reloadInFceux_answeredInTheEmulator() {
  // Plain fceux states: FCSX, the body's size, the compressed size -1.
  const QByteArray header("FCSX\x30\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff", 16);
  // The header's body size is 48, matching After().left(48). That body still holds the differences
  // at 3-4, 10-12, 30 and 40-41, each 16 bytes later in the file.
  source_ = WriteFile(tmp_->path(), "after.fcs", header + After().left(48));
  target_ = WriteFile(tmp_->path(), "lives.fcs", header + Before().left(48));
  const QString exchange = tmp_->filePath("exchange");
  const QString scriptCopy = tmp_->filePath("saved/vivedezov-fceux.lua");
  QDir().mkpath(tmp_->filePath("saved"));

  FindBytesDialog::Context context;
  context.sourcePath = source_;
  context.targetPath = target_;
  // The backup always succeeds here, and nothing is recorded.
  context.backUpTarget = [](const QString&) { return true; };
  context.fceuxFolder = exchange;
  QString suggested;
  // Records the path the dialog suggests for fceux's script and answers with the test's own path,
  // where Save Script must write it.
  context.chooseScriptPath = [&](const QString& path) {
    suggested = path;
    return scriptCopy;
  };
  dialog_ = new FindBytesDialog(context);
  dialog_->show();
  waitIdle();
  // Choice 2 reloads in fceux, through the exchange folder given as fceuxFolder.
  find<QComboBox>("cmbReload")->setCurrentIndex(2);
  waitIdle();
  QVERIFY(find<QLabel>("lblReloadHow")->text().contains("File > Load Lua Script"));
  QVERIFY2(find<QLabel>("lblReload")->text().contains("fceux loads lives.fcs at each step"),
           qPrintable(find<QLabel>("lblReload")->text()));
  find<QPushButton>("cmdSaveScript")->click();
  QVERIFY(suggested.endsWith("vivedezov-fceux.lua"));
  QCOMPARE(ReadFile(scriptCopy), QByteArray::fromStdString(std::string(fceux::HelperScript())));

  // The test plays fceux's script: it loads each announced candidate and
  // answers with the keys there, from what File 2 then holds.
  std::atomic<bool> stop = false;
  const QString target = target_, source = source_;
  // Polls next.txt for the number after "\ncandidate ". The +11 skips those 11 characters; for
  // example, "...\ncandidate 3\n" yields 3, and a missing marker or a non-number yields 0, which
  // is never newer than the last seen. Each newer candidate gets loaded.txt and answer.txt.
  std::thread script([&stop, exchange, target, source] {
    qint64 seen = 0;
    while (!stop) {
      const QByteArray next = ReadFile(exchange + "/next.txt");
      const qsizetype at = next.indexOf("\ncandidate ");
      const qint64 candidate = at < 0 ? 0 : next.mid(at + 11, next.indexOf('\n', at + 1) - at - 11).toLongLong();
      if (candidate > seen) {
        seen = candidate;
        const QByteArray now = ReadFile(target), wanted = ReadFile(source);
        // The needed bytes 11 and 40 of the body are at file offsets 27 and 56, past the 16-byte
        // header.
        const bool present = now[16 + 11] == wanted[16 + 11] && now[16 + 40] == wanted[16 + 40];
        WriteFile(exchange, "loaded.txt", "loaded " + QByteArray::number(candidate) + "\n");
        WriteFile(exchange, "answer.txt", "answer " + QByteArray::number(candidate) + (present ? " yes\n" : " no\n"));
      }
      // A short sleep keeps the poll loop from spinning at full speed.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  find<QPushButton>("cmdStart")->click();
  // No key is pressed in the dialog: the answers come from "fceux".
  QTRY_VERIFY_WITH_TIMEOUT(page() == kResultPage, 30000);
  // The thread captures `stop` and the lambda by reference, so it must be joined before they go
  // out of scope.
  stop = true;
  script.join();
  // The found offsets are those of the body shifted by the 16-byte header.
  QCOMPARE(find<ByteStrip>("strip")->ranges(ByteStrip::Layer::Found), (ByteRanges{{16 + 11, 16 + 11}, {16 + 40, 16 + 40}}));
}

// Qt Test makes the program's main and application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(FindBytesDialogTest)
#include "find_bytes_dialog_test.moc"
