#include "backup/backup_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "fault_injection.h"

namespace vivedezov {
namespace {

using testing::FileSizeLimitGuard;
using testing::ImmutableGuard;
using testing::UnprivilegedGuard;

// Deterministic bytes that differ per seed, so a copy of the wrong file or a
// shifted chunk shows.
QByteArray Bytes(qsizetype size, char seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// A program folder and a folder of target files inside one temporary folder.
// The temporary folder is opened up (0755) so the unprivileged user can read
// the fixtures.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    ASSERT_TRUE(QDir(root_.path()).mkpath("program"));
    ASSERT_TRUE(QDir(root_.path()).mkpath("files"));
    programFolder_ = root_.filePath("program") + "/";
    filesFolder_ = root_.filePath("files");
  }

  QString FilePath(const QString& name) const { return filesFolder_ + "/" + name; }
  QString BackupPath() const { return BackupFilePath(programFolder_); }

  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  // A stray temporary file left by a failed copy would show here.
  QStringList ProgramFolderEntries() const {
    return QDir(programFolder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }
  QStringList FilesFolderEntries() const {
    return QDir(filesFolder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  QTemporaryDir root_;
  QString programFolder_;
  QString filesFolder_;
};

TEST_F(BackupTest, backup_copiesTargetBytesExactly) {
  // Around the copy's chunk size, and empty.
  for (const qsizetype size : {0, 1, 65535, 65536, 65537, 300000}) {
    SCOPED_TRACE(size);
    const QByteArray bytes = Bytes(size, 'a');
    Write(FilePath("state"), bytes);
    ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
    EXPECT_EQ(Read(BackupPath()), bytes);
    EXPECT_EQ(Read(FilePath("state")), bytes);
    EXPECT_EQ(ProgramFolderEntries(), QStringList{kBackupFileName});
  }
}

TEST_F(BackupTest, secondBackup_replacesTheCopyAndRestoreWritesOnlyThatFile) {
  const QByteArray first = Bytes(200000, 'f');
  const QByteArray second = Bytes(1000, 's');
  Write(FilePath("first"), first);
  Write(FilePath("second"), second);
  ASSERT_TRUE(BackupTargetFile(FilePath("first"), programFolder_));
  ASSERT_TRUE(BackupTargetFile(FilePath("second"), programFolder_));
  EXPECT_EQ(Read(BackupPath()), second);

  Write(FilePath("first"), Bytes(200000, 'x'));
  Write(FilePath("second"), Bytes(1000, 'y'));
  ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("second")));
  EXPECT_EQ(Read(FilePath("second")), second);
  EXPECT_EQ(Read(FilePath("first")), Bytes(200000, 'x'));
}

TEST_F(BackupTest, restore_writesBackedUpBytesAgainAndAgain) {
  const QByteArray original = Bytes(150000, 'o');
  Write(FilePath("state"), original);
  ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
  // Copy Data keeps the length; another program may not.
  for (const qsizetype changedSize : {150000, 10, 400000, 0}) {
    SCOPED_TRACE(changedSize);
    Write(FilePath("state"), Bytes(changedSize, 'c'));
    ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("state")));
    EXPECT_EQ(Read(FilePath("state")), original);
    EXPECT_EQ(Read(BackupPath()), original);
  }
  EXPECT_EQ(FilesFolderEntries(), QStringList{"state"});
}

TEST_F(BackupTest, restore_keepsPermissions) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "permission bits are POSIX; a new Windows file takes its folder's access rules";
#endif
  const QByteArray original = Bytes(5000, 'o');
  Write(FilePath("state"), original);
  const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(FilePath("state"), permissions));
  ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
  Write(FilePath("state"), Bytes(5000, 'c'));

  ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("state")));
  EXPECT_EQ(Read(FilePath("state")), original);
  EXPECT_EQ(QFile::permissions(FilePath("state")) & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser),
            permissions);
}

TEST_F(BackupTest, restore_writesThroughASymbolicLink) {
  const QByteArray original = Bytes(5000, 'o');
  Write(FilePath("state"), original);
  if (!testing::MakeSymbolicLink(FilePath("state"), FilePath("link"))) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
  ASSERT_TRUE(BackupTargetFile(FilePath("link"), programFolder_));
  Write(FilePath("state"), Bytes(5000, 'c'));

  ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("link")));
  EXPECT_EQ(Read(FilePath("state")), original);
  EXPECT_TRUE(QFileInfo(FilePath("link")).isSymbolicLink());
}

TEST_F(BackupTest, restore_recreatesADeletedTarget) {
  Write(FilePath("state"), Bytes(100, 'o'));
  ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
  ASSERT_TRUE(QFile::remove(FilePath("state")));
  ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("state")));
  EXPECT_EQ(Read(FilePath("state")), Bytes(100, 'o'));
}

TEST_F(BackupTest, restore_failsWithoutABackupCopyOrPath) {
  Write(FilePath("state"), Bytes(100, 'o'));
  EXPECT_FALSE(RestoreBackup(programFolder_, FilePath("state")));
  ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
  EXPECT_FALSE(RestoreBackup(programFolder_, QString()));

  // The backup copy deleted by another program.
  Write(FilePath("state"), Bytes(100, 'c'));
  ASSERT_TRUE(QFile::remove(BackupPath()));
  EXPECT_FALSE(RestoreBackup(programFolder_, FilePath("state")));
  EXPECT_EQ(Read(FilePath("state")), Bytes(100, 'c'));
}

TEST_F(BackupTest, programFolderEndingInTwoSeparators_stillNamesBackupFileInIt) {
  Write(FilePath("state"), Bytes(10, 'o'));
  ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_ + "/"));
  EXPECT_EQ(Read(BackupPath()), Bytes(10, 'o'));
  ASSERT_TRUE(RestoreBackup(programFolder_ + "/", FilePath("state")));
}

// The user picks the backup copy itself as the target, by any path: neither a
// backup nor a restore may empty it.
TEST_F(BackupTest, backupCopyAsTarget_staysIntactUnderEveryPath) {
  const QByteArray bytes = Bytes(70000, 'b');
  Write(FilePath("state"), bytes);
  ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
  ASSERT_TRUE(QFile::copy(BackupPath(), FilePath("unrelated")));
  ASSERT_TRUE(testing::MakeHardLink(BackupPath(), FilePath("hard")));
  QStringList paths = {BackupPath(), programFolder_ + "./" + kBackupFileName,
                       programFolder_ + "../program//" + kBackupFileName, FilePath("hard")};
  if (testing::MakeSymbolicLink(BackupPath(), FilePath("symbolic"))) paths << FilePath("symbolic");
#ifdef Q_OS_WIN
  // Backslashes, and another letter case: Windows names ignore it.
  paths << QDir::toNativeSeparators(BackupPath()) << programFolder_ + QString(kBackupFileName).toUpper();
#endif
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_TRUE(BackupTargetFile(path, programFolder_));
    EXPECT_EQ(Read(BackupPath()), bytes);
    EXPECT_TRUE(RestoreBackup(programFolder_, path));
    EXPECT_EQ(Read(BackupPath()), bytes);
  }
  // A file with equal bytes is still another file.
  Write(FilePath("unrelated"), Bytes(5, 'u'));
  ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("unrelated")));
  EXPECT_EQ(Read(FilePath("unrelated")), bytes);
}

// ---------------------------------------------------------------------------
// Failed backups: each case arranges one fault and keeps it while the backup
// of a new target runs. The earlier backup copy must survive untouched, and
// restoring it onto the earlier file must still work afterwards.

struct BackupFault {
  const char* name;
  const char* needs;  // where the fault can be arranged, for the skip message
  // Arranges the fault for a backup of `target` into `programFolder`; returns
  // what keeps it in place, or nullptr when this machine cannot provoke it.
  std::function<std::shared_ptr<void>(const QString& target, QString& programFolder)> arrange;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BackupFault& fault, std::ostream* out) { *out << fault.name; }

template <typename Guard, typename... Args>
std::shared_ptr<void> ActiveOrNull(Args&&... args) {
  auto guard = std::make_shared<Guard>(std::forward<Args>(args)...);
  return guard->active() ? guard : nullptr;
}

// Keeps something alive without a guard object.
std::shared_ptr<void> NoGuard() { return std::make_shared<int>(0); }

const BackupFault kBackupFaults[] = {
    {"targetMissing", "",
     [](const QString& target, QString&) {
       QFile::remove(target);
       return NoGuard();
     }},
    {"targetIsAFolder", "",
     [](const QString& target, QString&) {
       QFile::remove(target);
       QDir().mkdir(target);
       return NoGuard();
     }},
    {"programFolderUnderARegularFile", "",
     [](const QString& target, QString& programFolder) {
       programFolder = target + "/";
       return NoGuard();
     }},
    {"programFolderImmutable", "chattr +i as root on Linux",
     [](const QString&, QString& programFolder) { return ActiveOrNull<ImmutableGuard>(programFolder); }},
    {"backupCopyImmutable", "root on Linux, or Windows",
     [](const QString&, QString& programFolder) {
       return ActiveOrNull<ImmutableGuard>(BackupFilePath(programFolder));
     }},
    {"programFolderNotWritableForUser", "root on Linux",
     [](const QString&, QString&) -> std::shared_ptr<void> {
       // Folders 0755 and files 0644, owned by root: readable, not writable.
       return ActiveOrNull<UnprivilegedGuard>();
     }},
    {"writeFailsMidCopy", "a file size limit on Linux",
     [](const QString&, QString&) {
       // The new target is 300000 bytes; writing stops at 100000.
       return ActiveOrNull<FileSizeLimitGuard>(100000);
     }},
};

class FailedBackupTest : public BackupTest, public ::testing::WithParamInterface<BackupFault> {};

TEST_P(FailedBackupTest, keepsEarlierCopyAndItsRestore) {
  const QByteArray earlier = Bytes(50000, 'e');
  Write(FilePath("earlier"), earlier);
  ASSERT_TRUE(BackupTargetFile(FilePath("earlier"), programFolder_));
  Write(FilePath("later"), Bytes(300000, 'l'));

  QString programFolder = programFolder_;
  {
    const std::shared_ptr<void> fault = GetParam().arrange(FilePath("later"), programFolder);
    if (!fault) GTEST_SKIP() << "needs " << GetParam().needs;
    EXPECT_FALSE(BackupTargetFile(FilePath("later"), programFolder));
  }
  EXPECT_EQ(Read(BackupPath()), earlier);
  EXPECT_EQ(ProgramFolderEntries(), QStringList{kBackupFileName});

  Write(FilePath("earlier"), Bytes(50000, 'c'));
  ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("earlier")));
  EXPECT_EQ(Read(FilePath("earlier")), earlier);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedBackupTest, ::testing::ValuesIn(kBackupFaults),
                         [](const auto& info) { return std::string(info.param.name); });

#if defined(__linux__)
// A FIFO must be refused, not opened: opening it for reading would block
// until a writer comes. A helper opens the writing end after a while, so a
// blocking open ends in a failed test instead of a hang.
TEST_F(BackupTest, fifoAsTarget_isRefusedWithoutBlocking) {
  Write(FilePath("earlier"), Bytes(10, 'e'));
  ASSERT_TRUE(BackupTargetFile(FilePath("earlier"), programFolder_));
  ASSERT_TRUE(testing::MakeFifo(FilePath("fifo")));
  std::thread writer([path = QFile::encodeName(FilePath("fifo"))] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  EXPECT_FALSE(BackupTargetFile(FilePath("fifo"), programFolder_));
  writer.join();
  EXPECT_EQ(Read(BackupPath()), Bytes(10, 'e'));
}
#endif

// ---------------------------------------------------------------------------
// Restores under faults. Where the target's folder cannot take a new file the
// target is written in place; everywhere else a failure leaves the target as
// it was. The backup copy always survives, so a retry after the fault is gone
// puts the backed-up bytes in place.

class RestoreFaultTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    Write(FilePath("state"), original_);
    ASSERT_TRUE(BackupTargetFile(FilePath("state"), programFolder_));
  }
  void ExpectBackupIntactAndRetryWorks() {
    EXPECT_EQ(Read(BackupPath()), original_);
    ASSERT_TRUE(RestoreBackup(programFolder_, FilePath("state")));
    EXPECT_EQ(Read(FilePath("state")), original_);
  }

  const QByteArray original_ = Bytes(200000, 'o');
};

TEST_F(RestoreFaultTest, writeFailsMidCopy_targetAsItWas) {
  const QByteArray edited = Bytes(200000, 'c');
  Write(FilePath("state"), edited);
  {
    const auto limit = ActiveOrNull<FileSizeLimitGuard>(100000);
    if (!limit) GTEST_SKIP() << "needs a file size limit on Linux";
    EXPECT_FALSE(RestoreBackup(programFolder_, FilePath("state")));
  }
  EXPECT_EQ(Read(FilePath("state")), edited);
  EXPECT_EQ(FilesFolderEntries(), QStringList{"state"});
  ExpectBackupIntactAndRetryWorks();
}

TEST_F(RestoreFaultTest, targetImmutable_failsAndKeepsTarget) {
  const QByteArray edited = Bytes(200000, 'c');
  Write(FilePath("state"), edited);
  {
    const auto immutable = ActiveOrNull<ImmutableGuard>(FilePath("state"));
    if (!immutable) GTEST_SKIP() << "needs root on Linux, or Windows";
    EXPECT_FALSE(RestoreBackup(programFolder_, FilePath("state")));
  }
  EXPECT_EQ(Read(FilePath("state")), edited);
  ExpectBackupIntactAndRetryWorks();
}

TEST_F(RestoreFaultTest, targetIsAFolder_fails) {
  ASSERT_TRUE(QFile::remove(FilePath("state")));
  ASSERT_TRUE(QDir().mkdir(FilePath("state")));
  EXPECT_FALSE(RestoreBackup(programFolder_, FilePath("state")));
  EXPECT_TRUE(QFileInfo(FilePath("state")).isDir());
  EXPECT_EQ(Read(BackupPath()), original_);
}

TEST_F(RestoreFaultTest, folderImmutable_writesInPlaceAndCutsToLength) {
  for (const qsizetype editedSize : {200000, 300000, 7}) {
    SCOPED_TRACE(editedSize);
    Write(FilePath("state"), Bytes(editedSize, 'c'));
    const auto immutable = ActiveOrNull<ImmutableGuard>(filesFolder_);
    if (!immutable) GTEST_SKIP() << "needs chattr +i as root on Linux";
    EXPECT_TRUE(RestoreBackup(programFolder_, FilePath("state")));
    EXPECT_EQ(Read(FilePath("state")), original_);
  }
}

TEST_F(RestoreFaultTest, folderNotWritableForUser_writesInPlace) {
  ASSERT_TRUE(QFile::setPermissions(FilePath("state"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                           QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
  Write(FilePath("state"), Bytes(300000, 'c'));
  {
    const auto user = ActiveOrNull<UnprivilegedGuard>();
    if (!user) GTEST_SKIP() << "needs root on Linux";
    EXPECT_TRUE(RestoreBackup(programFolder_, FilePath("state")));
  }
  EXPECT_EQ(Read(FilePath("state")), original_);
}

TEST_F(RestoreFaultTest, inPlaceWriteFailsMidCopy_reportsFailureAndRetryWorks) {
  Write(FilePath("state"), Bytes(200000, 'c'));
  {
    const auto immutable = ActiveOrNull<ImmutableGuard>(filesFolder_);
    const auto limit = ActiveOrNull<FileSizeLimitGuard>(100000);
    if (!immutable || !limit) GTEST_SKIP() << "needs chattr +i as root and a file size limit on Linux";
    EXPECT_FALSE(RestoreBackup(programFolder_, FilePath("state")));
  }
  // Written over, never emptied first: the length stays until all is written.
  EXPECT_EQ(QFileInfo(FilePath("state")).size(), 200000);
  ExpectBackupIntactAndRetryWorks();
}

}  // namespace
}  // namespace vivedezov
