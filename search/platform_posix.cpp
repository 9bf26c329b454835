// POSIX: sigaction without SA_RESTART (so a read waiting on the terminal
// returns EINTR), posix_spawn of /bin/sh in a process group of its own,
// fsync(2) and rename(2), stat(2) for identities and OFD locks (fcntl
// F_OFD_SETLK), which belong to the open file rather than the process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform.h"

extern char** environ;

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

class OfdLock final : public ExclusiveLock {
 public:
  OfdLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~OfdLock() override {
    // Removed while still held, so no one can lock the name and then lose it.
    ::unlink(path_.c_str());
    ::close(fd_);
  }

 private:
  int fd_;
  std::string path_;
};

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

ShellOutcome RunThroughShell(const std::string& command,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             std::optional<double> timeoutSeconds) {
  // The child's environment: this program's, with the additions.
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : environment) replaced |= text.starts_with(name + "=");
    if (!replaced) variables.emplace_back(text);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};

  // posix_spawn rather than fork: it does not copy this process's memory map
  // (large under a sanitizer), and it puts the shell in a group of its own.
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return {};
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return {};

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  ShellOutcome outcome;
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) return outcome;
    const bool late = timeoutSeconds &&
                      std::chrono::duration<double>(Clock::now() - started).count() >= *timeoutSeconds;
    if (late || InterruptWatch::Interrupted()) {
      // The command and everything it started, then the shell itself.
      ::kill(-child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      outcome.timedOut = late;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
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

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size)};
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::Take(const std::string& path, Outcome& outcome, std::string& holder) {
  holder.clear();
  // A lock file removed by its holder between our open and our lock is no
  // lock at all: check that the name still leads to the locked file.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
      outcome = Outcome::Failed;
      holder = std::strerror(errno);
      return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      outcome = Outcome::Failed;
      holder = "it is not a regular file";
      return nullptr;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      if (error == EAGAIN || error == EACCES) {
        char digits[32] = {};
        const ssize_t n = ::pread(fd, digits, sizeof digits - 1, 0);
        holder = n > 0 ? std::string(digits, static_cast<std::size_t>(n)) : std::string();
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
        outcome = Outcome::Busy;
      } else {
        outcome = Outcome::Failed;
        holder = std::strerror(error);
      }
      ::close(fd);
      return nullptr;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      // The lock holds without the note; only the message to a second run is poorer.
    }
    outcome = Outcome::Taken;
    return std::make_unique<OfdLock>(fd, path);
  }
  outcome = Outcome::Busy;
  return nullptr;
}

}  // namespace vivedezov
