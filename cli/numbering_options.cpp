#include "numbering_options.h"

namespace vivedezov::cli {

ParsedArguments ParseArguments(std::span<const std::string> args) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--hex") {
      parsed.numbering.useHex = true;
    } else if (arg == "--decimal") {
      parsed.numbering.useHex = false;
    } else if (arg == "--zero-based") {
      parsed.numbering.startAtZero = true;
    } else if (arg == "--one-based") {
      parsed.numbering.startAtZero = false;
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else {
      parsed.otherOptions.push_back(arg);
    }
  }
  return parsed;
}

}  // namespace vivedezov::cli
