// Writing a whole new file through a temporary one, the same on every system:
// the system's part is ReplaceDurably and PlaceDurablyIfAbsent.
#include "platform/durable_replace.h"
#include "platform/utf8_path.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vivedezov {
DurableWrite WriteFileDurably(const std::string& path, std::string_view contents, const std::string& temporaryPath,
                              bool replaceExisting, std::string& why) {
  std::error_code ignored;
  {
    // Truncating means a file already at temporaryPath is overwritten rather than appended to.
    std::ofstream file(PathFromUtf8(temporaryPath), std::ios::binary | std::ios::trunc);
    if (!file) {
      why = "cannot create " + temporaryPath;
      return DurableWrite::Failed;
    }
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the stream's buffer, so the check below also catches write errors that only
    // show up on that flush.
    file.close();
    if (!file) {
      std::filesystem::remove(PathFromUtf8(temporaryPath), ignored);
      why = "cannot write " + temporaryPath;
      return DurableWrite::Failed;
    }
  }
  // ReplaceDurably only reports success or failure, so its bool is mapped onto Placement; only
  // PlaceDurablyIfAbsent can yield Taken.
  const Placement placement = replaceExisting ? (ReplaceDurably(temporaryPath, path) ? Placement::Placed
                                                                                      : Placement::Failed)
                                              : PlaceDurablyIfAbsent(temporaryPath, path);
  if (placement == Placement::Placed) return DurableWrite::Written;
  // Errors from this cleanup go into `ignored`, so a failed removal never changes the result
  // reported below.
  std::filesystem::remove(PathFromUtf8(temporaryPath), ignored);
  if (placement == Placement::Taken) return DurableWrite::Taken;
  why = "cannot put " + temporaryPath + " in place of " + path;
  return DurableWrite::Failed;
}

}  // namespace vivedezov
