// How mednafen knows a game: the module that plays it and the key its cheats
// are filed under, taken from the game file or from the name mednafen gives
// the game's save-states.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "places/state_map.h"

namespace vivedezov {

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

// Whether `key` is one as mednafen writes it: 32 lowercase hexadecimal digits.
[[nodiscard]] bool IsMednafenKey(std::string_view key);

// The key in the name mednafen gives its states ("lives.b2020a1e...7d3.mc0"
// or ".mca"), when the name carries one.
[[nodiscard]] std::optional<std::string> MednafenKeyFromStateName(std::string_view fileName);

// What mednafen files a game's cheats under: its key, and the name its
// section's line shows.
struct MednafenGame {
  std::string key;
  std::string name;
};

// The game as the game file at `gamePath` (UTF-8) with these bytes gives it:
// the key for the states' module, the name of the file without its
// extension. Nullopt with `whyNot` when the module does not key such a file.
[[nodiscard]] std::optional<MednafenGame> MednafenGameFromFile(const states::StateMap& map, std::string_view gamePath,
                                                               std::span<const std::uint8_t> game,
                                                               std::string& whyNot);

// The game as the states' names give it: the key of the first name that
// carries one, the name of the first state's game; nullopt when no name
// carries a key (the game file must then be given).
[[nodiscard]] std::optional<MednafenGame> MednafenGameFromStates(const states::StateMap& map,
                                                                 std::span<const std::string> statePaths);

}  // namespace vivedezov
