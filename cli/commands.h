// One function per vivedezov-cli command; each gets the arguments after its
// name and returns the exit status.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace vivedezov::cli {

using CommandFunction = int (*)(std::span<const std::string> args, std::ostream& out, std::ostream& err);

struct Command {
  std::string_view name;
  std::string_view summary;
  CommandFunction run;
};

int RunCopyCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunFormulasCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunDiffCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunBisectCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunConvertCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int RunMapCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
// bisect with its answers read from `in` (RunBisectCommand reads standard input).
int RunBisect(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace vivedezov::cli
