// fceux's cheat files: <its home>/cheats/<ROM name>.cht, "0030:09:name" a
// line (a cheat that writes RAM every frame).
#include "places/cheat_text.h"
#include "places/cheat_writers.h"

namespace vivedezov::cheat_writers {

using namespace cheat_text;

// The file is named after the game alone; the map is not consulted.
std::string FceuxFileName(const states::StateMap&, std::string_view gameName) {
  return std::string(gameName) + ".cht";
}

std::optional<std::string> WhyNotInFceux(const CheatCode& code) {
  // Only single NES bytes qualify; any other code is refused with its written form.
  if (code.console == states::Console::Nes && code.width == 1) return std::nullopt;
  return "fceux plays only the NES, not " + WriteCode(code);
}

std::optional<std::string> AddFceux(std::string_view existing, const CheatFileEntries& entries, std::string&) {
  const std::string lineEnd(LineEnd(existing));
  // New lines use the line end the file already has and start on a fresh line.
  std::string text = Terminated(existing, lineEnd);
  for (const CheatCode& code : entries.codes) {
    // Each code adds a line such as "0030:09:name", in lowercase hex.
    text += LowercaseHex(code.address, 4) + ":" + LowercaseHex(code.value, 2) + ":" +
            EntryName(entries.name, code, false) + lineEnd;
  }
  return text;
}

}  // namespace vivedezov::cheat_writers
