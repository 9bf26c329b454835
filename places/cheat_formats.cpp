#include "places/cheat_formats.h"

#include "places/cheat_text.h"
#include "places/cheat_writers.h"

namespace vivedezov {
namespace {

using namespace cheat_writers;

constexpr CheatFormatRow kFormats[] = {
    {CheatFormat::RetroArch, "retroarch", "RetroArch", states::StateFormat::RetroArch, "states", 2, "",
     UserFolder::Config, "retroarch",
     "RetroArch reads this file when the game starts, if its cheat folder is this file's folder's parent "
     "(Settings > Directory > Cheat Files), and writes it again when the game closes: save while the game "
     "is closed. The cheats use RetroArch's own handler, which sets the RAM every frame.",
     RetroArchFileName, WhyNotInRetroArch, AddRetroArch},
    {CheatFormat::Mednafen, "mednafen", "mednafen", states::StateFormat::Mednafen, "mcs", 1, "MEDNAFEN_HOME",
     UserFolder::Home, ".mednafen",
     "mednafen reads the cheats of its cheats folder when the game starts; it files them under a key of the "
     "game, which comes from the state's name or from the game file.",
     MednafenFileName, WhyNotInMednafen, AddMednafen},
    {CheatFormat::Fceux, "fceux", "fceux", states::StateFormat::Fceux, "fcs", 1, "", UserFolder::Home, ".fceux",
     "fceux reads this file from its cheats folder when the game starts.", FceuxFileName, WhyNotInFceux, AddFceux},
};

}  // namespace

std::span<const CheatFormatRow> CheatFormats() { return kFormats; }

const CheatFormatRow& FormatRow(CheatFormat format) {
  for (const CheatFormatRow& row : kFormats) {
    if (row.format == format) return row;
  }
  return kFormats[0];  // every format has its row
}

std::optional<CheatFormat> ParseCheatFormat(std::string_view word) {
  const std::string lower = cheat_text::Lowercase(word);
  for (const CheatFormatRow& row : kFormats) {
    if (lower == row.word) return row.format;
  }
  return std::nullopt;
}

std::optional<CheatFormat> FormatOfState(const states::StateMap& map) {
  for (const CheatFormatRow& row : kFormats) {
    if (row.states == map.format) return row.format;
  }
  return std::nullopt;
}

}  // namespace vivedezov
