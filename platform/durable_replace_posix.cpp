// POSIX: the new contents go to an unnamed temporary file (open(2) with
// O_TMPFILE) in the file's folder, or to a named one that its writer keeps
// locked (mkostemp(3) and an open file description lock) where the file
// system has no unnamed ones. The owner, the extended attributes (which hold
// the access control lists) and then the mode are given to it with
// fchown/fsetxattr/fchmod, it is flushed with fsync(2), linked in under a
// short name and renamed over the file with rename(2); the folder is flushed
// last so that the new name is on the disk too.
#include "platform/durable_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/posix_file.h"

namespace vivedezov {
namespace {

// Temporary files are ".vivedezov-" and six letters or digits, in the folder
// of the file they replace: short whatever that file's name.
constexpr std::string_view kTemporaryPrefix = ".vivedezov-";
constexpr std::size_t kTemporaryLetters = 6;

std::string Failure(const std::string& step, int error) { return step + ": " + SystemErrorText(error); }

bool Sync(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = Sync(fd);
  ::close(fd);
  return synced;
}

// The folder part of `path`: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Renames the flushed `temporary` over `target`. The rename itself lives in
// the folder, which is flushed too, or a power cut could bring back the old
// name. Once the rename is done nothing can be undone any more, so a failure
// to flush the folder is not reported.
bool RenameDurably(const std::string& temporary, const std::string& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return false;
  const int savedErrno = errno;
  (void)SyncPath(FolderOf(target), O_RDONLY | O_DIRECTORY);
  errno = savedErrno;
  return true;
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator(std::random_device{}() ^
                                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) letters += kLetters[pick(generator)];
  return letters;
}

bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + kTemporaryLetters && name.starts_with(kTemporaryPrefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// An exclusive lock on a whole file through its own descriptor, as a named
// temporary file's writer holds it while it lives.
bool LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Temporary files that a killed rewrite left in `folder`: named ones whose
// writer no longer holds their lock, and the longer-named ones of earlier
// versions for the file called `name` once they are ten minutes old.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return;
  const std::string earlier = "." + name + ".vivedezov-";
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view entryName(entry->d_name);
    const bool ours = IsTemporaryName(entryName);
    const bool earlierOne = entryName.size() == earlier.size() + kTemporaryLetters && entryName.starts_with(earlier);
    if (!ours && !earlierOne) continue;
    const int fd = ::openat(::dirfd(directory), entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    bool stale = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      if (ours) {
        stale = LockWhole(fd);
      } else {
        const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        stale = now - changed > std::chrono::minutes(10);
      }
    }
    if (stale) (void)::unlinkat(::dirfd(directory), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(directory);
}

// A temporary file in a folder: unnamed until Name() gives it a name.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!path_.empty() && !keep_) ::unlink(path_.c_str());
  }

  // Makes one in `folder`; on failure `error` holds errno.
  bool Create(const std::string& folder, int& error) {
    folder_ = folder;
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return Adopt(fd);
    // Only a file system without unnamed files falls back to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = errno;
      return false;
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string path = folder + "/" + std::string(kTemporaryPrefix) + RandomLetters();
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) {
        error = errno;
        return false;
      }
      path_ = path;
      (void)LockWhole(fd);  // alive: the next rewrite in this folder leaves it alone
      return Adopt(fd);
    }
    error = EEXIST;
    return false;
  }

  // Links an unnamed file into the folder under a short name, `suffix`
  // added; a named one gets the suffix added to its name. False with errno
  // set on failure.
  bool Name(std::string_view suffix = {}) {
    if (!path_.empty()) {
      if (suffix.empty()) return true;
      const std::string renamed = path_ + std::string(suffix);
      if (::rename(path_.c_str(), renamed.c_str()) != 0) return false;
      path_ = renamed;
      return true;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string path = folder_ + "/" + std::string(kTemporaryPrefix) + RandomLetters() + std::string(suffix);
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      int result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
      if (result != 0 && errno == ENOENT) result = ::linkat(fd_, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
      if (result == 0) {
        path_ = path;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Once renamed over another file, or to keep it on purpose.
  void Release() { keep_ = true; }

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] RandomAccessFile& file() { return *file_; }

 private:
  bool Adopt(int fd) {
    fd_ = fd;
    file_ = posix::AdoptDescriptor(fd);
    return true;
  }

  std::string folder_;
  std::string path_;
  int fd_ = -1;
  std::unique_ptr<RandomAccessFile> file_;
  bool keep_ = false;
};

// Copies the first `size` bytes of `from` over the start of `to`. 0 or errno.
int CopyContents(int from, int to, std::int64_t size) {
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, std::int64_t{1} << 20)) + 1);
  for (std::int64_t offset = 0; offset < size;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, buffer.size()));
    const ssize_t got = ::pread(from, buffer.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::pwrite(to, buffer.data() + written, static_cast<std::size_t>(got - written), offset + written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      written += n;
    }
    offset += got;
  }
  return 0;
}

// The names of a file's extended attributes; empty where the file system has
// none. Nullopt when they cannot be listed.
std::optional<std::vector<std::string>> AttributeNames(int fd) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP) return std::vector<std::string>{};
      return std::nullopt;
    }
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (got < 0) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      names.emplace_back(list.data() + at);
      at += names.back().size() + 1;
    }
    return names;
  }
}

// Gives `to` exactly the extended attributes of `from`. False when any one
// cannot be read, set or removed.
bool CopyAttributes(int from, int to) {
  const auto names = AttributeNames(from);
  const auto present = AttributeNames(to);
  if (!names || !present) return false;
  for (const std::string& name : *names) {
    for (;;) {
      const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
      if (size < 0) return false;
      std::vector<char> value(static_cast<std::size_t>(size));
      const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
      if (got < 0 && errno == ERANGE) continue;
      if (got < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) return false;
      break;
    }
  }
  for (const std::string& name : *present) {
    if (std::find(names->begin(), names->end(), name) == names->end() && ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  return true;
}

class PosixRewrite final : public FileRewrite {
 public:
  PosixRewrite(std::string target, std::unique_ptr<RandomAccessFile> original, FileStamp stamp)
      : target_(std::move(target)),
        folder_(FolderOf(target_)),
        original_(std::move(original)),
        originalFd_(posix::DescriptorOf(*original_)),
        stamp_(stamp) {}

  bool MakeReplacement(std::string& why) {
    int error = 0;
    if (replacement_.Create(folder_, error)) return true;
    why = Failure("cannot create a temporary file in its folder", error);
    return false;
  }

  RandomAccessFile& Original() override { return *original_; }
  const FileStamp& StampAtBegin() const override { return stamp_; }
  RandomAccessFile& Replacement() override { return replacement_.file(); }
  std::string WrittenInPlaceBecause() const override { return inPlaceBecause_; }

  std::optional<RewriteFailure> Commit(const FileStamp& expected) override {
    const auto now = original_->Stamp();
    const auto named = IdentifyFile(target_);
    if (!now || !named || !(*now == expected) || !(*named == expected.identity)) {
      return RewriteFailure{RewriteFailure::Kind::Changed, "it was changed by another program while it was edited"};
    }
    struct stat old {};
    if (::fstat(originalFd_, &old) != 0) return Failed("cannot examine the file", errno);
    inPlaceBecause_ = RenameWouldLose(old);
    if (inPlaceBecause_.empty()) return RenameOver();
    return WriteInPlace(static_cast<std::int64_t>(old.st_size));
  }

 private:
  static RewriteFailure Failed(const std::string& step, int error) {
    return {RewriteFailure::Kind::Failed, Failure(step, error)};
  }

  // Gives the new file what the old one has; the first thing that cannot be
  // given, in words, or empty when a rename loses nothing. The owner comes
  // first, since changing it clears setuid, setgid and file capabilities.
  std::string RenameWouldLose(const struct stat& old) {
    const int fd = replacement_.fd();
    if (old.st_nlink > 1) return "it has " + std::to_string(old.st_nlink) + " names (hard links)";
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) return "its owner and group cannot be given to a new file";
    if (!CopyAttributes(originalFd_, fd)) return "its extended attributes cannot all be given to a new file";
    if (::fchmod(fd, old.st_mode & 07777) != 0) return "its mode cannot be given to a new file";
    return {};
  }

  std::optional<RewriteFailure> RenameOver() {
    if (!Sync(replacement_.fd())) return Failed("cannot flush the new file to the disk", errno);
    if (!replacement_.Name()) return Failed("cannot put the new file in the old one's place", errno);
    if (!RenameDurably(replacement_.path(), target_)) {
      return Failed("cannot put the new file in the old one's place", errno);
    }
    replacement_.Release();
    return std::nullopt;
  }

  // The new contents go into the file itself. Its old contents wait in a
  // file of their own, named and flushed, until the new ones are complete and
  // flushed: whatever happens meanwhile, even to this process, a whole copy
  // of them is on the disk (".vivedezov-XXXXXX.old", never removed as a
  // leftover).
  std::optional<RewriteFailure> WriteInPlace(std::int64_t oldSize) {
    struct stat made {};
    if (::fstat(replacement_.fd(), &made) != 0) return Failed("cannot examine the new file", errno);
    const auto newSize = static_cast<std::int64_t>(made.st_size);
    Temporary aside;
    int error = 0;
    if (aside.Create(folder_, error)) error = CopyContents(originalFd_, aside.fd(), oldSize);
    if (error == 0 && !(aside.Name(".old") && Sync(aside.fd()))) error = errno;
    if (error != 0) return Failed("cannot keep the old contents aside", error);
    error = CopyContents(replacement_.fd(), originalFd_, newSize);
    if (error == 0 && ::ftruncate(originalFd_, newSize) != 0) error = errno;
    if (error == 0 && !Sync(originalFd_)) error = errno;
    if (error == 0) return std::nullopt;

    const std::string why = Failure("cannot write the new contents into the file", error);
    int putBack = CopyContents(aside.fd(), originalFd_, oldSize);
    if (putBack == 0 && ::ftruncate(originalFd_, oldSize) != 0) putBack = errno;
    if (putBack == 0 && !Sync(originalFd_)) putBack = errno;
    if (putBack == 0) return RewriteFailure{RewriteFailure::Kind::Failed, why + "; its old contents are back"};
    // The only whole copy of the old contents is the one set aside: keep it.
    aside.Release();
    return RewriteFailure{RewriteFailure::Kind::Damaged, why + ", and its old contents could not be put back (" +
                                                             SystemErrorText(putBack) + "); they are kept in " +
                                                             aside.path()};
  }

  std::string target_;
  std::string folder_;
  std::unique_ptr<RandomAccessFile> original_;
  int originalFd_;
  FileStamp stamp_;
  Temporary replacement_;
  std::string inPlaceBecause_;
};

}  // namespace

std::unique_ptr<FileRewrite> FileRewrite::Begin(const std::string& path, std::string& why,
                                                std::chrono::milliseconds lockWait) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    why = Failure("cannot find the file", errno);
    return nullptr;
  }
  const std::string target = resolved;
  // A writer that held the lock may have put a new file in place meanwhile:
  // the lock then belongs to a file that is no longer there, so open again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string whyNot;
    auto original = RandomAccessFile::Open(target, RandomAccessFile::Mode::ReadWrite, whyNot);
    if (!original) {
      why = "cannot open the file: " + whyNot;
      return nullptr;
    }
    if (!original->LockWriters(lockWait)) {
      why = "cannot edit the file: " + original->LastError();
      return nullptr;
    }
    const auto stamp = original->Stamp();
    const auto named = IdentifyFile(target);
    if (!stamp) {
      why = "cannot examine the file: " + original->LastError();
      return nullptr;
    }
    if (!named || !named->SameFileAs(stamp->identity)) continue;
    RemoveLeftovers(FolderOf(target), NameOf(target));
    auto rewrite = std::make_unique<PosixRewrite>(target, std::move(original), *stamp);
    if (!rewrite->MakeReplacement(why)) return nullptr;
    return rewrite;
  }
  why = "cannot edit the file: other programs keep replacing it";
  return nullptr;
}

bool ReplaceDurably(const std::string& temporaryPath, const std::string& path) {
  return SyncPath(temporaryPath, O_RDONLY) && RenameDurably(temporaryPath, path);
}

Placement PlaceDurablyIfAbsent(const std::string& temporaryPath, const std::string& path) {
  if (!SyncPath(temporaryPath, O_RDONLY)) return Placement::Failed;
  if (::link(temporaryPath.c_str(), path.c_str()) == 0) {
    // The file has both names now; the temporary one goes, and the folder
    // is flushed so that the new name is on the disk.
    (void)::unlink(temporaryPath.c_str());
    (void)SyncPath(FolderOf(path), O_RDONLY | O_DIRECTORY);
    return Placement::Placed;
  }
  if (errno == EEXIST) return Placement::Taken;
  // A file system without hard links (FAT, some network ones): look, then rename.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) return Placement::Taken;
  if (errno != ENOENT) return Placement::Failed;
  return RenameDurably(temporaryPath, path) ? Placement::Placed : Placement::Failed;
}

}  // namespace vivedezov
