// The program's folder: where the backup copy is kept.
#pragma once

#include <QString>

namespace vivedezov {

// `executableFolder` in the platform's separators, followed by one separator.
// Nothing is looked at: a root folder, which already ends in a separator,
// gets a second one, and the path still names the same folder.
[[nodiscard]] QString ProgramFolderOf(const QString& executableFolder);

// ProgramFolderOf the folder holding the running executable (needs the
// application object), or the folder given to SetProgramFolderForTests.
[[nodiscard]] QString FindProgramFolder();

// Where the backup copy is kept: `programFolder` whenever a file can be
// created there (a portable or build-folder copy), otherwise `fallbackFolder`
// (created if missing), since an installation for every user cannot write
// its own folder. Both are given and returned with a trailing separator.
[[nodiscard]] QString ChooseBackupFolder(const QString& programFolder, const QString& fallbackFolder);

// ChooseBackupFolder(FindProgramFolder(), the per-user application data folder).
[[nodiscard]] QString FindBackupFolder();

// Tests point the program's folder at a temporary folder so that no test
// writes a backup copy beside the real executable. An empty text undoes it.
void SetProgramFolderForTests(const QString& folder);

}  // namespace vivedezov
