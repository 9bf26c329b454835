// POSIX: mkostemp(3) beside the file, write(2), fchmod/fchown to the old
// file's mode and owner, fsync(2), rename(2), then fsync of the folder so the
// new name is on the disk too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "copy/file_access.h"
#include "states/replace_file.h"

namespace vivedezov {
namespace {

std::string Failure(const std::string& step) { return step + ": " + SystemErrorText(errno); }

bool WriteAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReplaceFileContents(const std::string& path, std::span<const std::byte> bytes) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return Failure("cannot find the file");
  const std::string target = resolved;
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return Failure("cannot find the file");

  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  std::string name = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".vivedezov-XXXXXX";
  std::vector<char> temporary(name.begin(), name.end());
  temporary.push_back('\0');
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Failure("cannot create a temporary file in its folder");

  auto abandon = [&](const std::string& step) {
    const std::string why = Failure(step);
    ::close(fd);
    ::unlink(temporary.data());
    return why;
  };
  if (!WriteAll(fd, bytes)) return abandon("cannot write the new file");
  if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon("cannot give the new file the old one's permissions");
  // Keep the owner where the process may (as root, or the same owner).
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return abandon("cannot give the new file its owner");
  if (::fsync(fd) != 0) return abandon("cannot flush the new file to the disk");
  if (::close(fd) != 0) {
    const std::string why = Failure("cannot close the new file");
    ::unlink(temporary.data());
    return why;
  }
  if (::rename(temporary.data(), target.c_str()) != 0) {
    const std::string why = Failure("cannot put the new file in the old one's place");
    ::unlink(temporary.data());
    return why;
  }
  // The rename is done; flushing the folder makes it survive a power cut.
  // Nothing can be undone any more, so a failure here is not reported.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

}  // namespace vivedezov
