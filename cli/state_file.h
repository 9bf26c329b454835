// A save-state's bytes for the commands that read its map (map, convert
// --state), with the file name's fixed layout (*.ZS?, *.GS?) when it has one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/input_file.h"
#include "places/state_map.h"

namespace vivedezov::cli {

struct StateFile {
  std::vector<std::uint8_t> bytes;
  std::optional<SaveStateKind> fixedLayout;  // from the file name
};

// Reads the whole of `path` as it is on disk. Maps describe plain states, so
// this is the one place that will read through a compressed container.
// `role` names the file in a problem ("STATE 'lives.fc0' does not exist").
[[nodiscard]] std::optional<Problem> ReadStateFile(const std::string& path, StateFile& state,
                                                   std::string_view role = "STATE");

// The map of `state`, or a refusal naming the file when its format has none.
[[nodiscard]] std::optional<Problem> MapStateFile(const std::string& path, const StateFile& state,
                                                  std::optional<states::StateMap>& map);

}  // namespace vivedezov::cli
