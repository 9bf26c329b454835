// Opening SOURCE and TARGET for diff and bisect, with messages that say which
// file is at fault and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "copy/file_access.h"

namespace vivedezov {

enum class ProblemKind {
  Refused,  // bad input: nothing was changed
  Failed,   // a file could not be opened, read or written
};

struct Problem {
  ProblemKind kind = ProblemKind::Refused;
  std::string message;
};

// A path given as UTF-8 text, on every platform (Windows would otherwise read
// a narrow string in the ANSI code page).
[[nodiscard]] std::filesystem::path PathFromUtf8(std::string_view utf8);

struct InputFile {
  std::string path;
  std::string_view role;  // "SOURCE" or "TARGET", as the usage line names it
  std::unique_ptr<RandomAccessFile> file;
  std::int64_t size = 0;

  // "SOURCE 'after.zs1'"
  [[nodiscard]] std::string Name() const;
};

// Opens `path` into `opened`. A missing path or one that is not a regular file
// is refused; a file that exists but cannot be opened or measured is a failure.
[[nodiscard]] std::optional<Problem> OpenInput(const std::string& path, std::string_view role,
                                               RandomAccessFile::Mode mode, InputFile& opened);

}  // namespace vivedezov
