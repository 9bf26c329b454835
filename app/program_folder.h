// The program's folder, and where the backup copy is kept.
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

// The folder this build installs programs into (the configured
// CMAKE_INSTALL_FULL_BINDIR, such as /usr/bin for the Debian package).
[[nodiscard]] QString InstalledProgramsFolder();

// Where the backup copy is kept: `programFolder`, for a copy run from its own
// unpacked or build folder, unless it is `installFolder` (an installed program
// shares that folder with every other program, and the package manager owns
// it) or no file can be created there; then `fallbackFolder` (created if
// missing). All three are given and returned with a trailing separator.
[[nodiscard]] QString ChooseBackupFolder(const QString& programFolder, const QString& installFolder,
                                        const QString& fallbackFolder);

// ChooseBackupFolder(FindProgramFolder(), InstalledProgramsFolder(), the
// per-user application data folder, such as ~/.local/share/Vivedezov/Vivedezov
// once NameApplicationAfterSettingsStore has run).
[[nodiscard]] QString FindBackupFolder();

// Tests point the program's folder at a temporary folder so that no test
// writes a backup copy beside the real executable. An empty text undoes it.
void SetProgramFolderForTests(const QString& folder);

}  // namespace vivedezov
