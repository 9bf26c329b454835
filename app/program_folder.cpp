#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace vivedezov {
namespace {

QString& ProgramFolderForTests() {
  static QString folder;
  return folder;
}

}  // namespace

QString ProgramFolderOf(const QString& executableFolder) {
  return QDir::toNativeSeparators(executableFolder) + QDir::separator();
}

QString FindProgramFolder() {
  const QString& override = ProgramFolderForTests();
  return ProgramFolderOf(override.isEmpty() ? QCoreApplication::applicationDirPath() : override);
}

QString ChooseBackupFolder(const QString& programFolder, const QString& fallbackFolder) {
  // Probe by creating a file: that answers for root, read-only mounts and
  // immutable folders alike, where permission bits alone would not.
  QTemporaryFile probe(programFolder + "BackupFile.probe.XXXXXX");
  if (probe.open()) return programFolder;
  QDir().mkpath(fallbackFolder);
  return fallbackFolder;
}

QString FindBackupFolder() {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return ChooseBackupFolder(FindProgramFolder(), ProgramFolderOf(dataFolder));
}

void SetProgramFolderForTests(const QString& folder) { ProgramFolderForTests() = folder; }

}  // namespace vivedezov
