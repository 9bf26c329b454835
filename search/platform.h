// What the search needs from the operating system, behind one seam so the
// rest of search/ builds anywhere: platform_posix.cpp and
// platform_windows.cpp each implement it. Paths are UTF-8 on every platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  bool exited = false;    // false: the shell could not be started, or a signal ended the command
  int exitCode = -1;      // the command's exit status when it exited
  bool timedOut = false;  // it ran past its time and was ended, with everything it started
};

// Runs `command` through the system's shell, with `environment` added to this
// program's, and waits for it; with `timeoutSeconds`, no longer than that.
// Its output goes straight to this program's standard output and error. The
// command runs in a process group (a job object on Windows) of its own, which
// is ended when the time runs out or Ctrl+C comes.
[[nodiscard]] ShellOutcome RunThroughShell(const std::string& command,
                                           const std::vector<std::pair<std::string, std::string>>& environment = {},
                                           std::optional<double> timeoutSeconds = std::nullopt);

// Makes the fully written file `temporaryPath` durable and puts it in place of
// `path` in one step, replacing an existing `path`. On failure `path` is
// unchanged (old contents or absent) and false is returned.
[[nodiscard]] bool ReplaceDurably(const std::string& temporaryPath, const std::string& path);

// Which file a path names now: a file replaced by rename has another identity
// even when its size and bytes are the same.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;  // inode; file index on Windows
  std::int64_t size = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
[[nodiscard]] std::optional<FileIdentity> IdentifyFile(const std::string& path);

// An exclusive lock held through a lock file (`path`), removed again when the
// lock is released. Taking it never waits.
class ExclusiveLock {
 public:
  enum class Outcome { Taken, Busy, Failed };
  virtual ~ExclusiveLock() = default;
  // `holder` receives, for Busy, the process id the holder wrote (0 if none
  // could be read); for Failed, why the lock file could not be used.
  [[nodiscard]] static std::unique_ptr<ExclusiveLock> Take(const std::string& path, Outcome& outcome,
                                                           std::string& holder);
};

}  // namespace vivedezov
