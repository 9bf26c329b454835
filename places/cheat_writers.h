// The rules and writers of each cheat file format, one file each
// (places/cheat_file_<emulator>.cpp), for the rows of places/cheat_formats.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "places/cheat_formats.h"

namespace vivedezov::cheat_writers {

[[nodiscard]] std::string RetroArchFileName(const states::StateMap& map, std::string_view gameName);
[[nodiscard]] std::optional<std::string> WhyNotInRetroArch(const CheatCode& code);
[[nodiscard]] std::optional<std::string> AddRetroArch(std::string_view existing, const CheatFileEntries& entries,
                                                      std::string& whyNot);

[[nodiscard]] std::string MednafenFileName(const states::StateMap& map, std::string_view gameName);
[[nodiscard]] std::optional<std::string> WhyNotInMednafen(const CheatCode& code);
[[nodiscard]] std::optional<std::string> AddMednafen(std::string_view existing, const CheatFileEntries& entries,
                                                     std::string& whyNot);

[[nodiscard]] std::string FceuxFileName(const states::StateMap& map, std::string_view gameName);
[[nodiscard]] std::optional<std::string> WhyNotInFceux(const CheatCode& code);
[[nodiscard]] std::optional<std::string> AddFceux(std::string_view existing, const CheatFileEntries& entries,
                                                  std::string& whyNot);

}  // namespace vivedezov::cheat_writers
