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

// Tests point the program's folder at a temporary folder so that no test
// writes a backup copy beside the real executable. An empty text undoes it.
void SetProgramFolderForTests(const QString& folder);

}  // namespace vivedezov
