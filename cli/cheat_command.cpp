// vivedezov-cli cheat: the codes that set chosen bytes of a save-state's
// console memory to the values the state holds, as players type them or as
// a cheat file an emulator loads at start.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "cli.h"
#include "commands.h"
#include "copy/address.h"
#include "numbering_options.h"
#include "places/cheat_codes.h"
#include "places/cheat_files.h"
#include "places/par_address.h"
#include "ranges/range_text.h"
#include "search_support.h"
#include "state_file.h"

namespace vivedezov::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: vivedezov-cli cheat [--format codes|retroarch|mednafen|fceux] [--game ROM] [--name TEXT]\n"
    "                           [--output FILE] [--value HEX] [--kind zsnes|fusion] [--hex | --decimal]\n"
    "                           [--zero-based | --one-based] [--] SOURCE ADDRESS[-END]...\n";

constexpr std::array<std::string_view, 6> kValueOptions{"--format", "--game",  "--name",
                                                        "--output", "--value", "--kind"};

// Beyond any state, and small enough to convert to an integer exactly.
constexpr double kLargestAddress = 1e15;

void PrintCheatHelp(Output& out) {
  out << kUsage
      << "\n"
         "Prints the cheat codes that set bytes of SOURCE's console memory to the values\n"
         "SOURCE holds (SOURCE is the save-state that shows the effect). Each ADDRESS, or\n"
         "each byte from ADDRESS to END, is an address of SOURCE as 'diff' and 'bisect'\n"
         "write them; 'vivedezov-cli map SOURCE' shows where the console's memory lies.\n"
         "One code a line, as players type them:\n"
         "  NES      0030:09      RAM $0030 set to 09\n"
         "  SNES     7E0030:09    Pro Action Replay, also written 7E003009 (shown beside it)\n"
         "  Genesis  FF0030:0900  Action Replay: writes the 16-bit word at the even address,\n"
         "                        high byte first; a byte given alone takes the other byte\n"
         "                        of its word from SOURCE, and its line says so\n"
         "ZSNES (*.ZS?) and Kega Fusion (*.GS?) states give codes by the Conversion\n"
         "Formulas' blocks (--kind when the name does not tell).\n"
         "\n"
         "With a file format, prints the cheat file that emulator loads at start, or with\n"
         "--output adds the cheats to FILE (made if missing) without changing anything it\n"
         "holds; a file that cannot take them that way is left alone. Where each\n"
         "emulator finds it:\n"
         "  retroarch  <cheat folder>/<core>/<game>.cht, e.g. on Linux\n"
         "             ~/.config/retroarch/cheats/bsnes-mercury/lives.cht; the cheats use\n"
         "             RetroArch's own handler, which sets the RAM every frame (NES RAM\n"
         "             and SNES WRAM). RetroArch rewrites the file when the game closes:\n"
         "             close it before adding.\n"
         "  mednafen   <mednafen's folder>/cheats/<module>.cht, e.g. ~/.mednafen/cheats/\n"
         "             snes.cht. mednafen files cheats under a key of the game: from\n"
         "             --game ROM, or from SOURCE's name when it carries one\n"
         "             (lives.<key>.mc0). Its module is SOURCE's, or for another\n"
         "             emulator's state nes, snes or md.\n"
         "  fceux      ~/.fceux/cheats/<game>.cht (NES only)\n"
         "\n"
         "Options:\n"
         "  --format F     codes (default), retroarch, mednafen or fceux\n"
         "  --game ROM     the game file, for mednafen's key and its section's name\n"
         "  --name TEXT    a name for the cheats (each also shows its code)\n"
         "  --output FILE  add the cheats to FILE instead of printing the file\n"
         "  --value HEX    the value each code sets instead of SOURCE's, in hexadecimal:\n"
         "                 a byte (00-FF); a word (0000-FFFF) for a Genesis word whose\n"
         "                 two bytes are both given (the byte given alone otherwise)\n"
         "  --kind KIND    zsnes or fusion: SOURCE's layout, when its name does not tell\n"
      << kNumberingOptionsHelp
      << "  --             end of options\n"
         "  -h, --help     show this help\n"
         "\n"
         "Exit status: 0 the codes were printed or written, 1 an address lies outside\n"
         "SOURCE or its console memory, the format cannot hold a code or the value does\n"
         "not fit one (nothing is written then), 2 a file could not be read or written,\n"
         "64 wrong usage.\n"
         "\n"
         "Examples:\n"
         "  vivedezov-cli cheat after.mc0 338               (prints 7E0030:09 (7E003009))\n"
         "  vivedezov-cli cheat --value 3 after.fc0 8D      (prints 0030:03)\n"
         "  vivedezov-cli cheat --format mednafen --game lives.sfc --output\n"
         "      ~/.mednafen/cheats/snes.cht after.mc0 338\n";
}

// An ADDRESS or ADDRESS-END argument as 0-based offsets.
std::optional<ByteRange> ParseRange(const std::string& text, const NumberingOptions& numbering) {
  const auto offset = [&](std::string_view part) -> std::optional<std::int64_t> {
    const auto first = part.find_first_not_of(" \t");
    if (first == std::string_view::npos || part[first] == '-' || part[first] == '+') return std::nullopt;
    const double value = ReadAddress(part, numbering.useHex);
    if (!(value >= 0 && value <= kLargestAddress && value == std::floor(value))) return std::nullopt;
    const auto address = static_cast<std::int64_t>(value);
    if (!numbering.startAtZero && address == 0) return std::nullopt;
    return address - (numbering.startAtZero ? 0 : 1);
  };
  const std::size_t dash = text.find('-', 1);
  const auto first = offset(std::string_view(text).substr(0, dash));
  const auto last = dash == std::string::npos ? first : offset(std::string_view(text).substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return ByteRange{*first, *last};
}

// A --value: hexadecimal digits (no more than a word needs, after any zeros in front).
std::optional<std::uint32_t> ParseValue(std::string_view text) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(std::string(text), nullptr, 16));
}

}  // namespace

int RunCheatCommand(std::span<const std::string> args, Output& out, Output& err) {
  const ParsedArguments parsed = ParseArguments(args, kValueOptions);
  if (parsed.help) {
    PrintCheatHelp(out);
    return kExitOk;
  }
  if (!CheckUsage(parsed, "cheat", kUsage, {}, 2, parsed.positional.size(), err)) return kExitUsage;
  const auto usageError = [&](const std::string& what) {
    err << "vivedezov-cli cheat: " << what << "\n" << kUsage;
    return kExitUsage;
  };
  const auto value = [&](std::string_view option) -> std::optional<std::string> {
    const auto found = parsed.values.find(option);
    if (found == parsed.values.end()) return std::nullopt;
    return found->second;
  };
  std::optional<CheatFormat> format;
  if (const auto word = value("--format"); word && *word != "codes") {
    format = ParseCheatFormat(*word);
    if (!format) return usageError("--format must be codes, retroarch, mednafen or fceux, not '" + *word + "'");
  }
  if (value("--output") && !format) return usageError("--output goes with a cheat file format (--format)");
  if (value("--game") && format != CheatFormat::Mednafen) return usageError("--game goes with --format mednafen");

  std::optional<std::uint32_t> chosenValue;
  if (const auto text = value("--value")) {
    chosenValue = ParseValue(*text);
    if (!chosenValue) return usageError("--value must be a hexadecimal value such as 03 or 0003, not '" + *text + "'");
  }

  const std::string& sourcePath = parsed.positional[0];
  ByteRanges ranges;
  for (std::size_t i = 1; i < parsed.positional.size(); ++i) {
    const auto range = ParseRange(parsed.positional[i], parsed.numbering);
    if (!range) {
      return usageError("'" + parsed.positional[i] + "' is not an ADDRESS or ADDRESS-END of whole non-negative " +
                        (parsed.numbering.startAtZero ? "addresses" : "addresses from 1"));
    }
    ranges.push_back(*range);
  }

  StateFile state;
  std::optional<states::StateMap> map;
  std::optional<Problem> problem = ReadStateFile(sourcePath, state);
  if (!problem) {
    if (const auto kind = KindOption(parsed)) state.fixedLayout = kind;
    problem = MapStateFile(sourcePath, state, map);
  }
  if (problem) {
    PrintProblem(err, "cheat", *problem);
    return ExitStatusFor(*problem);
  }
  const auto size = static_cast<std::int64_t>(state.bytes.size());
  // Every byte asked for must be one a code can set.
  for (const ByteRange& range : ranges) {
    std::string where;
    if (range.last >= size) {
      where = "lies outside SOURCE (" + std::to_string(size) + " bytes)";
    } else {
      for (const states::Place& piece : states::DescribeRange(*map, range)) {
        if (piece.consoleFirst) continue;
        where = "lies in " + (piece.path.empty() ? std::string("no section") : piece.path) +
                ", not in the console's memory: no code can set it";
        break;
      }
    }
    if (!where.empty()) {
      std::string text;
      AppendAddress(text, range.first + (parsed.numbering.startAtZero ? 0 : 1), parsed.numbering.useHex);
      err << "vivedezov-cli cheat: address " << text << " " << where << "\n";
      return kExitRefused;
    }
  }
  // Each byte once and in order, however the addresses were given, so that no code comes twice.
  const ByteRanges wanted = SortedAndMerged(std::move(ranges));
  auto codes = MakeCheatCodes(*map, wanted, [&](std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (offset < 0 || offset + static_cast<std::int64_t>(buffer.size()) > size) return false;
    std::memcpy(buffer.data(), state.bytes.data() + offset, buffer.size());
    return true;
  });
  if (!codes || codes->codes.empty()) {
    err << "vivedezov-cli cheat: no code can be made for these addresses\n";
    return kExitRefused;
  }
  if (chosenValue) {
    for (CheatCode& code : codes->codes) {
      const auto changed = WithFoundValue(code, *chosenValue);
      if (!changed) {
        err << "vivedezov-cli cheat: --value " << PaddedHex(*chosenValue, 2) << " does not fit the "
            << (FoundWidth(code) == 2 ? "word" : "byte") << " at " << PaddedHex(FoundAddress(code), 4) << "\n";
        return kExitRefused;
      }
      code = *changed;
    }
  }
  if (!format) {
    out << CodeLines(*codes, codes->codes.size(), "");
    return kExitOk;
  }

  CheatFileEntries entries{codes->codes, value("--name").value_or(""), {}, {}};
  if (*format == CheatFormat::Mednafen) {
    std::optional<MednafenGame> game;
    if (const auto gamePath = value("--game")) {
      StateFile rom;
      if (auto romProblem = ReadStateFile(*gamePath, rom, "ROM")) {
        PrintProblem(err, "cheat", *romProblem);
        return ExitStatusFor(*romProblem);
      }
      std::string whyNot;
      game = MednafenGameFromFile(*map, *gamePath, rom.bytes, whyNot);
      if (!game) {
        err << "vivedezov-cli cheat: ROM '" << *gamePath << "' gives no key for mednafen's module "
            << MednafenModule(*map) << ": " << whyNot << "\n";
        return kExitRefused;
      }
    } else {
      game = MednafenGameFromStates(*map, std::span(&sourcePath, 1));
      if (!game) {
        err << "vivedezov-cli cheat: mednafen files cheats under a key of the game, and SOURCE's name carries none: "
               "give the game file with --game ROM\n";
        return kExitRefused;
      }
    }
    entries.gameKey = std::move(game->key);
    entries.gameName = std::move(game->name);
  }
  if (const auto output = value("--output")) {
    if (const auto failure = WriteCheatFile(*output, *format, entries, false)) {
      err << "vivedezov-cli cheat: " << failure->message << "\n";
      return failure->refused ? kExitRefused : kExitFailed;
    }
    out << "Added " << codes->codes.size() << (codes->codes.size() == 1 ? " cheat to " : " cheats to ") << *output
        << "\n";
    return kExitOk;
  }
  std::string whyNot;
  const auto text = AddToCheatText(*format, "", entries, whyNot);
  if (!text) {
    err << "vivedezov-cli cheat: " << whyNot << "\n";
    return kExitRefused;
  }
  out << *text;
  return kExitOk;
}

}  // namespace vivedezov::cli
