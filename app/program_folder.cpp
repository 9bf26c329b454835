#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace vivedezov {
namespace {

QString& ProgramFolderForTests() {
  static QString folder;
  return folder;
}

// Windows file names ignore letter case, and a canonical path keeps the case
// it was given in.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// Both name the same folder: the same folder once links are resolved, or the
// same path where either does not exist (yet).
bool SameFolder(const QString& one, const QString& other) {
  const QFileInfo oneInfo(QDir::cleanPath(one));
  const QFileInfo otherInfo(QDir::cleanPath(other));
  if (oneInfo.exists() && otherInfo.exists()) {
    return oneInfo.canonicalFilePath().compare(otherInfo.canonicalFilePath(), kPathCase) == 0;
  }
  return oneInfo.absoluteFilePath().compare(otherInfo.absoluteFilePath(), kPathCase) == 0;
}

}  // namespace

QString ProgramFolderOf(const QString& executableFolder) {
  return QDir::toNativeSeparators(executableFolder) + QDir::separator();
}

QString FindProgramFolder() {
  const QString& override = ProgramFolderForTests();
  return ProgramFolderOf(override.isEmpty() ? QCoreApplication::applicationDirPath() : override);
}

QString InstalledProgramsFolder() { return QStringLiteral(VIVEDEZOV_INSTALL_BINDIR); }

QString ChooseBackupFolder(const QString& programFolder, const QString& installFolder,
                           const QString& fallbackFolder) {
  if (!SameFolder(programFolder, installFolder)) {
    // Probe by creating a file: that answers for root, read-only mounts and
    // immutable folders alike, where permission bits alone would not.
    QTemporaryFile probe(programFolder + "BackupFile.probe.XXXXXX");
    if (probe.open()) return programFolder;
  }
  QDir().mkpath(fallbackFolder);
  return fallbackFolder;
}

QString FindBackupFolder() {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return ChooseBackupFolder(FindProgramFolder(), ProgramFolderOf(InstalledProgramsFolder()),
                            ProgramFolderOf(dataFolder));
}

void SetProgramFolderForTests(const QString& folder) { ProgramFolderForTests() = folder; }

}  // namespace vivedezov
