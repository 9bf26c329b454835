// RetroArch 1.14's cheat files: <cheat_database_path>/<core's library
// name>/<content>.cht, a config file: cheats = "N", then cheatI_... keys. The
// entries use RetroArch's own handler (cheatI_handler = "1"), which writes the
// value into the core's RAM every frame: the core's handler (cheatI_code) acts
// only with apply_cheats_after_load, and bsnes-mercury's then changes only
// what the game reads, not the RAM. RetroArch rewrites the file when the game
// closes, keeping only the entries it loaded, so more entries are added by
// raising the "cheats" count in place: a second count line is ignored and its
// entries lost. Addresses are the core's RAM offsets (NES RAM $0000-$07FF as
// they are, SNES WRAM 7E0000-7FFFFF from 0).
#include <algorithm>
#include <utility>
#include <vector>

#include "places/cheat_text.h"
#include "places/cheat_writers.h"

namespace vivedezov::cheat_writers {
namespace {

using namespace cheat_text;
using states::Console;

constexpr std::int64_t kSnesWramBase = 0x7E0000;
constexpr std::int64_t kSnesWramEnd = 0x800000;
constexpr std::int64_t kNesRamSize = 0x800;
// RetroArch keeps the count of cheats in an unsigned 32-bit number.
constexpr std::uint64_t kMostCheats = 0xFFFFFFFF;

std::optional<std::int64_t> RetroArchAddress(const CheatCode& code) {
  if (code.width != 1) return std::nullopt;
  if (code.console == Console::Nes && code.address >= 0 && code.address < kNesRamSize) return code.address;
  if (code.console == Console::Snes && code.address >= kSnesWramBase && code.address < kSnesWramEnd) {
    return code.address - kSnesWramBase;
  }
  return std::nullopt;
}

std::string RetroArchEntry(std::uint64_t index, const CheatCode& code, std::string_view name,
                           std::string_view lineEnd) {
  const std::string key = "cheat" + std::to_string(index) + "_";
  const std::pair<std::string, std::string> fields[] = {
      {"desc", EntryName(name, code, true) + " (set in RAM every frame)"},
      {"enable", "true"},
      {"handler", "1"},
      {"address", std::to_string(*RetroArchAddress(code))},
      {"value", std::to_string(code.value)},
      {"memory_search_size", "3"},
      {"cheat_type", "1"},
      {"big_endian", "false"},
      {"repeat_count", "1"},
      {"repeat_add_to_value", "0"},
      {"repeat_add_to_address", "1"},
  };
  std::string text;
  for (const auto& [field, value] : fields) text += key + field + " = \"" + value + "\"" + std::string(lineEnd);
  return text;
}

}  // namespace

std::string RetroArchFileName(const states::StateMap& map, std::string_view gameName) {
  return map.core.empty() ? std::string(gameName) + ".cht" : map.core + "/" + std::string(gameName) + ".cht";
}

std::optional<std::string> WhyNotInRetroArch(const CheatCode& code) {
  if (RetroArchAddress(code)) return std::nullopt;
  return "RetroArch's cheat handler reaches only the NES RAM ($0000-$07FF) and the SNES work RAM "
         "(7E0000-7FFFFF) here, not " + WriteCode(code);
}

std::optional<std::string> AddRetroArch(std::string_view existing, const CheatFileEntries& entries,
                                        std::string& whyNot) {
  const std::string_view lineEnd = LineEnd(existing);
  std::vector<const char*> countLines;  // where each line giving the count starts
  std::optional<std::uint64_t> count;
  std::uint64_t highestIndex = 0;
  bool anyIndex = false;
  bool otherSettings = false;
  bool refused = false;
  ForEachLine(existing, [&](std::string_view whole) {
    const std::string_view line = Trim(whole);
    if (refused || line.empty() || line.front() == '#') return;
    const std::size_t equals = line.find('=');
    const std::string_view key = Trim(line.substr(0, equals));
    if (equals == std::string_view::npos) {
      otherSettings = true;
      return;
    }
    if (key == "cheats") {
      const auto value = ParseNumber(line.substr(equals + 1));
      if (!value) {
        whyNot = "its line '" + std::string(line) + "' does not give a number of cheats";
        refused = true;
        return;
      }
      if (count && *count != *value) {
        whyNot = "it gives the number of cheats twice, " + std::to_string(*count) + " and " + std::to_string(*value);
        refused = true;
        return;
      }
      count = value;
      countLines.push_back(whole.data());
    } else if (key.starts_with("cheat") && key.size() > 5 && key[5] >= '0' && key[5] <= '9') {
      const std::size_t underscore = key.find('_');
      const std::string_view digits = key.substr(5, underscore - 5);
      if (const auto index = ParseNumber(digits)) {
        highestIndex = anyIndex ? std::max(highestIndex, *index) : *index;
        anyIndex = true;
      } else if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
        whyNot = "it holds entries for cheat " + std::string(digits) + ", beyond any count";
        refused = true;
      }
    } else {
      otherSettings = true;
    }
  });
  if (refused) return std::nullopt;
  if (!count && (anyIndex || otherSettings)) {
    whyNot = "it is not a RetroArch cheat file (it has no line 'cheats = N')";
    return std::nullopt;
  }
  const std::uint64_t first = count.value_or(0);
  if (anyIndex && highestIndex >= first) {
    // RetroArch ignores entries beyond the count; numbering on from the count
    // would give them a second meaning.
    whyNot = "it holds entries for cheat " + std::to_string(highestIndex) + " beyond its count of " +
             std::to_string(first);
    return std::nullopt;
  }
  if (first > kMostCheats || entries.codes.size() > kMostCheats - first) {
    whyNot = "its count of cheats, " + std::to_string(first) + ", leaves no room for " +
             std::to_string(entries.codes.size()) + " more (RetroArch counts up to " + std::to_string(kMostCheats) + ")";
    return std::nullopt;
  }
  const std::string total = "cheats = \"" + std::to_string(first + entries.codes.size()) + "\"";
  std::string text;
  if (!count) {
    text = Terminated(existing, lineEnd);
    for (const std::string_view comment :
         {"# Cheats written by Vivedezov. Each uses RetroArch's own cheat handler (handler 1),",
          "# which sets the value in the core's RAM every frame: the core's handler (a code)",
          "# acts only with apply_cheats_after_load, and bsnes-mercury's changes only what the",
          "# game reads. RetroArch rewrites this file, without these lines, when the game closes."}) {
      text += std::string(comment) + std::string(lineEnd);
    }
    text += total + std::string(lineEnd);
  } else {
    std::size_t nextCount = 0;  // the count lines come in the order of the lines
    ForEachLine(existing, [&](std::string_view line) {
      if (nextCount == countLines.size() || countLines[nextCount] != line.data()) {
        text += line;
        return;
      }
      ++nextCount;
      const bool crlf = line.ends_with("\r\n");
      text += total + (line.ends_with('\n') ? (crlf ? "\r\n" : "\n") : "");
    });
    text = Terminated(text, lineEnd);
  }
  for (std::size_t i = 0; i < entries.codes.size(); ++i) {
    text += RetroArchEntry(first + i, entries.codes[i], entries.name, lineEnd);
  }
  return text;
}

}  // namespace vivedezov::cheat_writers
