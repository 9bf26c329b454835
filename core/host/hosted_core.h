// The core host's side of libretro: one core and one game, loaded once, and
// the environment a frontend gives them (pixel formats, core options at their
// defaults, the log, folders, the memory map), without a window, sound or
// input. A core is a set of plain C functions that call back into plain
// functions, so there is one HostedCore per process.
#pragma once

#include <string>
#include <variant>

#include "core/protocol.h"

namespace vivedezov::core {

// Loads the core and the game; a refusal in words when either will not load.
[[nodiscard]] std::variant<CoreInfo, std::string> LoadCore(const LoadRequest& request);

// Unserializes a state and runs frames, as RunRequest describes.
[[nodiscard]] std::variant<RunReply, std::string> RunCore(const RunRequest& request);

}  // namespace vivedezov::core
