// The three list widgets of a file pane, on their own.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "fault_injection.h"
#include "test_support.h"
#include "ui/main/directory_list.h"
#include "ui/main/drive_list.h"
#include "ui/main/file_list.h"
#include "ui/main/file_system.h"

using namespace vivedezov;
using namespace vivedezov::testing;

// Each slot is a separate test case; nearly all build their own QTemporaryDir, so no files are
// shared between them.
class PanesTest : public QObject {
  Q_OBJECT

 private slots:
  void fileList_showsRegularVisibleFilesSortedIgnoringCase();
  void fileList_settingPathClearsSelectionAndRaisesNoClick();
  void fileList_userSelectionRaisesClick();
  void fileList_eachClickRaisesOneEventAlsoOnTheChosenRow();
  void fileList_unreadableOrMissingFolderListsNothing();
  void lists_topIndexSetByCodeRaisesNoScroll();
  void lists_userScrollingRaisesScroll();
  void lists_topIndexOutOfRangeLeavesList();
  void directoryList_showsAncestorsThenSubfolders();
  void directoryList_settingPathRaisesChangeBeforeReturning();
  void directoryList_openingEntryMovesThere();
  void directoryList_vanishedFolderGivesNearestAncestor();
  void directoryList_unreadableFolderShowsNoSubfolders();
  void directoryList_driveDesignationMeansDrivesCurrentFolder();
  void driveList_setDriveRaisesChangeOnlyForAnotherMountedDrive();
  void driveList_realDrivesHoldTheWorkingFolder();
  void fullPath_joinsWithOneSeparator();
};

// Hidden files are left out: on Windows those with the hidden attribute (a
// leading dot is part of an ordinary name there), elsewhere dot-files.
void PanesTest::fileList_showsRegularVisibleFilesSortedIgnoringCase() {
  QTemporaryDir tmp;
  // The names sort differently by bytes and ignoring case: bytes put "C.zs1" before "c.gs0",
  // ignoring case reverses them.
  for (const char* name : {"b.bin", "A.bin", "C.zs1", ".dotted", "c.gs0"}) WriteFile(tmp.path(), name);
  // A folder is not a file and must not appear.
  MakeFolder(tmp.path(), "folder");
  // Creating a symbolic link can fail, so link.bin is expected only if it exists; a link to a
  // regular file is listed, and the dangling link below is not.
  const bool linked = MakeSymbolicLink(QDir(tmp.path()).filePath("b.bin"), QDir(tmp.path()).filePath("link.bin"));
  (void)MakeSymbolicLink(QDir(tmp.path()).filePath("missing"), QDir(tmp.path()).filePath("dangling"));
#ifdef Q_OS_WIN
  // The file with the hidden attribute is left out, while ".dotted" is listed like any other name.
  QVERIFY(MakeHidden(WriteFile(tmp.path(), "hidden.bin")));
  QStringList expected{".dotted", "A.bin", "b.bin", "c.gs0", "C.zs1"};
#else
  WriteFile(tmp.path(), "a.bin");  // names that differ only in case keep a fixed order
  // A FIFO is not a regular file, so it is left out.
  QVERIFY(MakeFifo(QDir(tmp.path()).filePath("fifo")));
  QStringList expected{"A.bin", "a.bin", "b.bin", "c.gs0", "C.zs1"};
#endif
  // "link.bin" sorts after "C.zs1" ignoring case, so it goes last.
  if (linked) expected << "link.bin";

  FileList list;
  list.setPath(tmp.path());
  QCOMPARE(RowTexts(list), expected);
  QCOMPARE(list.path(), tmp.path());
  QCOMPARE(list.entry(1), expected[1]);
  // Rows run from 0 to size-1; one past the end and -1 both give an empty name.
  QCOMPARE(list.entry(expected.size()), QString());
  QCOMPARE(list.entry(-1), QString());
}

void PanesTest::fileList_settingPathClearsSelectionAndRaisesNoClick() {
  QTemporaryDir tmp;
  WriteFile(tmp.path(), "one.bin");
  WriteFile(tmp.path(), "two.bin");
  FileList list;
  // The list is shown at a real size so simulated clicks land on visible rows.
  ShowListing(list, {200, 200}, tmp.path());
  QSignalSpy clicks(&list, &FileList::fileClicked);
  ClickRow(list, 1);
  QCOMPARE(list.selectedIndex(), 1);

  // Setting the same path again still reloads the list: the selection is cleared and no
  // fileClicked is raised.
  list.setPath(tmp.path());
  QCOMPARE(list.selectedIndex(), -1);
  QCOMPARE(list.fileName(), QString());
  QCOMPARE(clicks.count(), 1);  // the user's click only
}

void PanesTest::fileList_userSelectionRaisesClick() {
  QTemporaryDir tmp;
  for (const char* name : {"a", "b", "c"}) WriteFile(tmp.path(), name);
  FileList list;
  ShowListing(list, {200, 200}, tmp.path());
  // -2 cannot be mistaken for -1, the index meaning no selection.
  int selectedWhenClicked = -2;
  // Reading selectedIndex inside the handler shows the selection is updated before fileClicked is
  // emitted.
  connect(&list, &FileList::fileClicked, &list, [&] { selectedWhenClicked = list.selectedIndex(); });

  ClickRow(list, 2);
  QCOMPARE(selectedWhenClicked, 2);
  QCOMPARE(list.fileName(), "c");

  list.setFocus();
  // Moving the selection from row 2 to row 1 with the keyboard also raises fileClicked.
  QTest::keyClick(&list, Qt::Key_Up);
  QCOMPARE(selectedWhenClicked, 1);
  QCOMPARE(list.fileName(), "b");
}

void PanesTest::fileList_eachClickRaisesOneEventAlsoOnTheChosenRow() {
  QTemporaryDir tmp;
  for (const char* name : {"a", "b"}) WriteFile(tmp.path(), name);
  FileList list;
  ShowListing(list, {200, 200}, tmp.path());
  QSignalSpy clicks(&list, &FileList::fileClicked);
  ClickRow(list, 0);
  QCOMPARE(clicks.count(), 1);
  ClickRow(list, 0);  // the chosen file again: its labels are read afresh
  QCOMPARE(clicks.count(), 2);
  ClickRow(list, 1);
  QCOMPARE(clicks.count(), 3);
  // chooseFile selects by name and raises fileClicked like a user's click; for a name not listed
  // it returns false and raises nothing.
  QVERIFY(list.chooseFile("a"));
  QCOMPARE(clicks.count(), 4);
  QCOMPARE(list.fileName(), "a");
  QVERIFY(!list.chooseFile("missing"));
  QCOMPARE(clicks.count(), 4);
}

void PanesTest::fileList_unreadableOrMissingFolderListsNothing() {
  QTemporaryDir tmp;
  // Skips the test where folders cannot be made unreadable.
  REQUIRE_POSIX_PERMISSIONS();
  const QString locked = LockedFolder(tmp.path(), "locked");
  FileList list;
  // When running as root, the listing runs as nobody so the folder's permissions apply.
  AsNobody([&] { list.setPath(locked); });
  // The path is kept even though nothing in it could be read.
  QCOMPARE(list.path(), locked);
  QCOMPARE(list.model()->rowCount(), 0);
  QCOMPARE(list.selectedIndex(), -1);

  // A folder that does not exist also gives an empty list.
  list.setPath(QDir(tmp.path()).filePath("missing"));
  QCOMPARE(list.model()->rowCount(), 0);
}

void PanesTest::lists_topIndexSetByCodeRaisesNoScroll() {
  QTemporaryDir tmp;
  // 50 entries in a list 100 pixels high make sure it has to scroll.
  for (const QString& name : Numbered("f", 50)) WriteFile(tmp.path(), name);
  for (const QString& name : Numbered("d", 50)) MakeFolder(tmp.path(), name);
  FileList files;
  DirectoryList folders;
  ShowListing(files, {200, 100}, tmp.path());
  ShowListing(folders, {200, 100}, tmp.path());
  QSignalSpy fileScrolls(&files, &FileList::scrolled);
  QSignalSpy folderScrolls(&folders, &DirectoryList::scrolled);

  // Scrolling set by code raises no scrolled signal, unlike the user's scrolling.
  files.setTopIndex(20);
  folders.setTopIndex(20);
  QCOMPARE(files.topIndex(), 20);
  QCOMPARE(folders.topIndex(), 20);
  // Setting the path resets the top row to 0, again without raising scrolled.
  files.setPath(tmp.path());
  folders.setPath(tmp.path());
  QCOMPARE(files.topIndex(), 0);
  QCOMPARE(fileScrolls.count(), 0);
  QCOMPARE(folderScrolls.count(), 0);
}

void PanesTest::lists_userScrollingRaisesScroll() {
  QTemporaryDir tmp;
  for (const QString& name : Numbered("f", 50)) WriteFile(tmp.path(), name);
  FileList list;
  ShowListing(list, {200, 100}, tmp.path());
  QSignalSpy scrolls(&list, &FileList::scrolled);

  // A page step through the scroll bar counts as the user's scrolling.
  UserScrollsDown(list);
  QCOMPARE(scrolls.count(), 1);
  QVERIFY(list.topIndex() > 0);

  list.setFocus();
  QTest::keyClick(&list, Qt::Key_End);  // moving to the last row scrolls too
  QCOMPARE(scrolls.count(), 2);
}

void PanesTest::lists_topIndexOutOfRangeLeavesList() {
  QTemporaryDir tmp;
  for (const QString& name : Numbered("f", 30)) WriteFile(tmp.path(), name);
  FileList list;
  ShowListing(list, {200, 100}, tmp.path());
  // A valid top row to check that the out-of-range values below leave it alone.
  list.setTopIndex(5);

  // With 30 rows (0 to 29), -1, 30 and 32767 are all out of range, so the top stays 5.
  for (int row : {-1, 30, 32767}) {
    list.setTopIndex(row);
    QCOMPARE(list.topIndex(), 5);
  }
  // A row near the end cannot be first; the list scrolls as far as it can.
  list.setTopIndex(29);
  // The scroll bar's maximum is the highest row that can be first; with 30 rows in 100 pixels it
  // is above 5.
  QCOMPARE(list.topIndex(), list.verticalScrollBar()->maximum());
  QVERIFY(list.topIndex() > 5);
}

void PanesTest::directoryList_showsAncestorsThenSubfolders() {
  QTemporaryDir tmp;
  const QString folder = MakeFolder(tmp.path(), "games/snes");
  // Folders whose names start with a dot are listed, on every platform.
  for (const char* sub : {"zelda", "Mario", ".zsnes"}) MakeFolder(folder, sub);
#ifdef Q_OS_WIN
  QVERIFY(MakeHidden(MakeFolder(folder, "Saves")));  // hidden folders are listed too
#endif
  // Plain files are not listed among the subfolders.
  WriteFile(folder, "not-a-folder");
  DirectoryList list;
  list.setPath(folder);

  QStringList expected;
  // FolderChain runs from the root down to the folder itself, and each ancestor is shown by its
  // display name.
  for (const QString& ancestor : FolderChain(folder)) expected << FolderDisplayName(ancestor);
#ifdef Q_OS_WIN
  QCOMPARE(expected.first(), folder.left(2) + '\\');  // the drive's root, "C:\"
#else
  QCOMPARE(expected.first(), "/");
#endif
  QCOMPARE(expected.last(), "snes");
  // Subfolders follow the ancestors, sorted ignoring case; "." sorts before letters, so ".zsnes"
  // comes first.
  expected << ".zsnes" << "Mario";
#ifdef Q_OS_WIN
  expected << "Saves";
#endif
  expected << "zelda";
  QCOMPARE(RowTexts(list), expected);
  // The current row is the folder itself, the last entry of the chain.
  QCOMPARE(list.currentIndex().row(), FolderChain(folder).size() - 1);
}

void PanesTest::directoryList_settingPathRaisesChangeBeforeReturning() {
  QTemporaryDir tmp;
  DirectoryList list;
  QString pathSeenByHandler;
  // The handler reads the path, showing that path() is already updated when changed is emitted.
  connect(&list, &DirectoryList::changed, &list, [&] { pathSeenByHandler = list.path(); });
  list.setPath(tmp.path());
  QCOMPARE(pathSeenByHandler, tmp.path());

  pathSeenByHandler.clear();
  list.setPath(tmp.path());  // the same path again still raises it
  QCOMPARE(pathSeenByHandler, tmp.path());
}

void PanesTest::directoryList_openingEntryMovesThere() {
  QTemporaryDir tmp;
  const QString sub = MakeFolder(tmp.path(), "sub");
  DirectoryList list;
  ShowListing(list, {200, 300}, tmp.path());
  QSignalSpy changes(&list, &DirectoryList::changed);

  // A double-click opens the subfolder and raises changed once.
  OpenEntry(list, "sub");
  QCOMPARE(list.path(), sub);
  QCOMPARE(changes.count(), 1);

  list.setFocus();
  // The parent is found by the name it shows among the ancestors; Return on that row moves back up
  // to it.
  list.setCurrentIndex(list.model()->index(RowWithText(list, QFileInfo(tmp.path()).fileName()), 0));
  QTest::keyClick(&list, Qt::Key_Return);
  QCOMPARE(list.path(), tmp.path());
  QCOMPARE(changes.count(), 2);
}

void PanesTest::directoryList_vanishedFolderGivesNearestAncestor() {
  QTemporaryDir tmp;
  const QString doomed = MakeFolder(tmp.path(), "doomed/deeper");
  DirectoryList list;
  ShowListing(list, {200, 300}, QDir(tmp.path()).filePath("doomed"));
  // The folder is removed after it was listed, so its row "deeper" is still there to open.
  QDir(QDir(tmp.path()).filePath("doomed")).removeRecursively();

  OpenEntry(list, "deeper");  // listed before it went
  // Opening a folder that is gone moves to its nearest existing ancestor, here the temporary
  // folder.
  QCOMPARE(list.path(), tmp.path());
  // Setting a vanished path directly falls back the same way.
  list.setPath(doomed);
  QCOMPARE(list.path(), tmp.path());
}

void PanesTest::directoryList_unreadableFolderShowsNoSubfolders() {
  QTemporaryDir tmp;
  REQUIRE_POSIX_PERMISSIONS();
  const QString locked = LockedFolder(tmp.path(), "locked");
  DirectoryList list;
  AsNobody([&] { list.setPath(locked); });
  QCOMPARE(list.path(), locked);
  // Only the ancestor chain, ending in the locked folder, is listed; its subfolder "inner" cannot
  // be read, so it is missing.
  QCOMPARE(list.model()->rowCount(), FolderChain(locked).size());
}

void PanesTest::directoryList_driveDesignationMeansDrivesCurrentFolder() {
  QTemporaryDir tmp;
  const QString driveA = MakeFolder(tmp.path(), "a");
  const QString driveB = MakeFolder(tmp.path(), "b");
  const QString working = MakeFolder(driveA, "work");
  const QString deepInB = MakeFolder(driveB, "deep");
  // While `drives` lives, only these two folders are drives, and the working folder is a/work.
  ScopedDrives drives({{driveA, "A"}, {driveB, "B"}}, working);

  DirectoryList list;
  // A new list starts in the working folder.
  QCOMPARE(list.path(), working);
  list.setPath(driveB);  // never shown yet, and the working folder is not on it
  QCOMPARE(list.path(), driveB);
  list.setPath(driveA);  // the working folder lies on drive A
  QCOMPARE(list.path(), working);
  // Remembered as the folder last shown on drive B.
  list.setPath(deepInB);
  list.setPath(driveA);
  list.setPath(driveB);  // the folder last shown on drive B
  QCOMPARE(list.path(), deepInB);
  list.setPath(driveB);  // already on drive B: its root, as a folder path
  QCOMPARE(list.path(), driveB);
}

void PanesTest::driveList_setDriveRaisesChangeOnlyForAnotherMountedDrive() {
  QTemporaryDir tmp;
  const QString driveA = MakeFolder(tmp.path(), "a");
  const QString driveB = MakeFolder(tmp.path(), "b");
  // This folder is never created, so the drive "Gone" counts as unmounted.
  const QString unmounted = QDir(tmp.path()).filePath("gone");
  // The labels differ from the designations; drive() gives the designation and currentText() the
  // label.
  ScopedDrives drives({{driveA, "A [first]"}, {driveB, "B"}, {unmounted, "Gone"}}, driveA);

  DriveList list;
  QCOMPARE(list.drive(), driveA);
  QCOMPARE(list.currentText(), "A [first]");
  QString driveSeenByHandler;
  int changes = 0;
  connect(&list, &DriveList::changed, &list, [&] {
    driveSeenByHandler = list.drive();
    ++changes;
  });

  // The handler sees the new drive, so drive() is updated before changed is emitted.
  list.setDrive(driveB);
  QCOMPARE(driveSeenByHandler, driveB);
  // The same drive again, an unknown designation and an unmounted drive each leave the list
  // unchanged and raise nothing, so the count stays 1.
  list.setDrive(driveB);
  list.setDrive(QDir(tmp.path()).filePath("unknown"));
  list.setDrive(unmounted);
  QCOMPARE(changes, 1);
  QCOMPARE(list.drive(), driveB);

  // The user picks a drive whose medium has gone: the list stays put.
  list.setCurrentIndex(list.findData(unmounted));
  // The pick is undone: the selection goes back to B, shown by its label.
  QCOMPARE(changes, 1);
  QCOMPARE(list.drive(), driveB);
  QCOMPARE(list.currentText(), "B");

  list.setCurrentIndex(list.findData(driveA));  // as the user picks a drive
  QCOMPARE(changes, 2);
  QCOMPARE(list.drive(), driveA);
}

void PanesTest::driveList_realDrivesHoldTheWorkingFolder() {
  // The real drive lister here, not a scripted one.
  const QList<Drive> drives = Drives();
  QVERIFY(!drives.isEmpty());
  for (const Drive& drive : drives) {
    // Every designation is an existing folder, and pseudo file systems such as /proc and /sys are
    // not offered.
    QVERIFY2(QFileInfo(drive.designation).isDir(), qPrintable(drive.designation));
    QVERIFY2(!drive.designation.startsWith("/proc") && !drive.designation.startsWith("/sys"),
             qPrintable(drive.designation));
#ifdef Q_OS_WIN
    // A drive letter: designated by its root, shown as "C:" or "C: [name]".
    QVERIFY2(QRegularExpression("^[A-Z]:/$").match(drive.designation).hasMatch(), qPrintable(drive.designation));
    QVERIFY2(drive.label == drive.designation.left(2) || drive.label.startsWith(drive.designation.left(2) + " ["),
             qPrintable(drive.label));
#endif
  }
  DriveList list;
  // A new list starts on the drive that holds the working folder.
  QCOMPARE(list.drive(), DriveOf(QDir::currentPath()));
  QVERIFY(!list.drive().isEmpty());
}

void PanesTest::fullPath_joinsWithOneSeparator() {
#ifdef Q_OS_WIN
  // Shown and opened with backslashes; a drive root keeps its own, so two.
  QCOMPARE(FullPath("C:/games", "a.zs1"), "C:\\games\\a.zs1");
  QCOMPARE(FullPath("C:/", "a.zs1"), "C:\\\\a.zs1");
  QTemporaryDir tmp;
  const QString file = WriteFile(tmp.path(), "a.zs1", "state");
  // A path joined with backslashes from a real file's folder still opens through QFile.
  QFile joined(FullPath(QFileInfo(file).path(), "a.zs1"));
  QVERIFY(joined.open(QIODevice::ReadOnly));
  QCOMPARE(joined.readAll(), "state");
#else
  QCOMPARE(FullPath("/games", "a.zs1"), "/games/a.zs1");
  // The root's own "/" is kept and a separator is added, giving "//a.zs1".
  QCOMPARE(FullPath("/", "a.zs1"), "//a.zs1");
#endif
}

QTEST_MAIN(PanesTest)
#include "panes_test.moc"
