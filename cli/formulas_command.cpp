// vivedezov-cli formulas: the window's "Conversion Formulas" text in a
// terminal, for the numbering options given.
#include "cli.h"
#include "commands.h"
#include "help/help_texts.h"
#include "numbering_options.h"

namespace vivedezov::cli {
namespace {

constexpr std::string_view kUsage = "Usage: vivedezov-cli formulas [--hex | --decimal] [--zero-based | --one-based]\n";

void PrintFormulasHelp(Output& out) {
  out << kUsage
      << "\n"
         "Prints the formulas that turn a save-state address into a cheat-device (PAR)\n"
         "code address, for ZSNES (*.ZS?) and Fusion (*.GS?) save-states. Every address\n"
         "is written and counted as the chosen options say, so a formula applies to an\n"
         "address exactly as 'vivedezov-cli copy' takes it with the same options.\n"
         "\n"
         "Options:\n"
         "  --hex          write numbers in hexadecimal, without prefix (default)\n"
         "  --decimal      write numbers in decimal; each formula is followed by a\n"
         "                 reminder to convert the result to hexadecimal\n"
         "  --zero-based   the first byte of a file is address 0 (default)\n"
         "  --one-based    the first byte of a file is address 1\n"
         "  -h, --help     show this help\n"
         "\n"
         "Exit status: 0 printed, 64 wrong usage.\n"
         "\n"
         "Examples:\n"
         "  vivedezov-cli formulas\n"
         "  vivedezov-cli formulas --decimal --one-based\n";
}

// The text breaks its lines with CR LF, as a window shows them; a terminal
// gets "\n", which a text-mode stream turns into the platform's line end.
void WriteWithStreamLineEnds(Output& out, std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lineBreak = text.find(kLineBreak, start);
    if (lineBreak == std::string_view::npos) {
      out << text.substr(start);
      break;
    }
    out << text.substr(start, lineBreak - start) << '\n';
    start = lineBreak + kLineBreak.size();
  }
}

}  // namespace

int RunFormulasCommand(std::span<const std::string> args, Output& out, Output& err) {
  const ParsedArguments parsed = ParseArguments(args);
  if (parsed.help) {
    PrintFormulasHelp(out);
    return kExitOk;
  }
  if (!parsed.otherOptions.empty()) {
    err << "vivedezov-cli formulas: unknown option '" << parsed.otherOptions[0] << "'\n" << kUsage;
    return kExitUsage;
  }
  if (!parsed.positional.empty()) {
    err << "vivedezov-cli formulas: unexpected argument '" << parsed.positional[0] << "'\n" << kUsage;
    return kExitUsage;
  }
  WriteWithStreamLineEnds(out, BuildFormulasText(parsed.numbering.useHex, parsed.numbering.startAtZero));
  return kExitOk;
}

}  // namespace vivedezov::cli
