// The cheat file formats Vivedezov writes, one row each: the emulator, where
// it keeps the file, which codes it holds, and how cheats are added to its
// text. A new format is a new writer (places/cheat_file_<emulator>.cpp,
// declared in places/cheat_writers.h) and its row in cheat_formats.cpp.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "places/cheat_codes.h"
#include "places/state_map.h"

namespace vivedezov {

enum class CheatFormat { RetroArch, Mednafen, Fceux };

// What is written with the codes.
struct CheatFileEntries {
  std::span<const CheatCode> codes;
  std::string name;  // the cheats' name (each entry adds its code), may be empty
  // mednafen only: the game's key and the name its section line shows.
  std::string gameKey;
  std::string gameName;
};

// The folder an emulator's own folder lies in, when no variable names it.
enum class UserFolder {
  Home,    // the user's home
  Config,  // the user's configuration folder (~/.config)
};

struct CheatFormatRow {
  CheatFormat format;
  std::string_view word;      // as --format takes it: "retroarch"
  std::string_view emulator;  // for people: "RetroArch"
  states::StateFormat states;  // the format of the emulator's save-states
  // The folder the emulator keeps its states in ("mcs"), and how many folders
  // up from a state it may lie (RetroArch may sort states into a folder per
  // core or per content); the emulator's cheat folder "cheats" lies beside it.
  std::string_view statesFolder;
  int statesFolderLevels;
  // The emulator's own folder, which holds its folder "cheats": the one the
  // variable `homeVariable` names when it is set, else `homeFolder` in
  // `homeBase`.
  std::string_view homeVariable;
  UserFolder homeBase;
  std::string_view homeFolder;
  // When and how the emulator reads the file, for the player.
  std::string_view about;
  // The file's name in the cheat folder, for a state of `map` of the game `gameName`.
  std::string (*fileName)(const states::StateMap& map, std::string_view gameName);
  // Why the format cannot hold `code`, or nullopt when it can.
  std::optional<std::string> (*whyNot)(const CheatCode& code);
  // The text after adding `entries` (each a code the format holds) to the
  // file now holding `existing`; nullopt with `whyNot` when the existing text
  // cannot take them without losing anything.
  std::optional<std::string> (*add)(std::string_view existing, const CheatFileEntries& entries, std::string& whyNot);
};

[[nodiscard]] std::span<const CheatFormatRow> CheatFormats();
[[nodiscard]] const CheatFormatRow& FormatRow(CheatFormat format);

// "retroarch", "mednafen", "fceux" in any case.
[[nodiscard]] std::optional<CheatFormat> ParseCheatFormat(std::string_view word);

// The format of the emulator that wrote a state with this map, when
// Vivedezov writes its cheat files (none for ZSNES and Kega Fusion).
[[nodiscard]] std::optional<CheatFormat> FormatOfState(const states::StateMap& map);

}  // namespace vivedezov
