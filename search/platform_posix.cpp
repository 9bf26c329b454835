// POSIX: sigaction without SA_RESTART (so a read waiting on the terminal
// returns EINTR), the wait status of system(3), fsync(2) and rename(2).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform.h"

namespace vivedezov {
namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previousAction {};

// A Ctrl+C that comes just before a read starts would not interrupt it, so
// standard input is also pointed at /dev/null: that read then ends at once.
// open, dup2 and close are async-signal-safe. A second Ctrl+C ends the
// program (SA_RESETHAND); the state stored after every answer survives that.
void OnInterrupt(int) {
  interrupted = 1;
  const int savedErrno = errno;
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (empty >= 0) {
    ::dup2(empty, STDIN_FILENO);
    ::close(empty);
  }
  errno = savedErrno;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  ::close(fd);
  return result == 0;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // and no SA_RESTART: a waiting read returns
  ::sigaction(SIGINT, &action, &previousAction);
}

InterruptWatch::~InterruptWatch() { ::sigaction(SIGINT, &previousAction, nullptr); }

bool InterruptWatch::Interrupted() { return interrupted != 0; }

ShellOutcome RunThroughShell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return {};
  return {true, WEXITSTATUS(status)};
}

bool ReplaceDurably(const std::string& temporaryPath, const std::string& path) {
  if (!SyncPath(temporaryPath, O_RDONLY)) return false;
  if (::rename(temporaryPath.c_str(), path.c_str()) != 0) return false;
  // The rename itself lives in the folder; sync it too, or a power cut could
  // bring back the old name. The new file is in place either way.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  (void)SyncPath(folder.empty() ? std::filesystem::path(".").native() : folder.native(), O_RDONLY | O_DIRECTORY);
  return true;
}

}  // namespace vivedezov
