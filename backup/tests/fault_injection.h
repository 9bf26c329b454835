// Ways to make file operations fail while the tests run as root, where
// permission bits stop nothing, and the special files the tests need. Each
// guard undoes its change when it goes out of scope, also when the test
// fails. Where a guard cannot act (on Windows all but ImmutableGuard on a
// file) it says so, and the tests that need it skip.
#pragma once

#include <QString>

namespace vivedezov::testing {

[[nodiscard]] bool RunningAsRoot();

// Sets the immutable attribute (chattr +i) on a file or folder: writes,
// renames, new entries and deletion fail with EPERM even for root. On Windows,
// files only: the file is held open sharing nothing, as by another program
// that is editing it, so opening it, replacing it and deleting it fail.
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
  void* heldOpen_ = nullptr;  // Windows: the handle that holds the file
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

// Makes `link` a symbolic link to `target` (a file, a folder or nothing yet).
// False where none can be made: Windows lets only administrators and
// Developer Mode make them, and Wine makes none at all.
[[nodiscard]] bool MakeSymbolicLink(const QString& target, const QString& link);

// Makes `link` a second name of the file `target` (a hard link).
[[nodiscard]] bool MakeHardLink(const QString& target, const QString& link);

// Sets Windows' hidden attribute on a file or folder, as Explorer's "Hidden"
// box does. False elsewhere, where a leading dot hides a name instead.
[[nodiscard]] bool MakeHidden(const QString& path);

}  // namespace vivedezov::testing
