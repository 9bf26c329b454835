// The options every address-taking command shares: --hex/--decimal,
// --zero-based/--one-based, and "--" to end the options.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
  // Options that take a value ("--gap 4" or "--gap=4"), for the names passed
  // to ParseArguments; the last one given wins.
  std::map<std::string, std::string, std::less<>> values;
  // Such an option given last, with nothing after it.
  std::optional<std::string> missingValue;
};

// Splits `args` into numbering options, --help/-h, other options and
// positional arguments. After "--" everything is positional, so a negative
// START such as -5 can be given. The options named in `valueOptions` take
// the next argument (or the text after "=") as their value.
[[nodiscard]] ParsedArguments ParseArguments(std::span<const std::string> args,
                                             std::span<const std::string_view> valueOptions = {});

// The numbering options' lines in a command's --help.
inline constexpr std::string_view kNumberingOptionsHelp =
    "  --hex          addresses are hexadecimal, without prefix (default)\n"
    "  --decimal      addresses are decimal\n"
    "  --zero-based   the first byte of a file is address 0 (default)\n"
    "  --one-based    the first byte of a file is address 1\n";

}  // namespace vivedezov::cli
