// The main window over a whole run: the options read at start-up and saved by
// the toggles, "Backup File 2" and "Restore File 2", the question asked when
// the window closes, and the Help menu's window. Every test drives the real
// widgets; message boxes are answered by a script.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "app/options_store.h"
#include "app/program_folder.h"
#include "fault_injection.h"
#include "help/help_texts.h"
#include "test_support.h"
#include "ui/help/form2.h"
#include "ui/main/file_list.h"
#include "ui/main/form1.h"
#include "ui/main/message_box.h"

using namespace vivedezov;
using namespace vivedezov::testing;

// Registers the answer list as a metatype so that it can be a QTest data column; the close test's
// "answers" column is built from it.
Q_DECLARE_METATYPE(QList<vivedezov::MessageAnswer>)

namespace {

// The files every test starts with, all in the folder both panes show.
const QByteArray kSourceBytes = QByteArray(256, 'S');                                // 256 bytes: last address FF
const QByteArray kTargetBytes = QByteArray("0123456789abcdef");                      // 16 bytes: last address F
const QByteArray kOtherBytes = QByteArray("other target file, never backed up ..");  // 37 bytes

// The close prompt exactly as compared. %1 receives the backed-up file's path with native
// separators, and the line breaks are CR LF.
const QString kExitPromptText =
    "There is an existing backup of \r\n\"%1\"\r\n\r\nWould you like to restore the backup of this file before "
    "exiting?\r\n\r\nPress cancel to avoid exiting the program.";
// The failure texts are compared character for character with what each box shows, spacing
// included.
const QString kBackupFailedText = "Failed to backup the file.  The file is probably being edited with another program.";
const QString kRestoreFailedText =
    "Failed to restore the file. The file is probably being edited with another program.";

// The help text builders return std::string; the widgets hold QString.
QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// How the help window shows a text: one line per CR LF.
QString AsShown(QString text) { return text.replace("\r\n", "\n"); }

// Empty when no help window exists, so a caption check fails instead of dereferencing null.
QString HelpCaption() { return Form2::instance() ? Form2::instance()->windowTitle() : QString(); }

// Reads the text box of the one help window, or gives an empty string when there is none.
QString HelpText() {
  if (!Form2::instance()) return {};
  return Find<QPlainTextEdit>(Form2::instance(), "HelpMessage")->toPlainText();
}

// Counts every top-level Form2 rather than asking instance(), so a second, unregistered help
// window would still be counted.
int HelpWindowCount() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) count += qobject_cast<Form2*>(widget) != nullptr ? 1 : 0;
  return count;
}

// The key=value lines of the store's INI file as written, read as plain text
// so that what the program wrote is seen exactly (lines end in CR LF on
// Windows).
QMap<QString, QString> StoredLines(const QString& iniPath) {
  // Lines without '=' are skipped, and so are lines whose '=' comes first; group headers such as
  // "[Settings]" therefore never enter the map. Keys from every group are merged, and a later
  // duplicate key replaces an earlier one. Comparing the result with a one-entry map therefore
  // proves the file holds exactly one key line.
  QMap<QString, QString> lines;
  for (QByteArray line : ReadFile(iniPath).split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) lines.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
  }
  return lines;
}

// Records, in order, the files opened in one folder while it is alive. A
// size label is rewritten right after its pane's file is opened and measured,
// so the order of the opens is the order of the relabelling.
class OpenedFiles {
 public:
  // The object owns an inotify descriptor, so copying it would close that descriptor twice.
  OpenedFiles(const OpenedFiles&) = delete;
  OpenedFiles& operator=(const OpenedFiles&) = delete;
#ifdef Q_OS_LINUX
  // IN_NONBLOCK makes read() return at once when no events are queued, so take() ends instead of
  // waiting. If the watch cannot be added, the descriptor is closed and set to -1, and works()
  // reports false.
  explicit OpenedFiles(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~OpenedFiles() {
    if (fd_ >= 0) close(fd_);
  }
  // Callers use this to decide whether the opening order can be checked on this platform.
  [[nodiscard]] bool works() const { return fd_ >= 0; }
  // The names opened since the last call; the folder itself is left out.
  QStringList take() {
    QStringList names;
    // The buffer is aligned for inotify_event because records are read in place through a cast.
    alignas(inotify_event) char buffer[4096];
    // Keeps reading until the non-blocking read returns 0 or -1, which drains every event queued
    // so far.
    for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (const char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // Events on the watched folder itself carry no name (len 0); only the entries opened
        // inside it are kept.
        if (event->len > 0) names << QFile::decodeName(event->name);
        // Each record is a fixed header followed by len bytes of padded name. For example, a
        // 16-byte name field moves the cursor by sizeof(inotify_event) + 16.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
#else
  // Without inotify the recorder watches nothing. works() is false, so the order check is skipped
  // and the labels are still checked.
  explicit OpenedFiles(const QString&) {}
  [[nodiscard]] bool works() const { return false; }
  QStringList take() { return {}; }
#endif
};

}  // namespace

class Form1LifetimeTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs init before each test function and each data row, and cleanup after them, so every
  // row gets a fresh folder, store and window.
  void init();
  void cleanup();

  // Each _data slot supplies the rows for the slot of the same name that follows it.
  void startUp_readsStoredOptions_data();
  void startUp_readsStoredOptions();

  void toggle_savesOnlyItsOwnKeyAndPersists_data();
  void toggle_savesOnlyItsOwnKeyAndPersists();
  void toggle_relabelsBothChosenFilesSourceFirst();
  void toggle_withChosenFileDeleted_clearsItsSizeAndCreatesNothing();
  void toggle_withUnwritableStore_stillFlipsAndRelabels();

  void backup_withoutTarget_doesNothing();
  void backupCopyRestore_putsTheTargetBack();
  void secondBackup_movesTheRestoreTarget();
  void restore_writesTheBackedUpFileNotTheSelection();
  void restore_withBackupCopyDeleted_reportsFailure();
  void failedBackup_keepsTheEarlierBackup_data();
  void failedBackup_keepsTheEarlierBackup();

  void close_withoutBackupInThisRun_closesWithoutAsking();
  void close_afterBackup_asksAboutTheBackedUpFile_data();
  void close_afterBackup_asksAboutTheBackedUpFile();
  void close_cancelled_asksAgainOnTheNextClose();

  void helpCommands_shareOneWindowAndUseTheOptionsOfTheMoment_data();
  void helpCommands_shareOneWindowAndUseTheOptionsOfTheMoment();
  void helpText_isNotRefreshedUntilAskedAgain();
  void helpWindow_afterOk_nextCommandBuildsAFreshOne();
  void mainWindow_keepsWorkingWhileHelpIsOpen();
  void closingMainWindow_endsTheRunWhileHelpIsOpen();

 private:
  // Looks up a named child of the current main window; startWindow replaces that window, so the
  // lookup always goes to the live one.
  template <class Widget>
  Widget* find(const char* name) {
    return Find<Widget>(window_.get(), name);
  }
  void startWindow();
  void chooseFile(const char* list, const QString& name);
  void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
  void backUp(const QString& targetName);
  // Paths of the files in the work folder, where both panes start.
  [[nodiscard]] QString inWork(const QString& name) const { return QDir(work_).filePath(name); }
  // The backup copy always sits at this fixed name in the program folder, whatever file was backed
  // up.
  [[nodiscard]] QString backupCopy() const { return QDir(programFolder_).filePath("BackupFile"); }

  // cleanup resets these in a fixed order rather than leaving it to member destruction: help
  // window first, then the main window, then the message-box script, the store and program folder
  // redirections, the drives, and last the temporary folder.
  std::unique_ptr<QTemporaryDir> tmp_;
  QString work_, programFolder_, storeFile_;
  std::unique_ptr<ScopedDrives> drives_;
  std::unique_ptr<ScriptedMessageBoxes> boxes_;
  std::unique_ptr<Form1> window_;
};

// One drive in a temporary folder; the program starts in its "work" folder,
// which holds a source and two target files. Each test has its own store
// file and program folder.
void Form1LifetimeTest::init() {
  // The drive, the work folder and the three files are made before ScopedDrives, which starts the
  // program in work_.
  tmp_ = std::make_unique<QTemporaryDir>();
  const QString drive = MakeFolder(tmp_->path(), "A");
  work_ = MakeFolder(drive, "work");
  WriteFile(work_, "source.bin", kSourceBytes);
  WriteFile(work_, "target.bin", kTargetBytes);
  WriteFile(work_, "other.bin", kOtherBytes);
  drives_ = std::make_unique<ScopedDrives>(QList<Drive>{{drive, "A"}}, work_);
  storeFile_ = tmp_->filePath("options.ini");
  programFolder_ = MakeFolder(tmp_->path(), "program");
  // The store and program folder are redirected before startWindow, so Form_Load reads this test's
  // store and backups land in this test's folder.
  SetOptionsStoreFileForTests(storeFile_);
  SetProgramFolderForTests(programFolder_);
  // The message-box script must exist before the window, so that any box shown from then on is
  // answered by the script.
  boxes_ = std::make_unique<ScriptedMessageBoxes>();
  startWindow();
}

// Everything is undone before the check, so a failing test leaves nothing
// behind for the next.
void Form1LifetimeTest::cleanup() {
  // The help window is not owned by window_, so it is deleted explicitly; this leaves no
  // Form2::instance() for the next test.
  delete Form2::instance();
  window_.reset();
  // The count is taken before boxes_ is destroyed. An answer left unused means fewer boxes
  // appeared than the test scripted.
  const qsizetype unusedAnswers = boxes_->unusedAnswers();
  boxes_.reset();
  SetOptionsStoreFileForTests(QString());
  SetProgramFolderForTests(QString());
  drives_.reset();
  tmp_.reset();
  QCOMPARE(unusedAnswers, 0);
}

// A new run: a fresh window that reads the store in Form_Load.
void Form1LifetimeTest::startWindow() {
  // The old window is destroyed before the new one is built, so two windows never share the store
  // or the backup state within one test.
  window_.reset();
  window_ = std::make_unique<Form1>();
  // Form_Load is called by hand, because construction alone does not read the stored options.
  window_->Form_Load();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// The selection is checked right after the click, so a missing row or a wrong pick fails here
// rather than in a later step.
void Form1LifetimeTest::chooseFile(const char* list, const QString& name) {
  auto* files = find<FileList>(list);
  ClickRow(*files, RowWithText(*files, name));
  QCOMPARE(files->fileName(), name);
}

// This helper runs a backup through the GUI and checks the result. It asserts that Restore becomes
// enabled and that the backup copy matches the target byte for byte at that moment.
void Form1LifetimeTest::backUp(const QString& targetName) {
  chooseFile("File2", targetName);
  click("cmdBackupFile");
  QVERIFY(find<QPushButton>("cmdRestoreFile")->isEnabled());
  QCOMPARE(ReadFile(backupCopy()), ReadFile(inWork(targetName)));
}

// ---------------------------------------------------------------- start-up

void Form1LifetimeTest::startUp_readsStoredOptions_data() {
  QTest::addColumn<QByteArray>("ini");  // empty: no store file at all
  QTest::addColumn<bool>("useHex");
  QTest::addColumn<bool>("startAtZero");
  // An empty ini means no store file is written at all; both options then start on.
  QTest::newRow("first run, nothing stored") << QByteArray() << true << true;
  QTest::newRow("False under UseHex only") << QByteArray("[Settings]\nUseHex=False\n") << false << true;
  QTest::newRow("False under StartAtZero only") << QByteArray("[Settings]\nStartAtZero=False\n") << true << false;
  // "false" in any case and "0" read as off; the TRUE, -1, 1, junk and empty rows below all read
  // as on.
  QTest::newRow("false and 0 read as off") << QByteArray("[Settings]\nUseHex=false\nStartAtZero=0\n") << false << false;
  QTest::newRow("TRUE and -1 read as on") << QByteArray("[Settings]\nUseHex=TRUE\nStartAtZero=-1\n") << true << true;
  QTest::newRow("1 reads as on") << QByteArray("[Settings]\nUseHex=1\nStartAtZero=False\n") << true << false;
  QTest::newRow("junk and empty read as on") << QByteArray("[Settings]\nUseHex=junk\nStartAtZero=\n") << true << true;
  // Keys under any group other than [Settings] have no effect.
  QTest::newRow("another group is not ours")
      << QByteArray("[Other]\nUseHex=False\nStartAtZero=False\n") << true << true;
}

void Form1LifetimeTest::startUp_readsStoredOptions() {
  QFETCH(QByteArray, ini);
  QFETCH(bool, useHex);
  QFETCH(bool, startAtZero);
  // This writes the same path storeFile_ names, and startWindow then replaces init's window so the
  // new file is read.
  if (!ini.isEmpty()) WriteFile(tmp_->path(), "options.ini", ini);

  startWindow();
  QCOMPARE(find<QAction>("mnuUseHex")->isChecked(), useHex);
  QCOMPARE(find<QAction>("mnuStartAtZero")->isChecked(), startAtZero);
  // In a fresh run nothing has been backed up, so Restore starts disabled and the status reads
  // "Waiting".
  QVERIFY(!find<QPushButton>("cmdRestoreFile")->isEnabled());
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");

  // Reading the store never writes it, not even when the run ends.
  QVERIFY(window_->close());
  // With no file at the start, none may appear. With a file, its bytes must be unchanged, case and
  // line endings included.
  if (ini.isEmpty()) {
    QVERIFY(!QFile::exists(storeFile_));
  } else {
    QCOMPARE(ReadFile(storeFile_), ini);
  }
}

// ---------------------------------------------------------------- toggles

void Form1LifetimeTest::toggle_savesOnlyItsOwnKeyAndPersists_data() {
  QTest::addColumn<QString>("item");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("otherItem");
  QTest::addColumn<QByteArray>("ini");
  // Rows starting from defaults (on) go False then True; rows starting stored off go True then
  // False.
  QTest::addColumn<QStringList>("written");  // the key's value after each toggle
  const auto row = [](const char* name, const char* item, const char* key, const char* otherItem, const char* ini,
                      const QStringList& written) {
    QTest::newRow(name) << QString(item) << QString(key) << QString(otherItem) << QByteArray(ini) << written;
  };
  row("Use Hex from the first run", "mnuUseHex", "UseHex", "mnuStartAtZero", "", {"False", "True"});
  row("First Address 0 from the first run", "mnuStartAtZero", "StartAtZero", "mnuUseHex", "", {"False", "True"});
  row("Use Hex stored off", "mnuUseHex", "UseHex", "mnuStartAtZero", "[Settings]\nUseHex=False\n", {"True", "False"});
  row("First Address 0 stored 0", "mnuStartAtZero", "StartAtZero", "mnuUseHex", "[Settings]\nStartAtZero=0\n",
      {"True", "False"});
}

void Form1LifetimeTest::toggle_savesOnlyItsOwnKeyAndPersists() {
  QFETCH(QString, item);
  QFETCH(QString, key);
  QFETCH(QString, otherItem);
  QFETCH(QByteArray, ini);
  QFETCH(QStringList, written);
  if (!ini.isEmpty()) WriteFile(tmp_->path(), "options.ini", ini);
  startWindow();
  // The other item's state is recorded once, to prove that neither the toggles nor the save touch
  // it.
  const bool otherChecked = find<QAction>(qPrintable(otherItem))->isChecked();

  for (const QString& value : written) {
    find<QAction>(qPrintable(item))->trigger();
    QCOMPARE(find<QAction>(qPrintable(item))->isChecked(), value == "True");
    // After each trigger the file must hold only this key, with the new value. The other option's
    // key is never written, even when it was stored before.
    QCOMPARE(StoredLines(storeFile_), (QMap<QString, QString>{{key, value}}));
  }
  QCOMPARE(find<QAction>(qPrintable(otherItem))->isChecked(), otherChecked);

  // The next run starts with the last state saved.
  find<QAction>(qPrintable(item))->trigger();
  QVERIFY(window_->close());
  startWindow();
  // The loop leaves the item back at its start, and the extra trigger flips it once more, which is
  // written.first(). For example, a row starting at defaults goes False, True, then False, and the
  // next run reads False.
  QCOMPARE(find<QAction>(qPrintable(item))->isChecked(), written.first() == "True");
  QCOMPARE(find<QAction>(qPrintable(otherItem))->isChecked(), otherChecked);
}

void Form1LifetimeTest::toggle_relabelsBothChosenFilesSourceFirst() {
  chooseFile("File1", "source.bin");
  chooseFile("File2", "target.bin");
  // The addresses are typed first so the test can show that toggles leave typed text alone.
  find<QLineEdit>("txtStartAddress")->setText("10");
  find<QLineEdit>("txtEndAddress")->setText("1F");
  // With defaults (hex, first address 0), 256 bytes end at FF and 16 bytes end at F.
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "FF");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "F");

  struct Step {
    const char* item;
    const char* sourceLast;
    const char* targetLast;
  };
  // 256 and 16 bytes under each mode the toggles pass through.
  const Step steps[] = {{"mnuUseHex", "255", "15"},
                        {"mnuStartAtZero", "256", "16"},
                        {"mnuUseHex", "100", "10"},
                        {"mnuStartAtZero", "FF", "F"}};
  for (const Step& step : steps) {
    const QString trace = QString("%1 to %2").arg(step.item, step.sourceLast);
    // A new recorder for each step means only the opens caused by this one trigger are seen.
    OpenedFiles opened(work_);
    find<QAction>(step.item)->trigger();
    QVERIFY2(find<QLabel>("lblLOF1")->text() == step.sourceLast, qPrintable(trace));
    QVERIFY2(find<QLabel>("lblLOF2")->text() == step.targetLast, qPrintable(trace));
    if (opened.works()) {
      const QStringList order = opened.take();
      // Source is opened before target. Each label is rewritten after its own file is opened, so
      // this also fixes the relabelling order.
      QVERIFY2(order == (QStringList{"source.bin", "target.bin"}), qPrintable(trace + ": " + order.join(", ")));
    }
    // Typed addresses stay as typed and read differently under the new mode.
    QCOMPARE(find<QLineEdit>("txtStartAddress")->text(), "10");
    QCOMPARE(find<QLineEdit>("txtEndAddress")->text(), "1F");
    QCOMPARE(find<QLabel>("lblFile1")->text(), "source.bin");
    QCOMPARE(find<QLabel>("lblFile2")->text(), "target.bin");
    QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");
  }
  // The skip comes last, so every label check still runs on platforms without inotify and is
  // reported as skipped only for the order.
  if (!OpenedFiles(work_).works()) QSKIP("labels checked; the order the files are opened in needs inotify (Linux)");
}

void Form1LifetimeTest::toggle_withChosenFileDeleted_clearsItsSizeAndCreatesNothing() {
  chooseFile("File1", "source.bin");
  chooseFile("File2", "target.bin");
  // The source disappears after it was chosen, so the relabelling must cope with a selected file
  // that is missing.
  QVERIFY(QFile::remove(inWork("source.bin")));

  find<QAction>("mnuUseHex")->trigger();
  QVERIFY(!find<QAction>("mnuUseHex")->isChecked());
  QCOMPARE(StoredLines(storeFile_).value("UseHex"), "False");
  // A missing file gets an empty size label; the target still relabels, and 16 bytes in decimal
  // from 0 end at 15.
  QCOMPARE(find<QLabel>("lblLOF1")->text(), "");
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "15");
  // Relabelling only opens files to measure them and must not create a missing one.
  QVERIFY(!QFile::exists(inWork("source.bin")));

  // The window is still in working order.
  find<QAction>("mnuUseHex")->trigger();
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "F");
}

void Form1LifetimeTest::toggle_withUnwritableStore_stillFlipsAndRelabels() {
  // The store path is put under a regular file, so the store can never be created there.
  const QString regularFile = WriteFile(tmp_->path(), "not-a-folder", "x");
  SetOptionsStoreFileForTests(regularFile + "/options.ini");
  chooseFile("File2", "target.bin");

  for (const char* item : {"mnuUseHex", "mnuStartAtZero"}) {
    find<QAction>(item)->trigger();
    // Both options still flip even though neither can be saved.
    QVERIFY2(!find<QAction>(item)->isChecked(), item);
  }
  // With both off (decimal, first address 1), 16 bytes end at 16.
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "16");
  // The regular file in the path stays untouched, and no error box or crash takes the window down.
  QCOMPARE(ReadFile(regularFile), "x");
  QVERIFY(window_->isVisible());
}

// ---------------------------------------------------------------- backup and restore

void Form1LifetimeTest::backup_withoutTarget_doesNothing() {
  // Only File 1 is chosen, so Backup has no target and must do nothing.
  chooseFile("File1", "source.bin");
  click("cmdBackupFile");
  QVERIFY(!find<QPushButton>("cmdRestoreFile")->isEnabled());
  QVERIFY(!QFile::exists(backupCopy()));
  // No box is shown either; a missing target is not reported as a failed backup.
  QVERIFY(boxes_->shown().isEmpty());
  // Restore File 2 is disabled, so a click does nothing either.
  click("cmdRestoreFile");
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");
}

void Form1LifetimeTest::backupCopyRestore_putsTheTargetBack() {
  chooseFile("File1", "source.bin");
  backUp("target.bin");
  // A backup leaves the status label unchanged, while a restore sets it to "Done".
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");  // a backup leaves the status alone

  // Hex from first address 0: start 2, end 5.
  QTest::keyClicks(find<QLineEdit>("txtStartAddress"), "2");
  QTest::keyClicks(find<QLineEdit>("txtEndAddress"), "5");
  // Two rounds show that a restore keeps the backup copy and Restore stays enabled, so the same
  // backup can be restored again after a second copy.
  for (int round = 1; round <= 2; ++round) {
    click("cmdCopyData");
    // Bytes 2 through 5 of the target, which were '2' to '5', become four 'S' bytes from the
    // source; the rest is unchanged.
    QCOMPARE(ReadFile(inWork("target.bin")), QByteArray("01SSSS6789abcdef"));
    click("cmdRestoreFile");
    QCOMPARE(ReadFile(inWork("target.bin")), kTargetBytes);
    QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
    QVERIFY(find<QPushButton>("cmdRestoreFile")->isEnabled());
  }
  QCOMPARE(ReadFile(backupCopy()), kTargetBytes);
  QVERIFY(boxes_->shown().isEmpty());
}

void Form1LifetimeTest::secondBackup_movesTheRestoreTarget() {
  // The second backup replaces the first: the single backup copy and the restore target both move
  // to other.bin.
  backUp("target.bin");
  backUp("other.bin");
  WriteFile(work_, "target.bin", "changed target");
  WriteFile(work_, "other.bin", "changed other");

  click("cmdRestoreFile");
  QCOMPARE(ReadFile(inWork("other.bin")), kOtherBytes);
  // target.bin is no longer the restore target, so its change survives.
  QCOMPARE(ReadFile(inWork("target.bin")), QByteArray("changed target"));
}

void Form1LifetimeTest::restore_writesTheBackedUpFileNotTheSelection() {
  backUp("target.bin");
  // The selection moves after the backup; restore must still write to the file that was backed up.
  chooseFile("File2", "other.bin");
  WriteFile(work_, "target.bin", "changed target");

  click("cmdRestoreFile");
  QCOMPARE(ReadFile(inWork("target.bin")), kTargetBytes);
  QCOMPARE(ReadFile(inWork("other.bin")), kOtherBytes);
  QCOMPARE(find<QLabel>("lblFile2")->text(), "other.bin");
  // 37 bytes in hex from first address 0 end at 0x24, which is 36, and the selection and its
  // labels stay on other.bin.
  QCOMPARE(find<QLabel>("lblLOF2")->text(), "24");  // 37 bytes: last address 24
  QCOMPARE(find<FileList>("File2")->fileName(), "other.bin");
}

void Form1LifetimeTest::restore_withBackupCopyDeleted_reportsFailure() {
  backUp("target.bin");
  WriteFile(work_, "target.bin", "changed target");
  // Without the backup copy the restore has nothing to read from and must fail.
  QVERIFY(QFile::remove(backupCopy()));

  // Answers the box itself, noting the status the user sees behind it.
  QString statusDuringBox;
  // While this scripted object lives, the callback runs as each box is shown. Here it records the
  // status label at that moment, without queueing an answer on boxes_.
  ScriptedMessageBoxes boxes(
      [&](const ScriptedMessageBoxes::Shown&) { statusDuringBox = find<QLabel>("lblStatus")->text(); });
  click("cmdRestoreFile");
  QCOMPARE(boxes.shown().size(), 1);
  QCOMPARE(boxes.shown()[0].title, "Restore Failed");
  QCOMPARE(boxes.shown()[0].text, kRestoreFailedText);
  QCOMPARE(boxes.shown()[0].buttons, MessageButtons::Ok);
  // The status already reads "Failed" while the box is up, so it is set before the box is shown.
  QCOMPARE(statusDuringBox, "Failed");
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Failed");
  // A failed restore keeps Restore enabled and leaves the target's current bytes as they were.
  QVERIFY(find<QPushButton>("cmdRestoreFile")->isEnabled());
  QCOMPARE(ReadFile(inWork("target.bin")), QByteArray("changed target"));
}

void Form1LifetimeTest::failedBackup_keepsTheEarlierBackup_data() {
  QTest::addColumn<bool>("earlierBackup");
  // A non-empty value names what ImmutableGuard locks. An empty value instead deletes the newly
  // chosen target before the backup.
  QTest::addColumn<QString>("immutable");  // "program folder", "backup copy", or "" when the chosen target is deleted
  QTest::newRow("program folder cannot be written") << true << "program folder";
  QTest::newRow("backup copy cannot be replaced") << true << "backup copy";
  QTest::newRow("chosen target deleted") << true << "";
  QTest::newRow("chosen target deleted, no earlier backup") << false << "";
}

void Form1LifetimeTest::failedBackup_keepsTheEarlierBackup() {
  QFETCH(bool, earlierBackup);
  QFETCH(QString, immutable);
  // When the program folder is locked, no new file can be written there. When the backup copy is
  // locked, the existing copy cannot be replaced.
  const bool immutableProgramFolder = immutable == "program folder";
  if (earlierBackup) backUp("target.bin");
  chooseFile("File2", "other.bin");
  // Deleting other.bin after choosing it makes the backup's read fail.
  if (immutable.isEmpty()) QVERIFY(QFile::remove(inWork("other.bin")));

  {
    // The guard lives only inside this block, so the lock is lifted before the checks and the
    // restore below.
    std::unique_ptr<ImmutableGuard> locked;
    if (!immutable.isEmpty()) {
      locked = std::make_unique<ImmutableGuard>(immutableProgramFolder ? programFolder_ : backupCopy());
      // If the platform or process cannot lock files, that row is reported as skipped instead of
      // passing without a lock.
      if (!locked->active()) QSKIP(qPrintable("cannot make the " + immutable + " immutable here"));
    }
    // The Ok answer is queued before the click, because the failure box must be answered while the
    // click is still running.
    boxes_->answer(MessageAnswer::Ok);
    click("cmdBackupFile");
  }
  QCOMPARE(boxes_->shown().size(), 1);
  QCOMPARE(boxes_->shown()[0].title, "Backup Failed");
  QCOMPARE(boxes_->shown()[0].text, kBackupFailedText);
  QCOMPARE(boxes_->shown()[0].buttons, MessageButtons::Ok);
  // Unlike a failed restore, a failed backup leaves the status label at "Waiting".
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");
  QCOMPARE(find<QPushButton>("cmdRestoreFile")->isEnabled(), earlierBackup);
  // other.bin is either gone (the deleted rows) or byte-for-byte unchanged; a failed backup never
  // writes to the file it read.
  QVERIFY(!QFile::exists(inWork("other.bin")) || ReadFile(inWork("other.bin")) == kOtherBytes);
  if (!earlierBackup) {
    QVERIFY(!QFile::exists(backupCopy()));
    return;
  }

  // The earlier backup is whole and still goes back to the earlier file.
  QCOMPARE(ReadFile(backupCopy()), kTargetBytes);
  WriteFile(work_, "target.bin", "changed target");
  click("cmdRestoreFile");
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
  QCOMPARE(ReadFile(inWork("target.bin")), kTargetBytes);
  // Only the locked rows still have other.bin to check.
  if (!immutable.isEmpty()) QCOMPARE(ReadFile(inWork("other.bin")), kOtherBytes);
}

// ---------------------------------------------------------------- closing the window

void Form1LifetimeTest::close_withoutBackupInThisRun_closesWithoutAsking() {
  // A backup copy left by an earlier run is not offered.
  WriteFile(programFolder_, "BackupFile", "from an earlier run");
  chooseFile("File2", "target.bin");
  // Only a backup made in this run triggers the question, so the close succeeds at once.
  QVERIFY(window_->close());
  QVERIFY(!window_->isVisible());
  QVERIFY(boxes_->shown().isEmpty());
  // The leftover backup copy was not written back to the target.
  QCOMPARE(ReadFile(inWork("target.bin")), kTargetBytes);
}

void Form1LifetimeTest::close_afterBackup_asksAboutTheBackedUpFile_data() {
  using Answers = QList<MessageAnswer>;
  QTest::addColumn<bool>("deleteBackupCopy");
  QTest::addColumn<Answers>("answers");
  QTest::addColumn<QStringList>("titles");
  QTest::addColumn<bool>("closed");
  QTest::addColumn<bool>("restored");
  // The close prompt's title, which also marks the prompts in the shown-box list.
  const QString prompt = "Restore existing backup?";
  QTest::newRow("Yes restores, then closes")
      << false << Answers{MessageAnswer::Yes} << QStringList{prompt} << true << true;
  QTest::newRow("No closes and leaves the file")
      << false << Answers{MessageAnswer::No} << QStringList{prompt} << true << false;
  QTest::newRow("Cancel keeps the window open")
      << false << Answers{MessageAnswer::Cancel} << QStringList{prompt} << false << false;
  // Deleting the backup copy makes Yes fail. The failure box is answered Ok, and the same question
  // is then asked again.
  QTest::newRow("Yes fails, asks again, No closes")
      << true << Answers{MessageAnswer::Yes, MessageAnswer::Ok, MessageAnswer::No}
      << QStringList{prompt, "Restore Failed", prompt} << true << false;
  QTest::newRow("Yes fails, asks again, Cancel stays")
      << true << Answers{MessageAnswer::Yes, MessageAnswer::Ok, MessageAnswer::Cancel}
      << QStringList{prompt, "Restore Failed", prompt} << false << false;
}

void Form1LifetimeTest::close_afterBackup_asksAboutTheBackedUpFile() {
  QFETCH(bool, deleteBackupCopy);
  QFETCH(QList<MessageAnswer>, answers);
  QFETCH(QStringList, titles);
  QFETCH(bool, closed);
  QFETCH(bool, restored);
  backUp("target.bin");
  chooseFile("File2", "other.bin");  // the prompt still names the backed-up file
  WriteFile(work_, "target.bin", "changed target");
  if (deleteBackupCopy) QVERIFY(QFile::remove(backupCopy()));
  // All answers are queued before close(), because each box must be answered while close() is
  // still running.
  for (const MessageAnswer answer : answers) boxes_->answer(answer);

  // close() returns false when the question is cancelled, and the window then stays visible.
  QCOMPARE(window_->close(), closed);
  QCOMPARE(window_->isVisible(), !closed);
  QStringList shownTitles;
  for (const auto& shown : boxes_->shown()) {
    shownTitles << shown.title;
    // Only the prompts are checked for text and buttons; the failure box is identified by its
    // title alone.
    if (shown.title != "Restore existing backup?") continue;
    // The prompt names the backed-up target with native separators, not the current File 2
    // selection.
    QCOMPARE(shown.text, kExitPromptText.arg(QDir::toNativeSeparators(inWork("target.bin"))));
    QCOMPARE(shown.buttons, MessageButtons::YesNoCancel);
  }
  QCOMPARE(shownTitles, titles);
  // A failed restore during closing leaves the status at "Failed", just as a failed restore from
  // the button does.
  if (titles.contains("Restore Failed")) QCOMPARE(find<QLabel>("lblStatus")->text(), "Failed");
  QCOMPARE(ReadFile(inWork("target.bin")), restored ? kTargetBytes : QByteArray("changed target"));
  QCOMPARE(ReadFile(inWork("other.bin")), kOtherBytes);
  QCOMPARE(QFile::exists(backupCopy()), !deleteBackupCopy);  // never deleted by the program
  // Restore stays enabled in every row, even after a successful restore or a close.
  QCOMPARE(find<QPushButton>("cmdRestoreFile")->isEnabled(), true);
}

void Form1LifetimeTest::close_cancelled_asksAgainOnTheNextClose() {
  chooseFile("File1", "source.bin");
  backUp("target.bin");
  // An option is toggled before the close, so the test can show a cancelled close keeps even that
  // change.
  find<QAction>("mnuUseHex")->trigger();
  boxes_->answer(MessageAnswer::Cancel);
  QVERIFY(!window_->close());

  // Everything is as it was before the close.
  QVERIFY(window_->isVisible());
  QVERIFY(find<QPushButton>("cmdRestoreFile")->isEnabled());
  QCOMPARE(find<FileList>("File1")->fileName(), "source.bin");
  QCOMPARE(find<FileList>("File2")->fileName(), "target.bin");
  QVERIFY(!find<QAction>("mnuUseHex")->isChecked());
  QVERIFY(find<QAction>("mnuStartAtZero")->isChecked());
  // A cancelled close restores nothing, so the status stays "Waiting".
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Waiting");

  boxes_->answer(MessageAnswer::No);
  QVERIFY(window_->close());
  // The second close asks again; a cancel does not mark the question as answered.
  QCOMPARE(boxes_->shown().size(), 2);
  QCOMPARE(boxes_->shown()[1].title, "Restore existing backup?");
}

// ---------------------------------------------------------------- Help menu

void Form1LifetimeTest::helpCommands_shareOneWindowAndUseTheOptionsOfTheMoment_data() {
  QTest::addColumn<bool>("useHex");
  QTest::addColumn<bool>("startAtZero");
  // Every combination of the two options, each checked against the help texts built for it.
  QTest::newRow("hex, first 0") << true << true;
  QTest::newRow("hex, first 1") << true << false;
  QTest::newRow("decimal, first 0") << false << true;
  QTest::newRow("decimal, first 1") << false << false;
}

void Form1LifetimeTest::helpCommands_shareOneWindowAndUseTheOptionsOfTheMoment() {
  QFETCH(bool, useHex);
  QFETCH(bool, startAtZero);
  // Both options start on, so only the ones that must be off are triggered.
  if (!useHex) find<QAction>("mnuUseHex")->trigger();
  if (!startAtZero) find<QAction>("mnuStartAtZero")->trigger();

  struct Command {
    const char* item;
    const char* caption;
    QString text;
  };
  // Formulas appears again after About, to show that returning to an earlier command reuses the
  // same window.
  const Command commands[] = {
      {"mnuInstructions", "Instructions", FromStd(BuildInstructionsText(useHex))},
      {"mnuFormulas", "Conversion Formulas", FromStd(BuildFormulasText(useHex, startAtZero))},
      {"mnuAbout", "About", FromStd(BuildAboutText())},
      {"mnuFormulas", "Conversion Formulas", FromStd(BuildFormulasText(useHex, startAtZero))},
  };
  // The QPointer becomes null if the window it points to is destroyed; each step compares against
  // it to prove one window is reused.
  QPointer<Form2> first;
  for (const Command& command : commands) {
    find<QAction>(command.item)->trigger();
    QVERIFY2(Form2::instance() != nullptr, command.item);
    if (!first) first = Form2::instance();
    QCOMPARE(Form2::instance(), first.data());
    QCOMPARE(HelpWindowCount(), 1);
    QVERIFY(Form2::instance()->isVisible());
    // A modeless window lets the main window keep working, as a later test shows.
    QVERIFY(!Form2::instance()->isModal());
    QCOMPARE(HelpCaption(), command.caption);
    // The expected text is built from the options of the moment, with CR LF turned into the
    // newlines shown.
    QCOMPARE(HelpText(), AsShown(command.text));
  }
}

void Form1LifetimeTest::helpText_isNotRefreshedUntilAskedAgain() {
  find<QAction>("mnuFormulas")->trigger();
  const QString hexText = AsShown(FromStd(BuildFormulasText(true, true)));
  QCOMPARE(HelpText(), hexText);

  // Changing an option does not rebuild the open help text.
  find<QAction>("mnuUseHex")->trigger();
  QCOMPARE(HelpText(), hexText);
  find<QAction>("mnuFormulas")->trigger();
  const QString decimalText = AsShown(FromStd(BuildFormulasText(false, true)));
  // The two texts must differ, or the comparisons above would prove nothing.
  QVERIFY(decimalText != hexText);
  QCOMPARE(HelpText(), decimalText);
}

void Form1LifetimeTest::helpWindow_afterOk_nextCommandBuildsAFreshOne() {
  find<QAction>("mnuFormulas")->trigger();
  QPointer<Form2> closed = Form2::instance();
  QVERIFY(closed);
  // OK is clicked on the window itself. The QPointer is used to see that the window is destroyed,
  // not just hidden.
  QTest::mouseClick(Find<QPushButton>(closed.data(), "cmdOK"), Qt::LeftButton);
  // The window may be destroyed later from the event loop, so the check retries until the pointer
  // is null.
  QTRY_VERIFY(!closed);
  QVERIFY(!Form2::instance());
  QCOMPARE(HelpWindowCount(), 0);

  // A new command after OK builds a fresh window, which becomes the new instance and is the only
  // help window.
  find<QAction>("mnuAbout")->trigger();
  QVERIFY(Form2::instance() && Form2::instance()->isVisible());
  QCOMPARE(HelpCaption(), "About");
  QCOMPARE(HelpText(), AsShown(FromStd(BuildAboutText())));
  QCOMPARE(HelpWindowCount(), 1);
}

void Form1LifetimeTest::mainWindow_keepsWorkingWhileHelpIsOpen() {
  find<QAction>("mnuInstructions")->trigger();
  QVERIFY(QTest::qWaitForWindowActive(Form2::instance()));
  // No modal widget is active, so input can reach the main window while help has focus.
  QVERIFY(QApplication::activeModalWidget() == nullptr);

  chooseFile("File1", "source.bin");
  chooseFile("File2", "target.bin");
  // Hex from first address 0: addresses 0xA and 0xB, which are bytes 10 and 11 of the target.
  QTest::keyClicks(find<QLineEdit>("txtStartAddress"), "A");
  QTest::keyClicks(find<QLineEdit>("txtEndAddress"), "B");
  QCOMPARE(find<QLineEdit>("txtStartAddress")->text(), "A");
  click("cmdCopyData");
  // The target's 'a' and 'b' at bytes 10 and 11 become 'S' from the source.
  QCOMPARE(ReadFile(inWork("target.bin")), QByteArray("0123456789SScdef"));
  QCOMPARE(find<QLabel>("lblStatus")->text(), "Done");
  // A backup with help open succeeds without a box, and Restore becomes enabled.
  click("cmdBackupFile");
  QVERIFY(find<QPushButton>("cmdRestoreFile")->isEnabled());

  // The help window stayed as it was.
  QVERIFY(Form2::instance() && Form2::instance()->isVisible());
  QCOMPARE(HelpCaption(), "Instructions");
}

// The run ends when the main window closes; the open help window does not
// keep the program alive.
void Form1LifetimeTest::closingMainWindow_endsTheRunWhileHelpIsOpen() {
  find<QAction>("mnuFormulas")->trigger();
  QVERIFY(Form2::instance() && Form2::instance()->isVisible());
  // Exit code used by the fallback timer, so a run that never ends is told apart from one that
  // ends through the close.
  constexpr int kStillRunning = 1;
  // The close is queued to run once exec() has started the event loop, so the loop's ending can be
  // observed.
  QTimer::singleShot(0, window_.get(), [this] { window_->close(); });
  QTimer stillRunning;  // stops the loop if the run does not end; gone with the test
  stillRunning.setSingleShot(true);
  connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
  // After five seconds the timer forces the loop to end with code 1, so the test fails instead of
  // hanging.
  stillRunning.start(5000);
  // A result of 0 means the loop ended through the window closing, not through the fallback's code
  // 1.
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!window_->isVisible());
}

// QTEST_MAIN builds the application object and runs every private slot, with each _data row run in
// turn.
QTEST_MAIN(Form1LifetimeTest)
#include "form1_lifetime_test.moc"
