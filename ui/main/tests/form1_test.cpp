// The main window at work: the address guards, the file panes with path
// mirroring and scroll matching, the size labels, and Copy Data end to end.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <sys/stat.h>

#include "app/options_store.h"
#include "app/program_folder.h"
#include "states/save_state.h"
#include "states/tests/container_fixtures.h"
#include "fault_injection.h"
#include "test_support.h"
#include "ui/main/directory_list.h"
#include "ui/main/drive_list.h"
#include "ui/main/file_list.h"
#include "ui/main/file_system.h"
#include "ui/main/form1.h"
#include "ui/main/message_box.h"
#include "ui/search/find_bytes_dialog.h"

using namespace vivedezov;
using namespace vivedezov::testing;

namespace {

// Passes the size explicitly, so every byte of the string is copied, zero bytes included, and
// nothing stops at a terminator. The container fixtures hand back std::string, and the files are
// written as QByteArray.
QByteArray ToBytes(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Builds count consecutive characters starting at first. Bytes(16, 'A') gives "ABCDEFGHIJKLMNOP",
// the source content against which the Copy Data rows check byte offsets.
QByteArray Bytes(int count, char first) {
  QByteArray bytes;
  for (int i = 0; i < count; ++i) bytes.append(static_cast<char>(first + i));
  return bytes;
}

// Records the paint events of a label with the text it showed, to prove that
// a word really reached the screen.
class PaintRecorder : public QObject {
 public:
  // Filtering starts in the constructor, so a paint queued before the recorder exists is not
  // recorded. That is why the paint test waits before creating one.
  explicit PaintRecorder(QLabel* label) : label_(label) { label->installEventFilter(this); }
  // The label's text at each paint event, in the order the paints arrived.
  QStringList painted;

 protected:
  // The text is read when the paint arrives, so it is the word actually drawn at that moment.
  // Returning false lets the label go on painting as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::Paint) painted << label_->text();
    return false;
  }

 private:
  // Not owned; only compared against the watched object.
  QLabel* label_;
};

}  // namespace

// Each private slot is a test case run by QTEST_MAIN, and a slot ending in _data feeds table rows
// to the slot of the same name. init builds a fresh window before every case and cleanup destroys
// it afterwards, so no state passes from one case to the next.
class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void guards_turnNegativeTextsIntoZero_data();
  void guards_turnNegativeTextsIntoZero();
  void guards_catchPastedAndProgramSetTexts();

  void panes_startInTheWorkingFolder();
  void dir1Change_movesTargetPaneAndClearsBothSelections();
  void dir2Change_movesOnlyTheTargetPane();
  void dir1Change_withoutMatching_movesOnlyTheSourcePane();
  void drive1Change_runsTheChainsInOrder();
  void dir1Change_toTheRootOfAnotherDrive_keepsPanesTogether();
  void drive2Change_movesOnlyTheTargetPane();
  void unmountedDrive_isRefusedAndPanesStay();
  void driveThatCannotBeListed_showsNoEntriesInBothPanes();
  void vanishedFolder_keepsPanesConsistent();
  void fileSelection_isNeverMirrored();
  void makePathsMatch_enablesMatchScrollingWithoutAligning();

  void scrollMatching_data();
  void scrollMatching();
  void scrollMatching_neverMovesTheSourcePane();
  void scrollMatching_targetWithTooFewRowsStaysPut();

  void sizeLabel_underEachSetting_data();
  void sizeLabel_underEachSetting();
  void sizeLabel_fileThatCannotBeOpenedShowsNameOnly();
  void sizeLabel_fileTooLongToAddressShowsNoSize();
  void sizeLabel_compressedStateNamesItsContainer();
  void optionToggle_relabelsPanesWithASelection();
  void sizeLabel_clickOnTheChosenFileReadsItAfresh();

  void openFiles_choosesBothFilesAsClicksWould();
  void openFiles_refusedPaths_data();
  void openFiles_refusedPaths();
  void openFiles_moreThanTwo_choosesTheFirstTwo();

  void copyData_endToEnd_data();
  void copyData_endToEnd();
  void copyData_startTooLow_comesFirstEvenWithoutFiles();
  void copyData_withoutBothFiles_doesNothing();
  void copyData_paintsWorkingBeforeTheCopy();
  void copyData_targetGoneAfterChoosing_failsAndCreatesNothing();
  void copyData_intoAGzipTarget_keepsItGzip();

  void findBytes_withoutTwoFiles_saysSoAndOpensNothing();
  void findBytes_ctrlF_searchesTheChosenPair();

 private:
  template <class Widget>
  Widget* find(const char* name) {
    // Passes the current window to Find, so each test names widgets by object name alone. Tests
    // that replace window_ therefore search the new window.
    return Find<Widget>(window_.get(), name);
  }
  // Sets the two menu actions' checked states directly rather than triggering them.
  void setOptions(bool useHex, bool startAtZero);
  // Clicks the row holding name and then checks that the list reports that file. A name with no
  // row therefore fails the test at this point rather than later.
  void chooseFile(const char* list, const QString& name);

  // Holds the drives, the options file and the program folder. It is reset last in cleanup, so
  // every folder outlives whatever points into it.
  std::unique_ptr<QTemporaryDir> tmp_;
  QString driveA_, driveB_, work_;
  // The drive list the panes see. Tests that need other drives replace it and then rebuild the
  // window.
  std::unique_ptr<ScopedDrives> drives_;
  // Replaced in some tests after drives_ changes, so that a window reads the new drive list.
  std::unique_ptr<Form1> window_;
};

// Two drives, A and B, in a temporary folder; the program starts in A/work.
void Form1Test::init() {
  // Builds two fake drives, A and B, inside a fresh temporary folder, plus A/work as the starting
  // folder. The drives and the options hooks are set before the window is constructed, so the new
  // window sees them from the start.
  tmp_ = std::make_unique<QTemporaryDir>();
  driveA_ = MakeFolder(tmp_->path(), "A");
  driveB_ = MakeFolder(tmp_->path(), "B");
  work_ = MakeFolder(driveA_, "work");
  drives_ = std::make_unique<ScopedDrives>(QList<Drive>{{driveA_, "A"}, {driveB_, "B"}}, work_);
  // Every test starts as a first run, with its own store and program folder.
  SetOptionsStoreFileForTests(tmp_->filePath("options.ini"));
  SetProgramFolderForTests(MakeFolder(tmp_->path(), "program"));
  // Form_Load is called explicitly after construction. The tests that rebuild the window later
  // construct and show it without calling Form_Load.
  window_ = std::make_unique<Form1>();
  window_->Form_Load();
  window_->show();
  // Waits until the window is exposed, so that clicks, key presses and paints reach widgets that
  // are really on screen.
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void Form1Test::cleanup() {
  // The window goes first, then the two test hooks are cleared, then the drives, then the folder.
  // This order means the window is never alive after the drives and folders it lists are gone.
  window_.reset();
  SetOptionsStoreFileForTests(QString());
  SetProgramFolderForTests(QString());
  drives_.reset();
  tmp_.reset();
}

void Form1Test::setOptions(bool useHex, bool startAtZero) {
  // Default settings are hex on and first address 0; the option toggle test shows this by
  // triggering each action.
  find<QAction>("mnuUseHex")->setChecked(useHex);
  find<QAction>("mnuStartAtZero")->setChecked(startAtZero);
}

void Form1Test::chooseFile(const char* list, const QString& name) {
  auto* files = find<FileList>(list);
  // ClickRow acts as the user would, so the selection handlers that fill the labels run.
  ClickRow(*files, RowWithText(*files, name));
  QCOMPARE(files->fileName(), name);
}

void Form1Test::guards_turnNegativeTextsIntoZero_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<bool>("useHex");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  // Every row is added twice, once for each address box, and the row name begins with the box
  // name.
  for (const char* box : {"txtStartAddress", "txtEndAddress"}) {
    const auto row = [box](const char* name, bool hex, const char* typed, const char* shown) {
      QTest::addRow("%s %s", box, name) << QString(box) << hex << QString(typed) << QString(shown);
    };
    row("minus five", false, "-5", "0");
    // A lone "-" and "-0" stay as typed. Only text that reads as a value below zero is replaced.
    row("lone minus", false, "-", "-");
    row("minus zero", false, "-0", "-0");
    row("minus then digits", false, "-12", "02");  // "-1" becomes "0", then 2 is typed
    row("positive", false, "1F00", "1F00");
    // "FF" holds no minus sign, so under hex it is left exactly as typed.
    row("hex reads decimally", true, "FF", "FF");
    row("hex minus five", true, "-5", "0");
  }
}

void Form1Test::guards_turnNegativeTextsIntoZero() {
  QFETCH(QString, box);
  QFETCH(bool, useHex);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  // The first address is zero in every row, so only the base changes between rows.
  setOptions(useHex, true);
  auto* edit = find<QLineEdit>(box.toUtf8().constData());
  // keyClicks sends the keys to the focused box, so each character passes through the guard one at
  // a time.
  edit->setFocus();
  QTest::keyClicks(edit, typed);
  QCOMPARE(edit->text(), shown);
}

void Form1Test::guards_catchPastedAndProgramSetTexts() {
  for (const char* box : {"txtStartAddress", "txtEndAddress"}) {
    auto* edit = find<QLineEdit>(box);
    // Paste is checked separately from typing, so the guard must also act on text arriving from
    // the clipboard.
    QApplication::clipboard()->setText("-12");
    edit->paste();
    QCOMPARE(edit->text(), "0");
    // A fraction, an exponent form and a text with spaces around the minus sign all count as
    // negative when set by the program, and each becomes "0".
    for (const char* negative : {"-3.5", "-1E999", " - 4"}) {
      edit->setText(negative);
      QCOMPARE(edit->text(), "0");
    }
    // A positive value set by the program is kept, so the guard does not clear every text it is
    // given.
    edit->setText("7");
    QCOMPARE(edit->text(), "7");
  }
}

void Form1Test::panes_startInTheWorkingFolder() {
  // Both drive lists open on A, and all four lists start at A/work, the working folder set in
  // init.
  QCOMPARE(find<DriveList>("Drive1")->drive(), driveA_);
  QCOMPARE(find<DriveList>("Drive2")->drive(), driveA_);
  for (const char* name : {"Dir1", "Dir2"}) QCOMPARE(find<DirectoryList>(name)->path(), work_);
  for (const char* name : {"File1", "File2"}) QCOMPARE(find<FileList>(name)->path(), work_);
}

void Form1Test::dir1Change_movesTargetPaneAndClearsBothSelections() {
  // The files and the folder are created after the panes were first listed. Setting Dir1 again
  // refreshes both panes, because path matching starts on.
  WriteFile(work_, "before.zs1");
  const QString states = MakeFolder(work_, "states");
  WriteFile(states, "after.zs1");
  find<DirectoryList>("Dir1")->setPath(work_);  // both panes list the new entries
  // Both panes get a selection, so the move can be seen clearing it.
  chooseFile("File1", "before.zs1");
  chooseFile("File2", "before.zs1");

  OpenEntry(*find<DirectoryList>("Dir1"), "states");
  QCOMPARE(find<DirectoryList>("Dir1")->path(), states);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), states);
  QCOMPARE(find<FileList>("File1")->path(), states);
  QCOMPARE(find<FileList>("File2")->path(), states);
  QCOMPARE(RowTexts(*find<FileList>("File2")), QStringList{"after.zs1"});
  // A folder change on the source side clears the selection in both file lists.
  QCOMPARE(find<FileList>("File1")->selectedIndex(), -1);
  QCOMPARE(find<FileList>("File2")->selectedIndex(), -1);
  // The labels keep naming the file chosen before.
  QCOMPARE(find<QLabel>("lblFile1")->text(), "before.zs1");
}

void Form1Test::dir2Change_movesOnlyTheTargetPane() {
  // Here File1 holds a selection, which must survive a change made only on the target side.
  WriteFile(work_, "before.zs1");
  const QString states = MakeFolder(work_, "states");
  find<DirectoryList>("Dir1")->setPath(work_);
  chooseFile("File1", "before.zs1");

  OpenEntry(*find<DirectoryList>("Dir2"), "states");
  QCOMPARE(find<DirectoryList>("Dir2")->path(), states);
  QCOMPARE(find<FileList>("File2")->path(), states);
  // Dir1 and File1 do not follow a change made in Dir2.
  QCOMPARE(find<DirectoryList>("Dir1")->path(), work_);
  QCOMPARE(find<FileList>("File1")->path(), work_);
  QCOMPARE(find<FileList>("File1")->fileName(), "before.zs1");
}

void Form1Test::dir1Change_withoutMatching_movesOnlyTheSourcePane() {
  const QString states = MakeFolder(work_, "states");
  find<DirectoryList>("Dir1")->setPath(work_);
  // With path matching off, a Dir1 change moves only File1.
  find<QCheckBox>("chkMatchPath")->setChecked(false);
  OpenEntry(*find<DirectoryList>("Dir1"), "states");
  QCOMPARE(find<FileList>("File1")->path(), states);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), work_);
  QCOMPARE(find<FileList>("File2")->path(), work_);
}

void Form1Test::drive1Change_runsTheChainsInOrder() {
  const QString deepInB = MakeFolder(driveB_, "deep");
  WriteFile(deepInB, "b.zs1");
  // Show a folder of drive B once, so that it becomes B's current directory.
  find<DirectoryList>("Dir1")->setPath(deepInB);
  // Going back to work leaves B's current directory at deep. With matching on, Dir2 follows back
  // to work.
  find<DirectoryList>("Dir1")->setPath(work_);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), work_);

  QStringList order;
  QStringList paths;
  for (const char* name : {"Drive1", "Drive2"}) {
    // order records the name of each list as its changed signal is seen.
    connect(find<DriveList>(name), &DriveList::changed, this, [&order, name] { order << name; });
  }
  for (const char* name : {"Dir1", "Dir2"}) {
    auto* list = find<DirectoryList>(name);
    // paths records each directory list's path at the moment its signal arrives, so paths has one
    // entry for every Dir entry in order.
    connect(list, &DirectoryList::changed, this, [&order, &paths, name, list] {
      order << name;
      paths << list->path();
    });
  }

  auto* drive1 = find<DriveList>("Drive1");
  drive1->setFocus();
  // One Down key moves the combo to the next entry, drive B, as a user's pick would.
  QTest::keyClick(drive1, Qt::Key_Down);  // the user picks drive B
  // Each entry is written when its handler has run to its end, nested ones
  // first: Dir1 (mirrored to Dir2), then Drive2 (moving Dir2), then Dir2 set
  // to Dir1's path.
  QCOMPARE(order, (QStringList{"Dir2", "Dir1", "Dir2", "Drive2", "Dir2", "Drive1"}));
  // The Dir entries in order are Dir2, Dir1, Dir2, Dir2, so the second path is Dir1's. It is
  // B/deep, not B's root, showing that drive B opens at the folder it last showed.
  QCOMPARE(paths.at(1), deepInB);
  // The last Dir2 entry, Dir2 set to Dir1's path, also lands in deep.
  QCOMPARE(paths.last(), deepInB);
  QCOMPARE(find<DriveList>("Drive2")->drive(), driveB_);
  QCOMPARE(find<FileList>("File1")->path(), deepInB);
  QCOMPARE(find<FileList>("File2")->path(), deepInB);
  // File2 lists only b.zs1, so it was refreshed in deep rather than left showing work.
  QCOMPARE(RowTexts(*find<FileList>("File2")), QStringList{"b.zs1"});
}

// A drive mounted inside another (B inside A, as /home inside /): opening A's
// root from B names the folder A, not drive A's current directory, so the
// target pane lands beside the source pane.
void Form1Test::dir1Change_toTheRootOfAnotherDrive_keepsPanesTogether() {
  // B is a folder inside drive A, so drive B's root is a subfolder of drive A's root.
  const QString nested = MakeFolder(driveA_, "B");
  // The drives are replaced before the window is rebuilt, so the new window lists the nested
  // drive.
  drives_.reset();
  drives_ = std::make_unique<ScopedDrives>(QList<Drive>{{driveA_, "A"}, {nested, "B"}}, work_);
  window_ = std::make_unique<Form1>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

  // Choosing the nested drive moves Dir2 to its root too, which is where the panes start before
  // the open.
  find<DriveList>("Drive1")->setDrive(nested);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), nested);
  // Opening the entry named A takes Dir1 to drive A's root. Dir2 follows to that same folder
  // rather than to work, drive A's current directory.
  OpenEntry(*find<DirectoryList>("Dir1"), "A");
  for (const char* name : {"Dir1", "Dir2"}) QCOMPARE(find<DirectoryList>(name)->path(), driveA_);
  for (const char* name : {"File1", "File2"}) QCOMPARE(find<FileList>(name)->path(), driveA_);
}

void Form1Test::drive2Change_movesOnlyTheTargetPane() {
  // Changing Drive2 moves Dir2 and File2 to B's root. Drive1 and Dir1 stay on A and work.
  find<DriveList>("Drive2")->setDrive(driveB_);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), driveB_);
  QCOMPARE(find<FileList>("File2")->path(), driveB_);
  QCOMPARE(find<DriveList>("Drive1")->drive(), driveA_);
  QCOMPARE(find<DirectoryList>("Dir1")->path(), work_);
}

void Form1Test::unmountedDrive_isRefusedAndPanesStay() {
  // The folder is never created, so the Gone entry names a path that does not exist.
  const QString unmounted = QDir(tmp_->path()).filePath("gone");
  drives_.reset();
  drives_ = std::make_unique<ScopedDrives>(QList<Drive>{{driveA_, "A"}, {driveB_, "B"}, {unmounted, "Gone"}}, work_);
  window_ = std::make_unique<Form1>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

  auto* drive1 = find<DriveList>("Drive1");
  // findData locates the entry by its stored path. setCurrentIndex stands in for the user picking
  // it.
  drive1->setCurrentIndex(drive1->findData(unmounted));  // as the user picks it
  // The pick is refused: the combo goes back to A with its caption, and neither pane moves.
  QCOMPARE(drive1->drive(), driveA_);
  QCOMPARE(drive1->currentText(), "A");
  QCOMPARE(find<DirectoryList>("Dir1")->path(), work_);
  QCOMPARE(find<DriveList>("Drive2")->drive(), driveA_);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), work_);
}

void Form1Test::driveThatCannotBeListed_showsNoEntriesInBothPanes() {
  // Skips the case on systems without POSIX permissions, since the folder must be unreadable.
  REQUIRE_POSIX_PERMISSIONS();
  const QString locked = LockedFolder(tmp_->path(), "C");
  drives_.reset();
  drives_ = std::make_unique<ScopedDrives>(QList<Drive>{{driveA_, "A"}, {locked, "C"}}, work_);
  window_ = std::make_unique<Form1>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

  AsNobody([&] { find<DriveList>("Drive1")->setDrive(locked); });
  // Both drive lists end on the locked drive even though its folder cannot be listed.
  for (const char* name : {"Drive1", "Drive2"}) QCOMPARE(find<DriveList>(name)->drive(), locked);
  for (const char* name : {"Dir1", "Dir2"}) {
    QCOMPARE(find<DirectoryList>(name)->path(), locked);
    // Each directory list shows only the chain of folders leading to the locked one, FolderChain's
    // count, and no children beneath it.
    QCOMPARE(find<DirectoryList>(name)->model()->rowCount(), FolderChain(locked).size());
  }
  for (const char* name : {"File1", "File2"}) {
    QCOMPARE(find<FileList>(name)->path(), locked);
    // Both file lists show no rows at all.
    QCOMPARE(find<FileList>(name)->model()->rowCount(), 0);
  }
}

void Form1Test::vanishedFolder_keepsPanesConsistent() {
  const QString doomed = MakeFolder(work_, "doomed");
  find<DirectoryList>("Dir1")->setPath(work_);
  // The folder is deleted after being listed, so its entry is still there to open.
  QDir(doomed).removeRecursively();
  OpenEntry(*find<DirectoryList>("Dir1"), "doomed");
  // Opening the vanished entry leaves both panes at work rather than letting one move without the
  // other.
  for (const char* name : {"Dir1", "Dir2"}) QCOMPARE(find<DirectoryList>(name)->path(), work_);
  for (const char* name : {"File1", "File2"}) QCOMPARE(find<FileList>(name)->path(), work_);
}

void Form1Test::fileSelection_isNeverMirrored() {
  WriteFile(work_, "a.zs1");
  WriteFile(work_, "b.zs1");
  // Both lists are refreshed directly, so each shows the two new files.
  for (const char* list : {"File1", "File2"}) find<FileList>(list)->setPath(work_);
  chooseFile("File2", "b.zs1");
  // Choosing in File1 leaves File2's choice of b.zs1 in place, and the reverse is checked next.
  chooseFile("File1", "a.zs1");
  QCOMPARE(find<FileList>("File2")->fileName(), "b.zs1");
  chooseFile("File2", "a.zs1");
  QCOMPARE(find<FileList>("File1")->fileName(), "a.zs1");
}

void Form1Test::makePathsMatch_enablesMatchScrollingWithoutAligning() {
  const QString states = MakeFolder(work_, "states");
  find<DirectoryList>("Dir1")->setPath(work_);
  auto* match = find<QCheckBox>("chkMatchPath");
  auto* scroll = find<QCheckBox>("chkScrollMatch");
  // chkMatchPath starts checked, so this first click turns path matching off.
  QTest::mouseClick(match, Qt::LeftButton);
  // While paths are unmatched, the scroll box is disabled but keeps its check.
  QVERIFY(!scroll->isEnabled());
  QVERIFY(scroll->isChecked());
  // Dir2 moves alone, so the panes now show different folders.
  OpenEntry(*find<DirectoryList>("Dir2"), "states");

  // Turning matching back on enables scroll matching again. It does not move Dir2 back beside
  // Dir1.
  QTest::mouseClick(match, Qt::LeftButton);
  QVERIFY(scroll->isEnabled());
  QVERIFY(scroll->isChecked());
  QCOMPARE(find<DirectoryList>("Dir1")->path(), work_);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), states);
}

void Form1Test::scrollMatching_data() {
  QTest::addColumn<bool>("matchPaths");
  QTest::addColumn<bool>("matchScrolling");
  QTest::addColumn<bool>("followed");
  QTest::newRow("both checked") << true << true << true;
  QTest::newRow("scrolling unchecked") << true << false << false;
  // Scroll matching has no effect unless path matching is on, even when its own box is checked.
  QTest::newRow("paths unchecked, scrolling still checked") << false << true << false;
}

void Form1Test::scrollMatching() {
  QFETCH(bool, matchPaths);
  QFETCH(bool, matchScrolling);
  QFETCH(bool, followed);
  // Sixty files and sixty folders give both kinds of list enough rows to scroll.
  for (const QString& name : Numbered("state", 60)) WriteFile(work_, name);
  for (const QString& name : Numbered("folder", 60)) MakeFolder(work_, name);
  find<DirectoryList>("Dir1")->setPath(work_);  // both panes list the new entries
  find<QCheckBox>("chkScrollMatch")->setChecked(matchScrolling);
  find<QCheckBox>("chkMatchPath")->setChecked(matchPaths);

  for (const char* source : {"Dir1", "File1"}) {
    auto* from = find<RowList>(source);
    // A source name starting with D pairs Dir1 with Dir2; the other source, File1, pairs with
    // File2.
    auto* to = find<RowList>(source[0] == 'D' ? "Dir2" : "File2");
    UserScrollsDown(*from, 2);
    QVERIFY(from->topIndex() > 0);
    // When scrolling is not followed, the target was never scrolled, so its top row stays at 0.
    QCOMPARE(to->topIndex(), followed ? from->topIndex() : 0);
  }
}

void Form1Test::scrollMatching_neverMovesTheSourcePane() {
  for (const QString& name : Numbered("state", 60)) WriteFile(work_, name);
  find<DirectoryList>("Dir1")->setPath(work_);
  // Scrolling the target pane leaves the source at its top; following works in one direction only.
  UserScrollsDown(*find<FileList>("File2"), 2);
  QVERIFY(find<FileList>("File2")->topIndex() > 0);
  QCOMPARE(find<FileList>("File1")->topIndex(), 0);
}

void Form1Test::scrollMatching_targetWithTooFewRowsStaysPut() {
  for (const QString& name : Numbered("state", 60)) WriteFile(work_, name);
  const QString few = MakeFolder(work_, "few");
  WriteFile(few, "only.zs1");
  find<DirectoryList>("Dir1")->setPath(work_);
  // Matching is turned off and then back on around Dir2's move. Re-checking does not realign the
  // panes, so File2 keeps listing "few" with its single file.
  find<QCheckBox>("chkMatchPath")->setChecked(false);
  OpenEntry(*find<DirectoryList>("Dir2"), "few");
  find<QCheckBox>("chkMatchPath")->setChecked(true);

  auto* file1 = find<FileList>("File1");
  UserScrollsDown(*file1, 3);
  // Above 1, so following would need more rows than File2's single row.
  QVERIFY(file1->topIndex() > 1);
  // The target stays at its top rather than scrolling as far as it could.
  QCOMPARE(find<FileList>("File2")->topIndex(), 0);
  QCOMPARE(find<FileList>("File2")->path(), few);
}

void Form1Test::sizeLabel_underEachSetting_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("useHex");
  QTest::addColumn<bool>("startAtZero");
  QTest::addColumn<QString>("shown");
  // 256 bytes with first address 0 end at 255, FF in hex. With first address 1 they end at 256,
  // 100 in hex.
  QTest::newRow("256 bytes, hex, first 0") << 256 << true << true << "FF";
  QTest::newRow("256 bytes, hex, first 1") << 256 << true << false << "100";
  QTest::newRow("256 bytes, decimal, first 0") << 256 << false << true << "255";
  QTest::newRow("256 bytes, decimal, first 1") << 256 << false << false << "256";
  // An empty file's last address is one below its first. Under first 0 that is -1, shown as
  // FFFFFFFF in hex and -1 in decimal. Under first 1 it is 0.
  QTest::newRow("empty, hex, first 0") << 0 << true << true << "FFFFFFFF";
  QTest::newRow("empty, hex, first 1") << 0 << true << false << "0";
  QTest::newRow("empty, decimal, first 0") << 0 << false << true << "-1";
  QTest::newRow("empty, decimal, first 1") << 0 << false << false << "0";
}

void Form1Test::sizeLabel_underEachSetting() {
  QFETCH(int, size);
  QFETCH(bool, useHex);
  QFETCH(bool, startAtZero);
  QFETCH(QString, shown);
  WriteFile(work_, "state.zs1", QByteArray(size, 'x'));
  for (const char* list : {"File1", "File2"}) find<FileList>(list)->setPath(work_);
  setOptions(useHex, startAtZero);

  chooseFile("File1", "state.zs1");
  QCOMPARE(find<QLabel>("lblLOF1")->text(), shown);
  QCOMPARE(find<QLabel>("lblFile1")->text(), "state.zs1");
  // File2's size label stays empty until File2 itself gets a choice.
  QCOMPARE(find<QLabel>("lblLOF2")->text(), QString());
  chooseFile("File2", "state.zs1");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), shown);
  QCOMPARE(find<QLabel>("lblFile2")->text(), "state.zs1");
  // Choosing shows; it fills in no address.
  QCOMPARE(find<QLineEdit>("txtEndAddress")->text(), QString());
  // Choosing a file leaves the status at Waiting.
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");
}

void Form1Test::sizeLabel_fileThatCannotBeOpenedShowsNameOnly() {
  const QString path = WriteFile(work_, "gone.zs1", "abc");
  find<FileList>("File1")->setPath(work_);
  // The file is removed after the list was filled, so its row is still there to click.
  QFile::remove(path);
  chooseFile("File1", "gone.zs1");
  QCOMPARE(find<QLabel>("lblFile1")->text(), "gone.zs1");
  QCOMPARE(find<QLabel>("lblLOF1")->text(), QString());
  // Choosing the missing file does not create it again.
  QVERIFY(!QFile::exists(path));
}

void Form1Test::sizeLabel_fileTooLongToAddressShowsNoSize() {
  // Sparse files: their length costs no disk space.
  for (const auto& [name, length] : {std::pair{"largest.bin", 2147483646LL}, std::pair{"too-long.bin", 2147483647LL}}) {
    QFile file(QDir(work_).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(length));
  }
  find<FileList>("File1")->setPath(work_);
  chooseFile("File1", "largest.bin");
  // Under the defaults, hex and first 0, 2147483646 bytes end at address 2147483645, which is
  // 7FFFFFFD.
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "7FFFFFFD");
  chooseFile("File1", "too-long.bin");
  QCOMPARE(find<QLabel>("lblFile1")->text(), "too-long.bin");
  // One byte longer, the name is still shown but the size label stays empty.
  QCOMPARE(find<QLabel>("lblLOF1")->text(), QString());
}

// The name label says which container a compressed state has; the size label
// shows the plain state's last address. A long name is shortened in the
// middle, never the container.
void Form1Test::sizeLabel_compressedStateNamesItsContainer() {
  // The same 256 plain bytes are wrapped in three containers, one for each file.
  const std::string plain(256, 'x');
  WriteFile(work_, "state.mc0", ToBytes(container_fixtures::Gzip(plain)));
  const QString longName = "a save-state of a game with a very long name, slot 3.fc0";
  WriteFile(work_, longName, ToBytes(container_fixtures::Fcsx(plain)));
  WriteFile(work_, "stored.fc0", ToBytes(container_fixtures::FcsxStored(plain)));
  for (const char* list : {"File1", "File2"}) find<FileList>(list)->setPath(work_);

  chooseFile("File1", "state.mc0");
  // The gzip state shows its container in parentheses. FF is the last address of the 256 plain
  // bytes, not of the compressed file.
  QCOMPARE(find<QLabel>("lblFile1")->text(), "state.mc0 (gzip)");
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "FF");
  chooseFile("File2", "stored.fc0");  // fceux's uncompressed form is a plain state
  QCOMPARE(find<QLabel>("lblFile2")->text(), "stored.fc0");
  // 10F is 271, so under first 0 the state holds 272 bytes, 16 more than the 256 given to the
  // fixture.
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "10F");

  chooseFile("File2", longName);
  auto* label = find<QLabel>("lblFile2");
  // The shortened name keeps its start and the container suffix. It uses the ellipsis character in
  // the middle and fits within the label's width.
  QVERIFY2(label->text().endsWith(" (zlib)"), qPrintable(label->text()));
  QVERIFY2(label->text().startsWith("a save") && label->text().contains(QChar(0x2026)), qPrintable(label->text()));
  QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "10F");
}

void Form1Test::optionToggle_relabelsPanesWithASelection() {
  WriteFile(work_, "state.zs1", QByteArray(256, 'x'));
  for (const char* list : {"File1", "File2"}) find<FileList>(list)->setPath(work_);
  chooseFile("File1", "state.zs1");
  chooseFile("File2", "state.zs1");
  // A start address is set to show that changing the options does not rewrite it.
  find<QLineEdit>("txtStartAddress")->setText("100");

  // Hex starts on, so triggering turns it off. With first 0, 256 bytes end at 255 in decimal.
  find<QAction>("mnuUseHex")->trigger();
  QVERIFY(!find<QAction>("mnuUseHex")->isChecked());
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "255");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "255");
  // First 0 starts on, so triggering switches to first 1: the last address becomes 256 in decimal.
  find<QAction>("mnuStartAtZero")->trigger();
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "256");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "256");
  QCOMPARE(find<QLineEdit>("txtStartAddress")->text(), "100");

  // A pane whose list lost its selection keeps the label written before.
  find<FileList>("File2")->setPath(work_);
  // Hex back on with first 1 gives File1 0x100, "100". File2 lost its selection through setPath,
  // so it keeps the "256" written before.
  find<QAction>("mnuUseHex")->trigger();
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "100");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "256");
}

void Form1Test::sizeLabel_clickOnTheChosenFileReadsItAfresh() {
  // Under the defaults, 16 bytes end at F.
  const QString path = WriteFile(work_, "state.fc0", QByteArray(16, 'x'));
  find<FileList>("File1")->setPath(work_);
  chooseFile("File1", "state.fc0");
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "F");
  // Clicking the same chosen row again reads the file anew: 32 bytes end at 1F.
  WriteFile(work_, "state.fc0", QByteArray(32, 'x'));  // the emulator saved again
  chooseFile("File1", "state.fc0");
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "1F");
  QFile::remove(path);
  // After deletion, the same click leaves the size empty.
  chooseFile("File1", "state.fc0");
  QCOMPARE(find<QLabel>("lblLOF1")->text(), QString());
}

// Files on two drives, named as a desktop passes them: the panes go there and
// the labels show what a click would.
void Form1Test::openFiles_choosesBothFilesAsClicksWould() {
  const QString source = WriteFile(driveB_, "states/after.fc0", QByteArray(0x20, 'A'));
  const QString target = WriteFile(driveA_, "saves/before.fc0", QByteArray(0x10, 'b'));
  ScriptedMessageBoxes boxes;
  // OpenFiles takes the source first and the target second, each on its own drive.
  window_->OpenFiles({source, target});
  QCOMPARE(boxes.shown().size(), 0);
  QCOMPARE(find<DriveList>("Drive1")->drive(), driveB_);
  QCOMPARE(find<DirectoryList>("Dir1")->path(), QFileInfo(source).absolutePath());
  QCOMPARE(find<FileList>("File1")->fileName(), "after.fc0");
  QCOMPARE(find<QLabel>("lblFile1")->text(), "after.fc0");
  // Under the defaults, 0x20 bytes end at 1F and 0x10 bytes at F.
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "1F");
  QCOMPARE(find<DriveList>("Drive2")->drive(), driveA_);
  QCOMPARE(find<DirectoryList>("Dir2")->path(), QFileInfo(target).absolutePath());
  QCOMPARE(find<FileList>("File2")->fileName(), "before.fc0");
  QCOMPARE(find<QLabel>("lblFile2")->text(), "before.fc0");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "F");
}

void Form1Test::openFiles_refusedPaths_data() {
  QTest::addColumn<QString>("relative");
  QTest::addColumn<QString>("why");
  QTest::newRow("missing") << "missing.fc0" << "does not exist";
  QTest::newRow("folder") << "work" << "is not a regular file";
  // A dot-file, on Windows with the hidden attribute too.
  QTest::newRow("hidden file") << "work/.hidden.fc0" << "is not shown in the file list (a hidden file)";
#ifdef Q_OS_UNIX
  // These rows exist only on Unix, where FIFOs and device files are available.
  QTest::newRow("FIFO, without blocking") << "work/pipe" << "is not a regular file";
  QTest::newRow("device") << "/dev/zero" << "is not a regular file";
#endif
}

void Form1Test::openFiles_refusedPaths() {
  QFETCH(QString, relative);
  QFETCH(QString, why);
  // The hidden file, and on Unix the FIFO, are created for every row. Only the path named by the
  // current row is passed.
  const QString hidden = WriteFile(work_, ".hidden.fc0", "x");
#ifdef Q_OS_WIN
  QVERIFY(MakeHidden(hidden));
#endif
#ifdef Q_OS_UNIX
  QCOMPARE(mkfifo(QFile::encodeName(QDir(work_).filePath("pipe")).constData(), 0600), 0);
#endif
  // An absolute path such as the device is used as it is; the others are taken relative to drive
  // A.
  const QString path = relative.startsWith('/') ? relative : QDir(driveA_).filePath(relative);
  const QString folderBefore = find<DirectoryList>("Dir1")->path();
  ScriptedMessageBoxes boxes;
  // One OK answer is scripted for the single refusal message.
  boxes.answer(MessageAnswer::Ok);
  window_->OpenFiles({path});
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "File Not Chosen");
  // The message quotes the path, adds a blank line made of CRLF pairs, then gives the reason from
  // the row.
  QCOMPARE(boxes.shown()[0].text, QString("\"%1\"\r\n\r\n%2, so it is not chosen.").arg(path, why));
  QCOMPARE(find<FileList>("File1")->selectedIndex(), -1);
  QCOMPARE(find<QLabel>("lblFile1")->text(), QString());
  // The hidden-file row is exempt, so the test allows Dir1 to move for it.
  if (!relative.contains(".hidden")) QCOMPARE(find<DirectoryList>("Dir1")->path(), folderBefore);
}

void Form1Test::openFiles_moreThanTwo_choosesTheFirstTwo() {
  // c.fc0 is created empty. Only the first two files matter.
  const QString a = WriteFile(work_, "a.fc0", "1"), b = WriteFile(work_, "b.fc0", "2"), c = WriteFile(work_, "c.fc0");
  ScriptedMessageBoxes boxes;
  boxes.answer(MessageAnswer::Ok);
  window_->OpenFiles({a, b, c});
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "File Not Chosen");
  // One message reports the count of named files; the first two are still chosen, and the third is
  // ignored.
  QVERIFY(boxes.shown()[0].text.contains("3 files were named"));
  QCOMPARE(find<FileList>("File1")->fileName(), "a.fc0");
  QCOMPARE(find<FileList>("File2")->fileName(), "b.fc0");
}

void Form1Test::copyData_endToEnd_data() {
  QTest::addColumn<bool>("useHex");
  QTest::addColumn<bool>("startAtZero");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<int>("targetSize");
  QTest::addColumn<QByteArray>("targetAfter");  // empty: unchanged
  QTest::addColumn<QString>("title");           // empty: no message
  QTest::addColumn<QString>("text");

  // The source holds "ABCDEFGHIJKLMNOP" (16 bytes), the target dots.
  QTest::newRow("hex, first 0") << true << true << "2" << "5" << 16 << QByteArray("..CDEF..........") << ""
                                << "";
  // Rounding halves to even turns 2.5 into 2 and 3.5 into 4. With first 1 these are offsets 1 to
  // 3, so B, C and D land in the target.
  QTest::newRow("decimal, first 1, halves to even") << false << false << "2.5" << "3.5" << 16
                                                    << QByteArray(".BCD............") << "" << "";
  // 0 to F under first 0 covers all 16 bytes, so the target becomes a copy of the source.
  QTest::newRow("hex, first 0, whole file") << true << true << "0" << "F" << 16 << QByteArray("ABCDEFGHIJKLMNOP")
                                            << "" << "";
  // An end below the start copies nothing and shows no message, yet the status still ends at Done.
  QTest::newRow("end below start") << true << true << "5" << "2" << 16 << QByteArray() << "" << "";
  // Hex 10 is 16, past the source's last address F. The 32-byte target is large enough, so only
  // the source check fails.
  QTest::newRow("start beyond source") << true << true << "10" << "10" << 32 << QByteArray()
                                       << "Start Address Too High"
                                       << "The Start Address is greater than the size of File 1";
  // In decimal with first 1, the source's addresses run 1 to 16, so 17 is past its end.
  QTest::newRow("end beyond source") << false << false << "1" << "17" << 32 << QByteArray() << "End Address Too High"
                                     << "The End Address is greater than the size of File 1";
  // The 8-byte target ends at address 8 under first 1, so 9 is past it while the source still
  // holds it.
  QTest::newRow("start beyond target") << false << false << "9" << "9" << 8 << QByteArray()
                                       << "Start Address Too High"
                                       << "Little child, please stop messing with this program. It's too dangerous "
                                          "for you.";
  // Under first 0 the 8-byte target ends at 7, so an end of 8 would write past it.
  QTest::newRow("end beyond target") << true << true << "0" << "8" << 8 << QByteArray() << "End Address Too High"
                                     << "You're attempting to copy more data to this file than it originally had. "
                                        "This is bad for all types of Binary files, so you're not allowed.";
  // Under first 1, a start of 0.4 brings the copy failure message rather than the too-low one, and
  // the target is left unchanged.
  QTest::newRow("first 1, start 0.4") << false << false << "0.4" << "3" << 16 << QByteArray() << "Copy Data Failed"
                                      << "Failed to copy the data.  The file is probably being edited with another "
                                         "program.";
}

void Form1Test::copyData_endToEnd() {
  QFETCH(bool, useHex);
  QFETCH(bool, startAtZero);
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(int, targetSize);
  QFETCH(QByteArray, targetAfter);
  QFETCH(QString, title);
  QFETCH(QString, text);
  // The source holds A to P. The target holds dots, as many as the row says.
  const QString source = WriteFile(work_, "after.zs1", Bytes(16, 'A'));
  const QString target = WriteFile(work_, "before.zs1", QByteArray(targetSize, '.'));
  find<DirectoryList>("Dir1")->setPath(work_);
  setOptions(useHex, startAtZero);
  chooseFile("File1", "after.zs1");
  chooseFile("File2", "before.zs1");
  auto* startBox = find<QLineEdit>("txtStartAddress");
  // The start box is focused so the typed keys pass through its guard. keyClicks delivers the end
  // text straight to its box.
  startBox->setFocus();
  QTest::keyClicks(startBox, start);
  QTest::keyClicks(find<QLineEdit>("txtEndAddress"), end);

  ScriptedMessageBoxes boxes;
  // An OK answer is scripted only for rows that expect a message.
  if (!title.isEmpty()) boxes.answer(MessageAnswer::Ok);
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);

  // The source is never written in any row.
  QCOMPARE(ReadFile(source), Bytes(16, 'A'));
  QCOMPARE(ReadFile(target), targetAfter.isEmpty() ? QByteArray(targetSize, '.') : targetAfter);
  QCOMPARE(boxes.shown().size(), title.isEmpty() ? 0 : 1);
  if (!title.isEmpty()) {
    QCOMPARE(boxes.shown()[0].title, title);
    QCOMPARE(boxes.shown()[0].text, text);
    QCOMPARE(boxes.shown()[0].buttons, MessageButtons::Ok);
  }
  // Every row ends at Done, including the failures and the row that copies nothing.
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
}

void Form1Test::copyData_startTooLow_comesFirstEvenWithoutFiles() {
  // Hex with first address 1, so a start of 0 lies below the first address.
  setOptions(true, false);
  // The too-low check comes before any file check, even though no file is chosen.
  find<QLineEdit>("txtStartAddress")->setText("0");
  ScriptedMessageBoxes boxes;
  boxes.answer(MessageAnswer::Ok);
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "Start Address Too Low");
  QCOMPARE(boxes.shown()[0].text, "The \"First Address in File is 0\" option isn't enabled, so the first address in "
                                  "a file is 1, not 0.");
  // The status stays at Waiting because the copy never started.
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");

  // The caption is read from the menu item when the message is built.
  find<QAction>("mnuStartAtZero")->setText("Zero First");
  boxes.answer(MessageAnswer::Ok);
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  // The new caption appears, so the message reads the menu text each time it is built.
  QVERIFY(boxes.shown()[1].text.startsWith("The \"Zero First\" option"));
}

void Form1Test::copyData_withoutBothFiles_doesNothing() {
  const QString target = WriteFile(work_, "before.zs1", QByteArray(16, '.'));
  WriteFile(work_, "after.zs1", Bytes(16, 'A'));
  find<DirectoryList>("Dir1")->setPath(work_);
  find<QLineEdit>("txtStartAddress")->setText("0");
  find<QLineEdit>("txtEndAddress")->setText("3");
  // The boxes are scripted before the choice, so any message, even from the click on File2, would
  // be counted.
  ScriptedMessageBoxes boxes;
  chooseFile("File2", "before.zs1");
  // With only File2 chosen, the click shows nothing, copies nothing and leaves Waiting.
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), 0);
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");
  QCOMPARE(ReadFile(target), QByteArray(16, '.'));
}

void Form1Test::copyData_paintsWorkingBeforeTheCopy() {
  WriteFile(work_, "after.zs1", Bytes(16, 'A'));
  WriteFile(work_, "before.zs1", QByteArray(16, '.'));
  find<DirectoryList>("Dir1")->setPath(work_);
  chooseFile("File1", "after.zs1");
  chooseFile("File2", "before.zs1");
  find<QLineEdit>("txtEndAddress")->setText("F");
  // Lets paints already queued finish before recording starts, so only paints caused by the click
  // are caught.
  QTest::qWait(20);  // let pending paints settle
  PaintRecorder recorder(find<QLabel>("lblStatus"));

  ScriptedMessageBoxes boxes;
  // click() runs the handler synchronously, so the checks below see what happened before the event
  // loop ran again.
  find<QPushButton>("cmdCopyData")->click();
  // The label painted Working exactly once during the handler. Done is set afterwards but has not
  // been painted by the time control returns.
  QCOMPARE(recorder.painted, QStringList{"Working"});  // painted before control returned to the loop
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
}

void Form1Test::copyData_targetGoneAfterChoosing_failsAndCreatesNothing() {
  WriteFile(work_, "after.zs1", Bytes(16, 'A'));
  const QString target = WriteFile(work_, "before.zs1", QByteArray(16, '.'));
  find<DirectoryList>("Dir1")->setPath(work_);
  chooseFile("File1", "after.zs1");
  chooseFile("File2", "before.zs1");
  find<QLineEdit>("txtEndAddress")->setText("3");
  // The target is removed after it was chosen, so the list still names it.
  QFile::remove(target);

  ScriptedMessageBoxes boxes;
  boxes.answer(MessageAnswer::Ok);
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "Copy Data Failed");
  // The failed copy does not create the target again, and the status still ends at Done.
  QVERIFY(!QFile::exists(target));
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
}

// Copy Data into a gzip target: the plain bytes land at their plain offsets
// and the file stays gzip. A damaged gzip target fails with the reason in a
// second paragraph and is left as it was.
void Form1Test::copyData_intoAGzipTarget_keepsItGzip() {
  WriteFile(work_, "after.zs1", Bytes(16, 'A'));
  // The target is a gzip file of 16 dots; the damaged one is a gzip file of dashes.
  const QString target = WriteFile(work_, "before.mc0", ToBytes(container_fixtures::Gzip(std::string(16, '.'))));
  QByteArray damaged = ToBytes(container_fixtures::Gzip(std::string(16, '-')));
  // A gzip trailer is a 4-byte CRC-32 followed by a 4-byte length, so size minus 6 falls inside
  // the CRC. The header and the compressed data stay intact.
  damaged[damaged.size() - 6] = static_cast<char>(damaged[damaged.size() - 6] ^ 1);  // the CRC
  const QString damagedTarget = WriteFile(work_, "damaged.mc0", damaged);
  find<DirectoryList>("Dir1")->setPath(work_);
  chooseFile("File1", "after.zs1");
  chooseFile("File2", "before.mc0");
  find<QLineEdit>("txtStartAddress")->setText("2");
  find<QLineEdit>("txtEndAddress")->setText("5");

  ScriptedMessageBoxes boxes;
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), 0);
  const QByteArray packed = ReadFile(target);
  // Only the header is checked, because the compressed bytes themselves can vary.
  QVERIFY(packed.startsWith("\x1F\x8B\x08"));
  const auto opened = OpenState(EnginePath(target), SaveState::Mode::Read);
  QVERIFY(opened);
  QByteArray plain(16, '\0');
  // Reading the plain bytes back through OpenState shows C to F at offsets 2 to 5, as with a plain
  // target.
  QVERIFY(opened.state->plain().ReadAt(0, std::as_writable_bytes(std::span(plain.data(), 16))));
  QCOMPARE(plain, QByteArray("..CDEF.........."));

  chooseFile("File2", "damaged.mc0");
  boxes.answer(MessageAnswer::Ok);
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "Copy Data Failed");
  // The second paragraph gives the native path followed by the stream error.
  QCOMPARE(boxes.shown()[0].text, "Failed to copy the data.  The file is probably being edited with another "
                                  "program.\r\n\r\n" + QDir::toNativeSeparators(damagedTarget) +
                                      ": damaged gzip stream: incorrect data check");
  // The damaged target is left byte for byte as it was.
  QCOMPARE(ReadFile(damagedTarget), damaged);
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
}

void Form1Test::findBytes_withoutTwoFiles_saysSoAndOpensNothing() {
  WriteFile(work_, "after.fc0", Bytes(16, 'A'));
  find<FileList>("File1")->setPath(work_);
  chooseFile("File1", "after.fc0");
  ScriptedMessageBoxes boxes;
  boxes.answer(MessageAnswer::Ok);
  // With only File1 chosen, the menu action shows a message and creates no dialog.
  find<QAction>("mnuFindBytes")->trigger();
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "Find the Bytes");
  QVERIFY(window_->findChild<FindBytesDialog*>() == nullptr);
}

// Start backs File 2 up as "Backup File 2" does; while the search holds File
// 2, Copy Data is refused; Use as Addresses fills the boxes.
void Form1Test::findBytes_ctrlF_searchesTheChosenPair() {
  // The source differs from the dotted target only at offsets 5 and 9.
  QByteArray after = QByteArray(16, '.');
  after[5] = 'X';
  after[9] = 'Y';
  WriteFile(work_, "after.fc0", after);
  const QString target = WriteFile(work_, "before.fc0", QByteArray(16, '.'));
  find<DirectoryList>("Dir1")->setPath(work_);
  chooseFile("File1", "after.fc0");
  chooseFile("File2", "before.fc0");
  // Ctrl+F on the main window opens the search dialog as a child of the window.
  QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
  auto* dialog = window_->findChild<FindBytesDialog*>();
  QVERIFY(dialog != nullptr && dialog->isVisible());
  QCOMPARE(dialog->windowTitle(), "Find the Bytes");
  dialog->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(dialog));
  // Waits until the dialog is idle before Return starts the search, then waits again.
  QTRY_VERIFY(!dialog->busy());
  QTest::keyClick(dialog, Qt::Key_Return);
  QTRY_VERIFY(!dialog->busy());
  // The restore button becomes enabled, which shows a backup of File 2 was taken.
  QVERIFY(find<QPushButton>("cmdRestoreFile")->isEnabled());
  QVERIFY(dialog->holdsTarget());

  find<QLineEdit>("txtEndAddress")->setText("3");
  ScriptedMessageBoxes boxes;
  boxes.answer(MessageAnswer::Ok);
  // While the dialog holds the target, Copy Data is refused with a message, and the status stays
  // at Waiting.
  QTest::mouseClick(find<QPushButton>("cmdCopyData"), Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "Search Running");
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");

  // The effect needs byte 9: answer as the emulator would.
  for (int step = 0; step < 50 && !Find<QPushButton>(dialog, "cmdUseAsAddresses")->isVisible(); ++step) {
    QTest::keyClick(dialog, ReadFile(target)[9] == 'Y' ? Qt::Key_Y : Qt::Key_N);
    QTRY_VERIFY(!dialog->busy());
  }
  // The guarded pointer becomes null when the dialog is deleted, which is how its closing is
  // detected.
  QPointer<FindBytesDialog> open = dialog;
  QTest::mouseClick(Find<QPushButton>(dialog, "cmdUseAsAddresses"), Qt::LeftButton);
  QTRY_VERIFY(open.isNull());
  // Byte 9 under the defaults, first 0 and hex, gives 9 in both address boxes.
  QCOMPARE(find<QLineEdit>("txtStartAddress")->text(), "9");
  QCOMPARE(find<QLineEdit>("txtEndAddress")->text(), "9");
  // After the search the target holds only dots again.
  QCOMPARE(ReadFile(target), QByteArray(16, '.'));
}

// Creates the application and runs every slot. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
