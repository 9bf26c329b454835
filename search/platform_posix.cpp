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

void OnInterrupt(int) { interrupted = 1; }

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
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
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
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  (void)SyncPath(folder, O_RDONLY | O_DIRECTORY);
  return true;
}

}  // namespace vivedezov
