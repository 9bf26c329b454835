// Ways to make file operations fail while the tests run as root, where
// permission bits stop nothing. Each guard undoes its change when it goes out
// of scope, also when the test fails. Linux only; elsewhere every guard
// reports that it could not act, and the tests that need it skip.
#pragma once

#include <QString>

namespace vivedezov::testing {

[[nodiscard]] bool RunningAsRoot();

// Sets the immutable attribute (chattr +i) on a file or folder: writes,
// renames, new entries and deletion fail with EPERM even for root.
class ImmutableGuard {
 public:
  explicit ImmutableGuard(const QString& path);
  ~ImmutableGuard();
  ImmutableGuard(const ImmutableGuard&) = delete;
  ImmutableGuard& operator=(const ImmutableGuard&) = delete;
  [[nodiscard]] bool active() const { return active_; }

 private:
  QString path_;
  bool active_ = false;
};

// Runs the process as the unprivileged user and group 65534 (nobody), so
// permission bits apply again. Needs root.
class UnprivilegedGuard {
 public:
  UnprivilegedGuard();
  ~UnprivilegedGuard();
  UnprivilegedGuard(const UnprivilegedGuard&) = delete;
  UnprivilegedGuard& operator=(const UnprivilegedGuard&) = delete;
  [[nodiscard]] bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Lowers the soft file size limit to `bytes` with SIGXFSZ ignored: any write
// at or past that offset fails with EFBIG, a write crossing it is short.
class FileSizeLimitGuard {
 public:
  explicit FileSizeLimitGuard(long long bytes);
  ~FileSizeLimitGuard();
  FileSizeLimitGuard(const FileSizeLimitGuard&) = delete;
  FileSizeLimitGuard& operator=(const FileSizeLimitGuard&) = delete;
  [[nodiscard]] bool active() const { return active_; }

 private:
  bool active_ = false;
  long long previousSoftLimit_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

// Makes a FIFO at `path`; false where FIFOs do not exist.
[[nodiscard]] bool MakeFifo(const QString& path);

}  // namespace vivedezov::testing
