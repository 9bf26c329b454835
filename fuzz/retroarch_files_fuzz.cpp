// Any bytes as RetroArch's content history and as its retroarch.cfg, and as
// the names of a state and a game: a reason or entries, never a crash. Every
// entry read has a game and a core.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/retroarch_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vivedezov::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto playlist = ParsePlaylist(text);
  if (const auto* entries = std::get_if<std::vector<HistoryEntry>>(&playlist)) {
    for (const HistoryEntry& entry : *entries) {
      if (entry.path.empty() || entry.corePath.empty()) std::abort();
    }
    (void)FindInHistory(*entries, text.substr(0, size / 2), text.substr(size / 2));
  } else if (std::get<std::string>(playlist).empty()) {
    std::abort();
  }
  (void)ParseRetroArchConfig(text, ":folder", "~home");
  (void)ContentNameOfState(text);
  (void)ContentNameOfPath(text);
  return 0;
}
