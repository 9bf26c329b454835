#include "fault_injection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#elif defined(_WIN32)
#include <windows.h>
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

bool MakeSymbolicLink(const QString& target, const QString& link) {
  return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool MakeHardLink(const QString& target, const QString& link) {
  return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool MakeHidden(const QString&) { return false; }

#else

bool RunningAsRoot() { return false; }
UnprivilegedGuard::UnprivilegedGuard() = default;
UnprivilegedGuard::~UnprivilegedGuard() = default;
FileSizeLimitGuard::FileSizeLimitGuard(long long) {}
FileSizeLimitGuard::~FileSizeLimitGuard() = default;
bool MakeFifo(const QString&) { return false; }

#if defined(_WIN32)

namespace {

std::wstring Native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

}  // namespace

ImmutableGuard::ImmutableGuard(const QString& path) : path_(path) {
  if (!QFileInfo(path).isFile()) return;
  const HANDLE handle = ::CreateFileW(Native(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  heldOpen_ = handle;
  active_ = true;
}
ImmutableGuard::~ImmutableGuard() {
  if (active_) ::CloseHandle(heldOpen_);
}

bool MakeSymbolicLink(const QString& target, const QString& link) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (Developer Mode)
  const DWORD kind = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Wine reports success but makes nothing, so the link is looked for.
  return ::CreateSymbolicLinkW(Native(link).c_str(), Native(target).c_str(), kind | kUnprivileged) != 0 &&
         QFileInfo(link).isSymbolicLink();
}

bool MakeHardLink(const QString& target, const QString& link) {
  return ::CreateHardLinkW(Native(link).c_str(), Native(target).c_str(), nullptr) != 0;
}

bool MakeHidden(const QString& path) {
  const DWORD attributes = ::GetFileAttributesW(Native(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         ::SetFileAttributesW(Native(path).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != 0;
}

#else

ImmutableGuard::ImmutableGuard(const QString& path) : path_(path) {}
ImmutableGuard::~ImmutableGuard() = default;
bool MakeSymbolicLink(const QString& target, const QString& link) { return QFile::link(target, link); }
bool MakeHardLink(const QString&, const QString&) { return false; }
bool MakeHidden(const QString&) { return false; }

#endif
#endif

}  // namespace vivedezov::testing
