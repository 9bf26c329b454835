#include "numbering_options.h"

#include <algorithm>

namespace vivedezov::cli {

ParsedArguments ParseArguments(std::span<const std::string> args, std::span<const std::string_view> valueOptions) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  const auto takesValue = [&](std::string_view name) {
    return std::find(valueOptions.begin(), valueOptions.end(), name) != valueOptions.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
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
    } else if (takesValue(name) && name.size() < arg.size()) {
      parsed.values[std::string(name)] = arg.substr(name.size() + 1);
    } else if (takesValue(arg) && i + 1 < args.size()) {
      parsed.values[arg] = args[++i];
    } else if (takesValue(arg)) {
      parsed.missingValue = arg;
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else {
      parsed.otherOptions.push_back(arg);
    }
  }
  return parsed;
}

}  // namespace vivedezov::cli
