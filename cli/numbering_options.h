// The options every address-taking command shares: --hex/--decimal,
// --zero-based/--one-based, and "--" to end the options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vivedezov::cli {

struct NumberingOptions {
  // The window's first-run options.
  bool useHex = true;
  bool startAtZero = true;
};

struct ParsedArguments {
  NumberingOptions numbering;
  std::vector<std::string> positional;
  std::vector<std::string> otherOptions;  // anything starting with "-" that is not a numbering option
  bool help = false;
};

// Splits `args` into numbering options, --help/-h, other options and
// positional arguments. After "--" everything is positional, so a negative
// START such as -5 can be given.
[[nodiscard]] ParsedArguments ParseArguments(std::span<const std::string> args);

}  // namespace vivedezov::cli
