#include "cli.h"

#include <array>
#include <new>

#include "commands.h"
#include "vivedezov/version.h"

namespace vivedezov::cli {
namespace {

constexpr std::array kCommands{
    Command{"copy", "copy an address range from SOURCE into the same positions of TARGET", RunCopyCommand},
    Command{"formulas", "print the save-state to PAR code conversion formulas", RunFormulasCommand},
    Command{"diff", "list the address ranges where SOURCE and TARGET differ", RunDiffCommand},
    Command{"bisect", "find the bytes that carry an effect from SOURCE into TARGET, step by step", RunBisectCommand},
    Command{"convert", "print the PAR code address of save-state addresses", RunConvertCommand},
    Command{"map", "list the named sections of a save-state and where its RAM lies", RunMapCommand},
    Command{"cheat", "print cheat codes or a cheat file that set bytes of a save-state", RunCheatCommand},
    Command{"fceux-script", "write the Lua script for bisect --reload fceux", RunFceuxScriptCommand},
    Command{"picture", "draw what a RetroArch state shows, with the game's own core, as a PNG", RunPictureCommand},
};

void PrintHelp(Output& out) {
  out << "Usage: vivedezov-cli COMMAND [OPTIONS] ARGUMENTS...\n"
         "\n"
         "Vivedezov copies a byte range from one file into the same positions of another\n"
         "file of the same kind, in place, without ever growing the target. It is made for\n"
         "emulator save-states: copy part of a state made after an effect into one made\n"
         "before it, load the result, and halve the range until a few addresses remain.\n"
         "\n"
         "Commands:\n";
  for (const Command& command : kCommands) {
    out << "  " << command.name << std::string(14 - command.name.size(), ' ') << command.summary << "\n";
  }
  out << "\n"
         "Options:\n"
         "  -h, --help  show this help\n"
         "  --version   print the version\n"
         "\n"
         "Run 'vivedezov-cli COMMAND --help' for the options of a command.\n"
         "Example: vivedezov-cli copy C13 20C12 after.zs1 before.zs1\n";
}

}  // namespace

int RunCli(std::span<const std::string> args, Output& out, Output& err) {
  if (args.empty()) {
    PrintHelp(err);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp(out);
    return kExitOk;
  }
  if (args[0] == "--version") {
    out << "vivedezov-cli " << kVersion << "\n";
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (args[0] != command.name) continue;
    // Whatever a command was doing when memory ran out is left as its own
    // failure paths leave it; the program says so and ends.
    try {
      return command.run(args.subspan(1), out, err);
    } catch (const std::bad_alloc&) {
      err << "vivedezov-cli " << command.name << ": not enough memory\n";
      return kExitFailed;
    }
  }
  err << "vivedezov-cli: unknown command '" << args[0] << "'\n"
      << "Usage: vivedezov-cli COMMAND [OPTIONS] ARGUMENTS... (see vivedezov-cli --help)\n";
  return kExitUsage;
}

}  // namespace vivedezov::cli
