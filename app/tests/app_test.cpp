// Start-up, the stored options and the exit loop. Runs with its own
// XDG_CONFIG_HOME, so the native store used here is a throw-away file; on
// Windows with a registry key of its own run instead of the user's.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/exit_prompt.h"
#include "app/options_store.h"
#include "app/program_folder.h"
#include "fault_injection.h"
#ifdef Q_OS_WIN
#include "isolated_native_store.h"
#endif

namespace vivedezov {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// How QSettings ends the lines of an INI file it writes.
#ifdef Q_OS_WIN
constexpr char kIniLineEnd[] = "\r\n";
#else
constexpr char kIniLineEnd[] = "\n";
#endif

}  // namespace

class AppTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir temp_;
  QString iniPath_;
  int storeCount_ = 0;

#ifdef Q_OS_WIN
  // The registry key of this run that stands in for the user's own holds a
  // value. (Qt makes the key itself, empty, when it first reads it.)
  static bool NativeStoreWritten() {
    return !QSettings(testing::IsolatedNativeStoreKey(), QSettings::NativeFormat).allKeys().isEmpty();
  }
  static void RemoveNativeStore() { QSettings(testing::IsolatedNativeStoreKey(), QSettings::NativeFormat).clear(); }
#else
  // Where the native store of this isolated run keeps its file.
  static QString NativeStoreFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Vivedezov/Vivedezov.conf";
  }
  static bool NativeStoreWritten() { return QFile::exists(NativeStoreFile()); }
  static void RemoveNativeStore() { QFile::remove(NativeStoreFile()); }
#endif

 private slots:
  void init() {
    QVERIFY(temp_.isValid());
    // A new file for every test and data row: QSettings caches a file's
    // contents per path within the process.
    iniPath_ = temp_.filePath(QString("options-%1.ini").arg(++storeCount_));
    SetOptionsStoreFileForTests(QString());
    SetProgramFolderForTests(QString());
  }
  void cleanup() {
    SetOptionsStoreFileForTests(QString());
    SetProgramFolderForTests(QString());
  }

  void programFolderOf_appendsOneSeparator() {
    QCOMPARE(ProgramFolderOf("/opt/vivedezov"), QDir::toNativeSeparators("/opt/vivedezov/"));
    // A root keeps its own separator and gets one more.
    QCOMPARE(ProgramFolderOf("/"), QDir::toNativeSeparators("//"));
  }

  void findProgramFolder_isTheExecutablesFolderUnlessATestSetsOne() {
    QCOMPARE(FindProgramFolder(), ProgramFolderOf(QCoreApplication::applicationDirPath()));
    SetProgramFolderForTests(temp_.path());
    QCOMPARE(FindProgramFolder(), ProgramFolderOf(temp_.path()));
  }

  // The program's folder holds the backup copy while a file can be created
  // there and it is not the folder programs are installed in; otherwise the
  // per-user folder. The install folder is matched through links too
  // (/bin and /usr/bin are one folder on many systems).
  void chooseBackupFolder_data() {
    QTest::addColumn<QString>("installedAs");  // how the install folder relates to the program's
    QTest::addColumn<bool>("immutable");
    QTest::addColumn<bool>("keepsProgramFolder");
    QTest::newRow("unpacked copy, writable") << "elsewhere" << false << true;
    QTest::newRow("unpacked copy, read-only") << "elsewhere" << true << false;
    QTest::newRow("installed, writable (run as root)") << "same" << false << false;
    QTest::newRow("installed, reached through a link") << "link" << false << false;
    QTest::newRow("installed, named with a trailing separator") << "same/" << false << false;
#ifdef Q_OS_WIN
    QTest::newRow("installed, named in other letter case") << "case" << false << false;
#endif
  }
  void chooseBackupFolder() {
    QFETCH(QString, installedAs);
    QFETCH(bool, immutable);
    QFETCH(bool, keepsProgramFolder);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath("usr/bin") && QDir(root.path()).mkpath("opt/vivedezov"));
    const QString installDir = root.filePath("usr/bin");
    QString programDir = installDir;
    if (installedAs == "elsewhere") programDir = root.filePath("opt/vivedezov");
    if (installedAs == "link") {
      programDir = root.filePath("bin");
      if (!testing::MakeSymbolicLink(installDir, programDir)) QSKIP("no symbolic link can be made here");
    }
    QString installedName = installDir;
    if (installedAs == "same/") installedName += "/";
    if (installedAs == "case") installedName = installDir.toUpper();
    const QString installFolder = ProgramFolderOf(installedName);
    const QString programFolder = ProgramFolderOf(programDir);
    const QString fallbackFolder = ProgramFolderOf(root.filePath("data/Vivedezov"));

    testing::ImmutableGuard readOnly(immutable ? programDir : QString());
    if (immutable && !readOnly.active()) QSKIP("cannot make a folder immutable here");
    const QString chosen = ChooseBackupFolder(programFolder, installFolder, fallbackFolder);
    QCOMPARE(chosen, keepsProgramFolder ? programFolder : fallbackFolder);
    QCOMPARE(QDir(fallbackFolder).exists(), !keepsProgramFolder);  // made only when chosen
    QCOMPARE(QDir(programDir).entryList(QDir::Files), QStringList());  // no probe left, none made when installed
  }

  // The running program's folder, the compiled-in install folder and the
  // per-user data folder named after the settings store's pair.
  void findBackupFolder_installedOrUnwritableUsesPerUserDataFolder() {
    NameApplicationAfterSettingsStore();
#ifdef Q_OS_WIN
    // Nothing moves the user's application data folder here: Qt's test mode
    // puts the data folder into a "qttest" folder beside it, removed afterwards.
    QStandardPaths::setTestModeEnabled(true);
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const auto removeTestFolder = qScopeGuard([&] {
      QDir(dataFolder.section("/qttest/", 0, 0) + "/qttest").removeRecursively();
      QStandardPaths::setTestModeEnabled(false);
    });
    QVERIFY2(dataFolder.contains("/qttest/"), qPrintable(dataFolder));
#else
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(dataFolder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));  // the isolated one
#endif
    QVERIFY2(dataFolder.endsWith("/Vivedezov/Vivedezov"), qPrintable(dataFolder));

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    SetProgramFolderForTests(programDir.path());
    QCOMPARE(FindBackupFolder(), ProgramFolderOf(programDir.path()));

    SetProgramFolderForTests(InstalledProgramsFolder());
    QCOMPARE(FindBackupFolder(), ProgramFolderOf(dataFolder));

    SetProgramFolderForTests(programDir.path());
    testing::ImmutableGuard readOnlyProgramFolder(programDir.path());
    if (!readOnlyProgramFolder.active()) QSKIP("cannot make a folder immutable here");
    QCOMPARE(FindBackupFolder(), ProgramFolderOf(dataFolder));
  }

  // The native store of the isolated run: the first run reads both options
  // on and leaves nothing behind; a toggle lands where the next run reads it,
  // in group "Settings" (a subkey in the registry), as the text "False".
  void nativeStore_firstRunReadsOnAndToggleLandsInSettingsGroup() {
    QVERIFY(!NativeStoreWritten());
    {
      const auto store = OpenOptionsStore();
      QCOMPARE(store->format(), QSettings::NativeFormat);
      QVERIFY(ReadOption(*store, kUseHexKey));
      QVERIFY(ReadOption(*store, kStartAtZeroKey));
    }
    QVERIFY(!NativeStoreWritten());

    QVERIFY(WriteOption(*OpenOptionsStore(), kUseHexKey, false));
#ifdef Q_OS_WIN
    const QSettings written(testing::IsolatedNativeStoreKey(), QSettings::NativeFormat);
    QCOMPARE(written.allKeys(), QStringList{"Settings/UseHex"});
    QCOMPARE(written.value("Settings/UseHex").typeId(), QMetaType::QString);  // a string value, not a number
    QCOMPARE(written.value("Settings/UseHex").toString(), "False");
#else
    QCOMPARE(ReadAll(NativeStoreFile()), QByteArray("[Settings]\nUseHex=False\n"));
#endif
    const auto nextRun = OpenOptionsStore();
    QVERIFY(!ReadOption(*nextRun, kUseHexKey));
    QVERIFY(ReadOption(*nextRun, kStartAtZeroKey));
    RemoveNativeStore();
  }

  void readOption_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("True") << QByteArray("True") << true;
    QTest::newRow("False") << QByteArray("False") << false;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("TRUE") << QByteArray("TRUE") << true;
    QTest::newRow("fAlSe") << QByteArray("fAlSe") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("-1") << QByteArray("-1") << true;
    QTest::newRow("0.0") << QByteArray("0.0") << false;
    QTest::newRow("2.5") << QByteArray("2.5") << true;
    QTest::newRow("junk") << QByteArray("junk") << true;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("Truee") << QByteArray("Truee") << true;
    QTest::newRow("0x0") << QByteArray("0x0") << true;
  }
  // Read from an INI text as another run or another program left it; the
  // other option is missing and reads on.
  void readOption() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, expected);
    QVERIFY(WriteAll(iniPath_, "[Settings]\nUseHex=" + stored + "\n"));
    SetOptionsStoreFileForTests(iniPath_);
    const auto store = OpenOptionsStore();
    QCOMPARE(ReadOption(*store, kUseHexKey), expected);
    QVERIFY(ReadOption(*store, kStartAtZeroKey));
    QCOMPARE(ReadAll(iniPath_), "[Settings]\nUseHex=" + stored + "\n");
  }

  // Each toggle writes the flipped state of its own option only, and each
  // write is read back by a fresh store as the next run would.
  void toggles_writeOnlyTheirOwnKeyEachTime() {
    SetOptionsStoreFileForTests(iniPath_);
    const auto store = OpenOptionsStore();
    bool startAtZero = ReadOption(*store, kStartAtZeroKey);
    for (const char* expectedText : {"False", "True", "False"}) {
      startAtZero = !startAtZero;
      QVERIFY(WriteOption(*store, kStartAtZeroKey, startAtZero));
      QCOMPARE(ReadAll(iniPath_), QByteArray("[Settings]") + kIniLineEnd + "StartAtZero=" + expectedText + kIniLineEnd);
      QCOMPARE(ReadOption(*OpenOptionsStore(), kStartAtZeroKey), startAtZero);
      QVERIFY(ReadOption(*OpenOptionsStore(), kUseHexKey));
    }
  }

  // The toggle carries on when the store cannot be written; only the value
  // does not persist.
  void writeOption_unwritableStoreReportsFailure() {
    const QString underFile = temp_.filePath("regular-file");
    QVERIFY(WriteAll(underFile, "x"));
    QSettings underRegularFile(underFile + "/options.ini", QSettings::IniFormat);
    QVERIFY(!WriteOption(underRegularFile, kUseHexKey, false));

    QVERIFY(WriteAll(iniPath_, "[Settings]\nUseHex=True\n"));
    {
      testing::ImmutableGuard immutable(iniPath_);
      if (!immutable.active()) QSKIP("an immutable file needs root on Linux");
      QSettings store(iniPath_, QSettings::IniFormat);
      QVERIFY(!WriteOption(store, kUseHexKey, false));
    }
    QCOMPARE(ReadAll(iniPath_), QByteArray("[Settings]\nUseHex=True\n"));
  }

  void exitPromptText_isExact() {
    QCOMPARE(BuildExitPromptText("/saves/game.st0"),
             QString("There is an existing backup of \r\n\"/saves/game.st0\"\r\n\r\n"
                     "Would you like to restore the backup of this file before exiting?\r\n\r\n"
                     "Press cancel to avoid exiting the program."));
  }

  void exitLoop_data() {
    QTest::addColumn<bool>("backupHeld");
    QTest::addColumn<QStringList>("answers");         // in the order asked
    QTest::addColumn<QList<bool>>("restoreResults");  // true: restore succeeded
    QTest::addColumn<bool>("mayClose");
    QTest::newRow("no backup: closes without asking") << false << QStringList{} << QList<bool>{} << true;
    QTest::newRow("Yes, restored") << true << QStringList{"Yes"} << QList<bool>{true} << true;
    QTest::newRow("Yes failed, Yes restored")
        << true << QStringList{"Yes", "Yes"} << QList<bool>{false, true} << true;
    QTest::newRow("Yes failed, No") << true << QStringList{"Yes", "No"} << QList<bool>{false} << true;
    QTest::newRow("Yes failed, Cancel") << true << QStringList{"Yes", "Cancel"} << QList<bool>{false} << false;
    QTest::newRow("No") << true << QStringList{"No"} << QList<bool>{} << true;
    QTest::newRow("Cancel") << true << QStringList{"Cancel"} << QList<bool>{} << false;
  }
  // Fake answers and restores; every scripted answer and restore is used,
  // and no more.
  void exitLoop() {
    QFETCH(bool, backupHeld);
    QFETCH(QStringList, answers);
    QFETCH(QList<bool>, restoreResults);
    QFETCH(bool, mayClose);
    bool restoreFailed = true;  // a leftover from earlier restores in the run
    bool overrun = false;
    qsizetype asked = 0;
    qsizetype restored = 0;
    const auto ask = [&] {
      if (asked == answers.size()) {
        overrun = true;
        return ExitAnswer::Cancel;
      }
      const QString answer = answers[asked++];
      return answer == "Yes" ? ExitAnswer::Yes : answer == "No" ? ExitAnswer::No : ExitAnswer::Cancel;
    };
    const auto restore = [&] {
      if (restored == restoreResults.size()) {
        overrun = true;
        return;
      }
      restoreFailed = !restoreResults[restored++];
    };
    QCOMPARE(RunExitLoop(backupHeld, restoreFailed, ask, restore), mayClose);
    QVERIFY(!overrun);
    QCOMPARE(asked, answers.size());
    QCOMPARE(restored, restoreResults.size());
  }
};

}  // namespace vivedezov

QTEST_GUILESS_MAIN(vivedezov::AppTest)
#include "app_test.moc"
