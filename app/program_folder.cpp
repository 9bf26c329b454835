#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>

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

void SetProgramFolderForTests(const QString& folder) { ProgramFolderForTests() = folder; }

}  // namespace vivedezov
