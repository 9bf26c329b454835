#include "fault_injection.h"

#include <QFile>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace vivedezov::testing {

#if defined(__linux__)

namespace {

// FS_IOC_GETFLAGS/SETFLAGS, as chattr does; the flags are an int for every
// file system that supports them.
bool SetImmutable(const QString& path, bool on) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

constexpr uid_t kNobody = 65534;

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

ImmutableGuard::ImmutableGuard(const QString& path) : path_(path), active_(SetImmutable(path, true)) {}
ImmutableGuard::~ImmutableGuard() {
  if (active_) SetImmutable(path_, false);
}

UnprivilegedGuard::UnprivilegedGuard() {
  if (::geteuid() != 0) return;
  if (::setegid(kNobody) != 0) return;
  if (::seteuid(kNobody) != 0) {
    (void)::setegid(0);
    return;
  }
  active_ = true;
}
UnprivilegedGuard::~UnprivilegedGuard() {
  if (!active_) return;
  // The user first: only root may change the group back.
  (void)::seteuid(0);
  (void)::setegid(0);
}

FileSizeLimitGuard::FileSizeLimitGuard(long long bytes) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  previousSoftLimit_ = static_cast<long long>(limit.rlim_cur);
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  if (!active_) std::signal(SIGXFSZ, previousHandler_);
}
FileSizeLimitGuard::~FileSizeLimitGuard() {
  if (!active_) return;
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previousSoftLimit_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler_);
}

bool MakeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

#else

bool RunningAsRoot() { return false; }
ImmutableGuard::ImmutableGuard(const QString& path) : path_(path) {}
ImmutableGuard::~ImmutableGuard() = default;
UnprivilegedGuard::UnprivilegedGuard() = default;
UnprivilegedGuard::~UnprivilegedGuard() = default;
FileSizeLimitGuard::FileSizeLimitGuard(long long) {}
FileSizeLimitGuard::~FileSizeLimitGuard() = default;
bool MakeFifo(const QString&) { return false; }

#endif

}  // namespace vivedezov::testing
