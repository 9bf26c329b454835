// Opening SOURCE and TARGET for diff and bisect, with messages that say which
// file is at fault and why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_access.h"
#include "platform/utf8_path.h"
#include "states/save_state.h"

namespace vivedezov {

enum class ProblemKind {
  Refused,  // bad input: nothing was changed
  Failed,   // a file could not be opened, read or written
};

struct Problem {
  ProblemKind kind = ProblemKind::Refused;
  std::string message;
};

// SOURCE or TARGET opened as a save-state: `file` reads and writes its plain
// bytes, whatever container it is packed in, and `size` is their number.
struct InputFile {
  std::string path;
  std::string_view role;  // "SOURCE" or "TARGET", as the usage line names it
  std::unique_ptr<SaveState> state;
  RandomAccessFile* file = nullptr;  // state's plain bytes
  std::int64_t size = 0;

  // "SOURCE 'after.zs1'"
  [[nodiscard]] std::string Name() const;
  [[nodiscard]] bool Packed() const { return state && state->container() != Container::Plain; }
  // Writes what was written to `file` into the file on disk: nothing to do for
  // a plain state; a packed one replaces the file as a whole.
  [[nodiscard]] std::optional<Problem> Commit();
};

// Opens `path` into `opened` through its container. A missing path or one
// that is not a regular file, and a damaged container, are refused; a file
// that exists but cannot be opened or read is a failure.
[[nodiscard]] std::optional<Problem> OpenInput(const std::string& path, std::string_view role,
                                               RandomAccessFile::Mode mode, InputFile& opened);

}  // namespace vivedezov
