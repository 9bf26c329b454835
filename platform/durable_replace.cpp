// Writing a whole new file through a temporary one, the same on every system:
// the system's part is ReplaceDurably and PlaceDurablyIfAbsent.
#include "platform/durable_replace.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vivedezov {
namespace {

std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

DurableWrite WriteFileDurably(const std::string& path, std::string_view contents, const std::string& temporaryPath,
                              bool replaceExisting, std::string& why) {
  std::error_code ignored;
  {
    std::ofstream file(Utf8Path(temporaryPath), std::ios::binary | std::ios::trunc);
    if (!file) {
      why = "cannot create " + temporaryPath;
      return DurableWrite::Failed;
    }
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    file.close();
    if (!file) {
      std::filesystem::remove(Utf8Path(temporaryPath), ignored);
      why = "cannot write " + temporaryPath;
      return DurableWrite::Failed;
    }
  }
  const Placement placement = replaceExisting ? (ReplaceDurably(temporaryPath, path) ? Placement::Placed
                                                                                      : Placement::Failed)
                                              : PlaceDurablyIfAbsent(temporaryPath, path);
  if (placement == Placement::Placed) return DurableWrite::Written;
  std::filesystem::remove(Utf8Path(temporaryPath), ignored);
  if (placement == Placement::Taken) return DurableWrite::Taken;
  why = "cannot put " + temporaryPath + " in place of " + path;
  return DurableWrite::Failed;
}

}  // namespace vivedezov
