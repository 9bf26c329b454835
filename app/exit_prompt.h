// Closing the main window while a backup is held: the question whether to
// restore it first, asked again after a failed restore.
#pragma once

#include <QString>

#include <functional>

namespace vivedezov {

inline constexpr char kExitPromptTitle[] = "Restore existing backup?";

// The question's text with CR LF line breaks and the backed-up file's path in
// double quotes on a line of its own.
[[nodiscard]] QString BuildExitPromptText(const QString& backedUpPath);

enum class ExitAnswer { Yes, No, Cancel };

// The exit loop. With no backup held it lets the window close at once.
// Otherwise it asks: Yes runs `restore` (which reports its own failure and
// sets `restoreFailed`), No leaves the file, Cancel keeps the window open.
// After a failed restore it asks again. Returns whether the window may close.
[[nodiscard]] bool RunExitLoop(bool backupHeld, bool& restoreFailed, const std::function<ExitAnswer()>& ask,
                               const std::function<void()>& restore);

}  // namespace vivedezov
