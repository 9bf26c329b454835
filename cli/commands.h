// One function per vivedezov-cli command; each gets the arguments after its
// name and returns the exit status.
#pragma once

#include "cli/output.h"
#include <span>
#include <string>
#include <string_view>

namespace vivedezov::cli {

using CommandFunction = int (*)(std::span<const std::string> args, Output& out, Output& err);

struct Command {
  std::string_view name;
  std::string_view summary;
  CommandFunction run;
};

int RunCopyCommand(std::span<const std::string> args, Output& out, Output& err);
int RunFormulasCommand(std::span<const std::string> args, Output& out, Output& err);
int RunDiffCommand(std::span<const std::string> args, Output& out, Output& err);
int RunBisectCommand(std::span<const std::string> args, Output& out, Output& err);
int RunConvertCommand(std::span<const std::string> args, Output& out, Output& err);
int RunMapCommand(std::span<const std::string> args, Output& out, Output& err);
int RunCheatCommand(std::span<const std::string> args, Output& out, Output& err);
int RunFceuxScriptCommand(std::span<const std::string> args, Output& out, Output& err);
int RunPictureCommand(std::span<const std::string> args, Output& out, Output& err);
// bisect with its answers read from `in` (RunBisectCommand reads standard input).
int RunBisect(std::span<const std::string> args, Input& in, Output& out, Output& err);

}  // namespace vivedezov::cli
