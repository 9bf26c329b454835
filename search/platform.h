// What the search needs from the operating system, behind one seam so the
// rest of search/ builds anywhere: platform_posix.cpp and
// platform_windows.cpp each implement it.
#pragma once

#include <string>

namespace vivedezov {

// While one exists, the first Ctrl+C (SIGINT) does not end the program: it
// sets a flag and ends standard input, so a read waiting for an answer
// returns and the caller can stop cleanly and keep its state. The previous
// handling comes back when the watch is destroyed. One watch at a time.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  [[nodiscard]] static bool Interrupted();
};

struct ShellOutcome {
  bool exited = false;  // false: the shell could not be started, or a signal ended the command
  int exitCode = -1;    // the command's exit status when it exited
};

// Runs `command` through the system's shell and waits for it. Its output goes
// straight to this program's standard output and error.
[[nodiscard]] ShellOutcome RunThroughShell(const std::string& command);

// Makes the fully written file `temporaryPath` durable and puts it in place of
// `path` in one step, replacing an existing `path`. On failure `path` is
// unchanged (old contents or absent) and false is returned.
[[nodiscard]] bool ReplaceDurably(const std::string& temporaryPath, const std::string& path);

}  // namespace vivedezov
