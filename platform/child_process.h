// Another program started with a channel to its standard input and output,
// for a helper program that is driven by messages and may crash or hang: the
// parent writes and reads with a deadline, and can end it at any time.
// Paths and arguments are UTF-8 on every platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vivedezov {

// How a child ended.
struct ChildExit {
  bool exited = false;  // it returned from main or called exit: `code` holds its status
  int code = -1;        // the exit status; on Windows also the exception code of a crash (0xC0000005, ...)
  int signal = 0;       // POSIX: the signal that ended it (SIGSEGV, SIGKILL, ...), else 0
};

// "exit status 3", "signal 11 (Segmentation fault)", "exception 0xC0000005
// (access violation)": a few words for a message.
[[nodiscard]] std::string DescribeChildExit(const ChildExit& how);

class ChildProcess {
 public:
  enum class ErrorOutput {
    Discard,  // the child's standard error goes nowhere
    Inherit,  // to this program's standard error
  };

  // Starts `program` with `arguments`. Its standard input and output are the
  // two ends of the channel (a socket pair on POSIX, pipes on Windows);
  // nothing else of this program's is handed to it. Null, with `why`, when it
  // cannot be started; a program that is missing or cannot run may also start
  // and end at once, which the first Read then tells.
  [[nodiscard]] static std::unique_ptr<ChildProcess> Start(const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           ErrorOutput errorOutput, std::string& why);

  // Ends the child (Kill) and waits for it.
  virtual ~ChildProcess() = default;

  enum class Transfer {
    Done,      // every byte went through
    Closed,    // the child closed its end or ended
    TimedOut,  // the deadline passed first
    Failed,    // the system refused (see LastError)
  };

  // Writes all of `bytes` to the child's standard input, waiting no later
  // than `deadline` for it to take them. Never raises a signal when the child
  // has gone.
  [[nodiscard]] virtual Transfer Write(std::span<const std::byte> bytes,
                                       std::chrono::steady_clock::time_point deadline) = 0;

  // Fills all of `buffer` from the child's standard output, waiting no later
  // than `deadline`.
  [[nodiscard]] virtual Transfer Read(std::span<std::byte> buffer, std::chrono::steady_clock::time_point deadline) = 0;

  // Ends the child at once, with whatever it started in its own group (job).
  virtual void Kill() = 0;

  // Waits for the child to end, up to `deadline`; nullopt while it runs.
  [[nodiscard]] virtual std::optional<ChildExit> Wait(std::chrono::steady_clock::time_point deadline) = 0;

  // Why the last Write or Read Failed.
  [[nodiscard]] virtual std::string LastError() const = 0;
};

// The program started as a ChildProcess, from its own side: the channel to
// its parent. Take it once, at the start of main: from then on whatever the
// program (or a library it loads) prints to its standard output goes to its
// standard error instead, so it can never be taken for a message, and its
// standard input reads nothing. Reads and writes wait as long as they need:
// the parent keeps the time.
class ParentChannel {
 public:
  [[nodiscard]] static std::unique_ptr<ParentChannel> Take(std::string& why);
  virtual ~ParentChannel() = default;
  // False when the parent closed its end (or ended) before all came.
  [[nodiscard]] virtual bool Read(std::span<std::byte> buffer) = 0;
  [[nodiscard]] virtual bool Write(std::span<const std::byte> bytes) = 0;
};

// For a child that runs code it cannot trust: a crash ends the process at
// once with its signal or exception code, without any crash dialog or
// debugger waiting for a person (Windows and Wine would show one), and the
// process ends when its parent does, even while it hangs in that code. (On
// Linux "the parent" is the thread that started the child: start it from a
// thread that lives as long as the child should.)
void EndQuietlyOnCrashAndWithParent();

// The running program's own file, to find programs installed beside it;
// empty when the system cannot tell.
[[nodiscard]] std::string RunningProgramPath();

}  // namespace vivedezov
