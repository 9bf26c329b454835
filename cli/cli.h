// vivedezov-cli: the engine and the help texts from a terminal.
#pragma once

#include "cli/output.h"
#include <span>
#include <string>

namespace vivedezov::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

// Runs the command line `args` (without the program name), writing to `out`
// and `err`, and returns the exit status.
int RunCli(std::span<const std::string> args, Output& out, Output& err);

}  // namespace vivedezov::cli
