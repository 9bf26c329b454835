#include "places/mednafen_game.h"

#include <algorithm>

#include "places/cheat_files.h"
#include "places/digests.h"
#include "platform/utf8_path.h"

namespace vivedezov {
namespace {

using states::Console;

// The console of the first section of `sections` (or inside them) that holds console memory.
std::optional<Console> ConsoleOf(const std::vector<states::MapSection>& sections) {
  for (const states::MapSection& section : sections) {
    if (section.memory) return section.memory->console;
    if (const auto inside = ConsoleOf(section.children)) return inside;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MednafenGameKey(std::string_view module, std::span<const std::uint8_t> game,
                                           std::string& whyNot) {
  if (module == "nes") {
    if (game.size() < 16 || game[0] != 'N' || game[1] != 'E' || game[2] != 'S' || game[3] != 0x1A) {
      whyNot = "it is not an iNES file (one that starts with NES and 1A)";
      return std::nullopt;
    }
    // NES 2.0 files can give sizes beyond the iNES fields; those are not read here.
    if ((game[7] & 0x0C) == 0x08 && game[9] != 0) {
      whyNot = "its NES 2.0 header gives sizes beyond the iNES fields";
      return std::nullopt;
    }
    const std::size_t trainer = (game[6] & 0x04) != 0 ? 512 : 0;
    const std::size_t romSize = std::size_t{game[4]} * 0x4000 + std::size_t{game[5]} * 0x2000;
    if (game.size() < 16 + trainer + romSize) {
      whyNot = "it is shorter than its header says";
      return std::nullopt;
    }
    return HexDigits(Md5(game.subspan(16 + trainer, romSize)));
  }
  if (module == "snes" || module == "md") return HexDigits(Md5(game));
  if (module == "snes_faust") {
    const std::size_t copierHeader = (game.size() & 0x7FFF) == 512 ? 512 : 0;
    const Sha1Digest sha1 = Sha1(game.subspan(copierHeader));
    return HexDigits(std::span(sha1).first(16));
  }
  whyNot = "Vivedezov does not know how mednafen's module '" + std::string(module) + "' keys its games";
  return std::nullopt;
}

std::string MednafenModule(const states::StateMap& map) {
  if (map.format == states::StateFormat::Mednafen && !map.core.empty()) return map.core;
  switch (ConsoleOf(map.sections).value_or(Console::Nes)) {
    case Console::Nes: return "nes";
    case Console::Snes: return "snes";
    case Console::Genesis: return "md";
  }
  return "nes";
}

bool IsMednafenKey(std::string_view key) {
  return key.size() == 32 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> MednafenKeyFromStateName(std::string_view fileName) {
  const std::string name = Utf8FromPath(PathFromUtf8(fileName).filename());
  const std::size_t last = name.rfind('.');
  if (last == std::string::npos || last < 33) return std::nullopt;
  const std::string key = name.substr(last - 32, 32);
  if (name[last - 33] != '.' || !IsMednafenKey(key)) return std::nullopt;
  return key;
}

std::optional<MednafenGame> MednafenGameFromFile(const states::StateMap& map, std::string_view gamePath,
                                                 std::span<const std::uint8_t> game, std::string& whyNot) {
  auto key = MednafenGameKey(MednafenModule(map), game, whyNot);
  if (!key) return std::nullopt;
  return MednafenGame{std::move(*key), Utf8FromPath(PathFromUtf8(gamePath).stem())};
}

std::optional<MednafenGame> MednafenGameFromStates(const states::StateMap& map,
                                                   std::span<const std::string> statePaths) {
  for (const std::string& path : statePaths) {
    if (auto key = MednafenKeyFromStateName(path)) {
      return MednafenGame{std::move(*key), GameNameOfState(statePaths.front(), map)};
    }
  }
  return std::nullopt;
}

}  // namespace vivedezov
