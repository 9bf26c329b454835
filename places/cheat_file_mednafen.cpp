// mednafen's cheat files: <its home>/cheats/<module>.cht: a line "[KEY] name"
// for the game, then two lines a cheat (the cheat, its conditions, empty for
// none): "R A 1 L 0 007e0030 09 name". Only the first section with the game's
// key is read, so cheats for a game that has a section go at its end.
#include "places/cheat_text.h"
#include "places/cheat_writers.h"
#include "places/mednafen_game.h"

namespace vivedezov::cheat_writers {
namespace {

using namespace cheat_text;

// mednafen reads its cheat file a line at a time, and a line ends at CR, at
// LF or at NUL, each on its own: CR LF is a line and an empty one.
constexpr std::string_view kLineEnds("\r\n\0", 3);

// Calls `each` with every line of `text` as mednafen reads it, with its line
// end (the last line may have none), in order.
template <typename Each>
void ForEachMednafenLine(std::string_view text, Each&& each) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(kLineEnds, at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    each(text.substr(at, next - at));
    at = next;
  }
}

// A line without its line end.
std::string_view Content(std::string_view line) {
  return !line.empty() && kLineEnds.find(line.back()) != std::string_view::npos ? line.substr(0, line.size() - 1)
                                                                                 : line;
}

bool IsSection(std::string_view line) { return !line.empty() && line.front() == '['; }

// The line end the file already uses, so that added lines match it: CR LF,
// CR or LF.
std::string_view MednafenLineEnd(std::string_view existing) {
  const std::size_t end = existing.find_first_of(kLineEnds);
  if (end == std::string_view::npos || existing[end] != '\r') return "\n";
  return end + 1 < existing.size() && existing[end + 1] == '\n' ? "\r\n" : "\r";
}

// The text with a line end after its last line, if it lacks one.
std::string MednafenTerminated(std::string_view text, std::string_view lineEnd) {
  std::string out(text);
  if (!out.empty() && kLineEnds.find(out.back()) == std::string_view::npos) out += lineEnd;
  return out;
}

// mednafen reads the line after each cheat line as its conditions: whether
// the last cheat of `part` still waits for it (a section starts afresh).
bool LastCheatWantsConditions(std::string_view part) {
  bool wantsConditions = false;
  ForEachMednafenLine(part, [&](std::string_view line) {
    if (IsSection(line)) {
      wantsConditions = false;
    } else if (wantsConditions) {
      wantsConditions = false;
    } else if (!Trim(Content(line)).empty()) {
      wantsConditions = true;
    }
  });
  return wantsConditions;
}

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
  const std::string lineEnd(MednafenLineEnd(existing));
  std::string added;
  for (const CheatCode& code : entries.codes) added += MednafenLine(code, entries.name) + lineEnd + lineEnd;

  // Where the game's section starts (its "[KEY]" line) and where the next
  // section starts after it.
  std::size_t header = existing.size();
  std::size_t end = existing.size();
  std::size_t at = 0;
  ForEachMednafenLine(existing, [&](std::string_view line) {
    if (IsSection(line)) {
      // mednafen compares the 32 characters after '[' with the key.
      if (header == existing.size() && Content(line).substr(1, 32) == entries.gameKey) {
        header = at;
      } else if (header != existing.size() && end == existing.size()) {
        end = at;
      }
    }
    at += line.size();
  });
  if (header == existing.size()) {
    // A new section at the end. A cheat line that ends the file still takes
    // the next line as its conditions: give it an empty one first.
    std::string text = MednafenTerminated(existing, lineEnd);
    if (LastCheatWantsConditions(existing)) text += lineEnd;
    return text + "[" + entries.gameKey + "] " + OneLine(entries.gameName, false) + lineEnd + added;
  }
  // The cheats go at the end of the game's section, after an empty
  // conditions line for its last cheat if that still waits for one.
  std::string text = MednafenTerminated(existing.substr(0, end), lineEnd);
  if (LastCheatWantsConditions(existing.substr(header, end - header))) text += lineEnd;
  text += added;
  text += existing.substr(end);
  return text;
}

}  // namespace vivedezov::cheat_writers
