// POSIX: the channel is one socket pair (send with MSG_NOSIGNAL, so a child
// that died raises no SIGPIPE here), the child is started by posix_spawn in a
// process group of its own (a Ctrl+C at the terminal reaches the parent only,
// which then ends the child itself), and deadlines are kept with poll.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/file_access.h"

// Handed to posix_spawn below, so the child gets this program's environment as it stands at the
// moment of the call.
extern char** environ;

namespace vivedezov {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll: never negative, at most INT_MAX.
int MillisecondsUntil(Clock::time_point deadline) {
  // ceil rounds up, so a deadline 0.3 ms away gives 1 rather than 0; a 0 would make poll return at
  // once and report a timeout before the deadline has passed. A deadline already passed gives 0,
  // so poll checks once without waiting, and one more than about 24 days away is capped at INT_MAX
  // rather than cut to a possibly negative int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Owns the child's pid and this program's end of the socket pair; ended_ and exit_ keep the reaped
// status, so the pid is neither signalled nor waited on again after waitpid has reaped it.
class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int channel) : pid_(pid), channel_(channel) {}

  // Kill comes first so the blocking waitpid below cannot hang on a child that never ends; the
  // waitpid then reaps it so no zombie is left. The channel is closed only after that.
  ~PosixChild() override {
    Kill();
    if (!ended_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(channel_);
  }

  // Each round waits for room with poll and then sends, without blocking, whatever fits; a short
  // send leaves the rest for the next round. An EAGAIN after poll said ready just goes round
  // again, still bounded because Await recomputes the time left.
  Transfer Write(std::span<const std::byte> bytes, Clock::time_point deadline) override {
    while (!bytes.empty()) {
      if (const auto ready = Await(POLLOUT, deadline); ready != Transfer::Done) return ready;
      const ssize_t sent = ::send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (errno == EPIPE || errno == ECONNRESET) return Transfer::Closed;
        return Fail();
      }
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return Transfer::Done;
  }

  // recv returning 0 means the child closed its end or ended. A buffer that was partly filled
  // before that is still reported as Closed, with no count of the bytes that did arrive.
  Transfer Read(std::span<std::byte> buffer, Clock::time_point deadline) override {
    while (!buffer.empty()) {
      if (const auto ready = Await(POLLIN, deadline); ready != Transfer::Done) return ready;
      const ssize_t got = ::recv(channel_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got == 0) return Transfer::Closed;
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (errno == ECONNRESET) return Transfer::Closed;
        return Fail();
      }
      buffer = buffer.subspan(static_cast<std::size_t>(got));
    }
    return Transfer::Done;
  }

  // Sends SIGKILL to the child's pid only; it does not reap it, which Wait or the destructor does.
  // Once ended_ is set nothing is sent.
  void Kill() override {
    if (!ended_) ::kill(pid_, SIGKILL);
  }

  // waitpid has no timeout, so it is tried with WNOHANG every 2 ms until the deadline. A deadline
  // already passed still gets one try. Later calls return the exit_ kept from the first success.
  std::optional<ChildExit> Wait(Clock::time_point deadline) override {
    while (!ended_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        if (WIFEXITED(status)) exit_ = ChildExit{true, WEXITSTATUS(status), 0};
        if (WIFSIGNALED(status)) exit_ = ChildExit{false, -1, WTERMSIG(status)};
        break;
      }
      // exit_ keeps its defaults {false, -1, 0} here, which DescribeChildExit gives as "an unknown
      // cause".
      if (done < 0 && errno != EINTR) {  // not our child any more: nothing to wait for
        ended_ = true;
        break;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exit_;
  }

  std::string LastError() const override { return lastError_; }

 private:
  // Waits until the channel is ready for `events`.
  Transfer Await(short events, Clock::time_point deadline) {
    while (true) {
      pollfd entry{channel_, events, 0};
      // The time left is recomputed on each round, so a retry after EINTR does not stretch the
      // deadline.
      const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
      // revents is not inspected, so POLLERR and POLLHUP also count as ready.
      if (ready > 0) {
        // A hang-up with bytes still unread is read first; send and recv tell the rest.
        return Transfer::Done;
      }
      if (ready == 0) return Transfer::TimedOut;
      if (errno != EINTR) return Fail();
    }
  }

  // Must run straight after the failing call, before anything else can change errno.
  Transfer Fail() {
    lastError_ = SystemErrorText(static_cast<unsigned long>(errno));
    return Transfer::Failed;
  }

  pid_t pid_;
  int channel_;
  bool ended_ = false;
  ChildExit exit_;
  std::string lastError_;
};

// Blocking reads and writes on private copies of the standard descriptors; it keeps no deadline of
// its own.
class PosixParentChannel final : public ParentChannel {
 public:
  PosixParentChannel(int in, int out) : in_(in), out_(out) {}
  ~PosixParentChannel() override {
    ::close(in_);
    ::close(out_);
  }

  // Short reads loop. False on end of file or on any error other than EINTR.
  bool Read(std::span<std::byte> buffer) override {
    while (!buffer.empty()) {
      const ssize_t got = ::read(in_, buffer.data(), buffer.size());
      if (got == 0) return false;
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      buffer = buffer.subspan(static_cast<std::size_t>(got));
    }
    return true;
  }

  bool Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::write(out_, bytes.data(), bytes.size());
      if (sent < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  int in_;
  int out_;
};

}  // namespace

// exited wins over signal. With code 3 this gives "exit status 3"; with signal 9 on glibc, "signal
// 9 (Killed)". The signal's description comes from the C library.
std::string DescribeChildExit(const ChildExit& how) {
  if (how.exited) return "exit status " + std::to_string(how.code);
  if (how.signal != 0) {
    const char* name = ::strsignal(how.signal);
    return "signal " + std::to_string(how.signal) + (name != nullptr ? " (" + std::string(name) + ")" : "");
  }
  return "an unknown cause";
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  ErrorOutput errorOutput, std::string& why) {
  int ends[2];
  // SOCK_CLOEXEC on both ends means neither original descriptor survives exec into the child; only
  // the dup2 copies at 0 and 1 do, because dup2 clears the flag on the copy. One stream socket
  // serves as both the child's input and its output.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = "cannot make its channel: " + SystemErrorText(static_cast<unsigned long>(errno));
    return nullptr;
  }
  const int ours = ends[0];
  const int theirs = ends[1];

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
  if (errorOutput == ErrorOutput::Discard) {
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors this program opened without close-on-exec stay here.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);

  // posix_spawn takes mutable char pointers, so the program and arguments are copied. The copies
  // must outlive the call, and argv[0] is the program path exactly as given.
  std::vector<char*> argv;
  std::string programCopy = program;
  argv.push_back(programCopy.data());
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, does not search PATH: a bare name is taken relative to the
  // current directory.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(theirs);
  if (spawned != 0) {
    ::close(ours);
    // posix_spawn returns its error number directly rather than setting errno.
    why = SystemErrorText(static_cast<unsigned long>(spawned));
    return nullptr;
  }
  return std::make_unique<PosixChild>(pid, ours);
}

std::unique_ptr<ParentChannel> ParentChannel::Take(std::string& why) {
  // The copies go at descriptor 3 or higher, so they cannot land on 0–2, which are about to be
  // replaced. Close-on-exec keeps them out of any program this one starts.
  const int in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || empty < 0 || ::dup2(empty, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    why = SystemErrorText(static_cast<unsigned long>(errno));
    // why holds errno from the call that failed, and only the descriptors that were actually
    // opened get closed.
    for (int fd : {in, out, empty}) {
      if (fd >= 0) ::close(fd);
    }
    return nullptr;
  }
  ::close(empty);
  return std::make_unique<PosixParentChannel>(in, out);
}

// On Linux, PR_SET_PDEATHSIG has the kernel send SIGKILL when the creating thread ends. getppid is
// read before the prctl and checked after it, so a parent that ended in between is caught.
void EndQuietlyOnCrashAndWithParent() {
  // A crash already ends a POSIX process with its signal. The parent's end:
  const pid_t parent = ::getppid();
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);  // the parent ended just before the line above
#else
  // On other systems a detached thread polls getppid every 200 ms. An ended parent leaves this
  // process reparented, so the value changes, and _exit ends the process within about that long,
  // skipping atexit handlers.
  std::thread([parent] {
    while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::_exit(1);
  }).detach();
#endif
}

std::string RunningProgramPath() {
#ifdef __linux__
  // readlink neither adds a terminator nor reports truncation, so a length that fills the whole
  // buffer is treated as unknown. Other POSIX systems always get the empty string.
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
#else
  return {};
#endif
}

}  // namespace vivedezov
