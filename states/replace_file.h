// Replacing a file's whole contents safely: the new bytes go to a temporary
// file in the same folder, which is flushed to the disk, given the old file's
// permissions and renamed over it. A failure at any step leaves the old file
// exactly as it was and removes the temporary file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vivedezov {

// Replaces the file at `path` (UTF-8; a symbolic link is followed, so the
// file it names is replaced) with `bytes`. Returns nullopt on success, or a
// few words on the step that failed ("cannot write the new file: no space
// left on the device").
[[nodiscard]] std::optional<std::string> ReplaceFileContents(const std::string& path,
                                                            std::span<const std::byte> bytes);

}  // namespace vivedezov
