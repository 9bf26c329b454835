// Cheat files that emulators load at start, holding codes (places/cheat_codes.h),
// in the formats of places/cheat_formats.h.
//
// Adding to a file never loses a byte of what it held: the old text stays as
// it was, and a file that cannot take more cheats that way is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "places/cheat_codes.h"
#include "places/cheat_formats.h"
#include "places/mednafen_game.h"
#include "places/state_map.h"

namespace vivedezov {

// Why a file of `format` cannot hold `code` ("fceux plays only the NES"), or
// nullopt when it can.
[[nodiscard]] std::optional<std::string> WhyNotInFormat(CheatFormat format, const CheatCode& code);

// The text of the file after adding `entries` to the file now holding
// `existing` (empty for a new file); nullopt with `whyNot` when the existing
// text cannot take them without losing anything, or a code does not fit.
[[nodiscard]] std::optional<std::string> AddToCheatText(CheatFormat format, std::string_view existing,
                                                        const CheatFileEntries& entries, std::string& whyNot);

// The game's file name without folder and extension, as an emulator derives
// it from a state's name: RetroArch "lives.state1" and fceux "lives.fc0" ->
// "lives", mednafen "lives.<key>.mc0" -> "lives".
[[nodiscard]] std::string GameNameOfState(std::string_view statePath, const states::StateMap& map);

// Where the emulator looks for the cheat file of a game, relative to its
// cheat folder: RetroArch "bsnes-mercury/lives.cht", mednafen "snes.cht",
// fceux "lives.cht".
[[nodiscard]] std::string CheatFileName(CheatFormat format, const states::StateMap& map, std::string_view gameName);

// The emulator's cheat folder as seen from the state's path: the folder
// "cheats" beside the folder the emulator keeps its states in (mednafen
// "mcs", fceux "fcs", RetroArch "states", possibly with a folder of the
// core's name between); nullopt when the state does not lie in such a folder.
[[nodiscard]] std::optional<std::string> CheatFolderBesideState(CheatFormat format, std::string_view statePath);

// The largest cheat file: emulators' cheat files hold a few hundred cheats at
// most, a few kilobytes each in RetroArch's format. A larger file is not a
// cheat file, and is refused before it is read.
inline constexpr std::uintmax_t kLargestCheatFile = std::uintmax_t{8} << 20;

// Why a cheat file was not written: `refused` when the file cannot take the
// cheats (or is no file), otherwise it could not be read or written.
struct CheatFileProblem {
  bool refused = false;
  std::string message;
};

// Adds `entries` to the cheat file at `path` (UTF-8), creating it and its
// folder, or, with `replace`, replacing what it held. The new text goes to a
// temporary file beside it first and then in its place, so the old file is
// never left half written; after a problem it is as it was. An existing file
// is rewritten as the copy rewrites a state (platform/durable_replace.h): it
// keeps its owner, mode and attributes, and if the emulator rewrites it
// meanwhile (RetroArch does when a game closes) it is left as the emulator
// wrote it and the problem says so. A new file never takes the place of one
// that the emulator made meanwhile: the cheats are added to that one.
[[nodiscard]] std::optional<CheatFileProblem> WriteCheatFile(const std::string& path, CheatFormat format,
                                                             const CheatFileEntries& entries, bool replace);

}  // namespace vivedezov
