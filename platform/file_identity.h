// Which file a path names: the same file through different path texts,
// symbolic links or hard links has one identity, and a file replaced by
// rename gets another one even when its size and bytes are the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vivedezov {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;  // inode; file index on Windows
  std::int64_t size = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

  // The same file on disk, whatever its size then and now.
  [[nodiscard]] bool SameFileAs(const FileIdentity& other) const {
    return device == other.device && index == other.index;
  }
};

// The identity of the file `path` (UTF-8) names now, following symbolic
// links; nullopt when it does not exist or cannot be examined. On Windows a
// file that another program holds open, even without sharing, can still be
// examined.
[[nodiscard]] std::optional<FileIdentity> IdentifyFile(const std::string& path);

// A file's identity with the time of its last change to the nanosecond (to
// 100 ns on Windows), as a careful editor takes it before reading the file
// and compares it before writing: another program's write changes it even
// when the size stays.
struct FileStamp {
  FileIdentity identity;
  std::int64_t modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Whether two paths name the same file on disk (sizes aside). False when
// either does not exist or cannot be examined.
[[nodiscard]] bool IsSameFile(const std::string& first, const std::string& second);

}  // namespace vivedezov
