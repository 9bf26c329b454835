// Cheat files that emulators load at start, holding codes (places/cheat_codes.h):
//
// RetroArch 1.14: <cheat_database_path>/<core's library name>/<content>.cht,
//   a config file: cheats = "N", then cheatI_... keys. The entries use
//   RetroArch's own handler (cheatI_handler = "1"), which writes the value
//   into the core's RAM every frame: the core's handler (cheatI_code) acts
//   only with apply_cheats_after_load, and bsnes-mercury's then changes only
//   what the game reads, not the RAM. RetroArch rewrites the file when the
//   game closes, keeping only the entries it loaded, so more entries are
//   added by raising the "cheats" count in place: a second count line is
//   ignored and its entries lost. Addresses are the core's RAM offsets (NES
//   RAM $0000-$07FF as they are, SNES WRAM 7E0000-7FFFFF from 0).
// mednafen: <its home>/cheats/<module>.cht: a line "[KEY] name" for the
//   game, then two lines a cheat (the cheat, its conditions, empty for none):
//   "R A 1 L 0 007e0030 09 name". Only the first section with the game's key
//   is read, so cheats for a game that has a section go at its end.
// fceux: <its home>/cheats/<ROM name>.cht: "0030:09:name" a line (a cheat
//   that writes RAM every frame).
//
// Adding to a file never loses a byte of what it held: the old text stays as
// it was, and a file that cannot take more cheats that way is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "places/cheat_codes.h"
#include "places/state_map.h"

namespace vivedezov {

enum class CheatFormat { RetroArch, Mednafen, Fceux };

// "retroarch", "mednafen", "fceux"; the name of the emulator for people.
[[nodiscard]] std::string_view CheatFormatWord(CheatFormat format);
[[nodiscard]] std::string_view CheatFormatEmulator(CheatFormat format);
[[nodiscard]] std::optional<CheatFormat> ParseCheatFormat(std::string_view word);

// Why a file of `format` cannot hold `code` ("fceux plays only the NES"), or
// nullopt when it can.
[[nodiscard]] std::optional<std::string> WhyNotInFormat(CheatFormat format, const CheatCode& code);

// The format of the emulator that wrote a state with this map, when
// Vivedezov writes its cheat files (none for ZSNES and Kega Fusion).
[[nodiscard]] std::optional<CheatFormat> FormatOfState(const states::StateMap& map);

// What is written with the codes.
struct CheatFileEntries {
  std::span<const CheatCode> codes;
  std::string name;  // the cheats' name (each entry adds its code), may be empty
  // mednafen only: the game's key and the name its section line shows.
  std::string gameKey;
  std::string gameName;
};

// The text of the file after adding `entries` to the file now holding
// `existing` (empty for a new file); nullopt with `whyNot` when the existing
// text cannot take them without losing anything, or a code does not fit.
[[nodiscard]] std::optional<std::string> AddToCheatText(CheatFormat format, std::string_view existing,
                                                        const CheatFileEntries& entries, std::string& whyNot);

// The key mednafen files a game's cheats under for `module`, from the game
// file's bytes as mednafen loads them: nes the MD5 of an iNES file's program
// and character ROM (not its header or trainer), snes the MD5 of the whole
// file, snes_faust the first 16 bytes of the SHA-1 of the ROM without a
// 512-byte copier header, md the MD5 of the whole file; 32 lowercase
// hexadecimal digits. Nullopt with `whyNot` when the file is not one the
// module loads that way.
[[nodiscard]] std::optional<std::string> MednafenGameKey(std::string_view module,
                                                         std::span<const std::uint8_t> game, std::string& whyNot);

// The mednafen module whose cheat file and game key go with a state of this
// map: a mednafen state's own module, otherwise (another emulator's state, or
// a mednafen state that names none) mednafen's module for the console whose
// memory the map holds: nes, snes or md; nes when it holds none.
[[nodiscard]] std::string MednafenModule(const states::StateMap& map);

// The key in the name mednafen gives its states ("lives.b2020a1e...7d3.mc0"
// or ".mca"), when the name carries one.
[[nodiscard]] std::optional<std::string> MednafenKeyFromStateName(std::string_view fileName);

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
