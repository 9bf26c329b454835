// mednafen's cheat files: <its home>/cheats/<module>.cht: a line "[KEY] name"
// for the game, then two lines a cheat (the cheat, its conditions, empty for
// none): "R A 1 L 0 007e0030 09 name". Only the first section with the game's
// key is read, so cheats for a game that has a section go at its end.
#include <span>
#include <vector>

#include "places/cheat_text.h"
#include "places/cheat_writers.h"
#include "places/mednafen_game.h"

namespace vivedezov::cheat_writers {
namespace {

using namespace cheat_text;

std::string MednafenLine(const CheatCode& code, std::string_view name) {
  const bool word = code.width == 2;
  return std::string("R A ") + (word ? "2 B" : "1 L") + " 0 " + LowercaseHex(code.address, 8) + " " +
         LowercaseHex(code.value, 2 * code.width) + " " + EntryName(name, code, false);
}

}  // namespace

std::string MednafenFileName(const states::StateMap& map, std::string_view) { return MednafenModule(map) + ".cht"; }

std::optional<std::string> WhyNotInMednafen(const CheatCode&) { return std::nullopt; }

std::optional<std::string> AddMednafen(std::string_view existing, const CheatFileEntries& entries,
                                       std::string& whyNot) {
  if (!IsMednafenKey(entries.gameKey)) {
    whyNot = "mednafen files cheats under the game's key, 32 lowercase hexadecimal digits, not '" + entries.gameKey + "'";
    return std::nullopt;
  }
  const std::string lineEnd(LineEnd(existing));
  std::string added;
  for (const CheatCode& code : entries.codes) added += MednafenLine(code, entries.name) + lineEnd + lineEnd;

  std::vector<std::string_view> lines;
  ForEachLine(existing, [&](std::string_view line) { lines.push_back(line); });
  const auto isSection = [](std::string_view line) { return !line.empty() && line.front() == '['; };
  // mednafen reads the line after each cheat line as its conditions: whether
  // the last cheat of `part` still waits for it (a section starts afresh).
  const auto lastCheatWantsConditions = [&](std::span<const std::string_view> part) {
    bool wantsConditions = false;
    for (const std::string_view line : part) {
      if (isSection(line)) {
        wantsConditions = false;
      } else if (wantsConditions) {
        wantsConditions = false;
      } else if (!Trim(line).empty()) {
        wantsConditions = true;
      }
    }
    return wantsConditions;
  };
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // mednafen compares the 32 characters after '[' with the key.
    if (isSection(lines[i]) && lines[i].substr(1, 32) == entries.gameKey) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    // A new section at the end. A cheat line that ends the file still takes
    // the next line as its conditions: give it an empty one first.
    std::string text = Terminated(existing, lineEnd);
    if (lastCheatWantsConditions(lines)) text += lineEnd;
    return text + "[" + entries.gameKey + "] " + OneLine(entries.gameName, false) + lineEnd + added;
  }
  // The end of the game's section, and whether its last cheat still waits
  // for its conditions line.
  std::size_t end = header + 1;
  while (end < lines.size() && !isSection(lines[end])) ++end;
  std::string text;
  for (std::size_t i = 0; i < end; ++i) text += lines[i];
  text = Terminated(text, lineEnd);
  if (lastCheatWantsConditions(std::span(lines).subspan(header + 1, end - header - 1))) text += lineEnd;
  text += added;
  for (std::size_t i = end; i < lines.size(); ++i) text += lines[i];
  return text;
}

}  // namespace vivedezov::cheat_writers
