// vivedezov-cli formulas: not built yet.
#include "cli.h"
#include "commands.h"

namespace vivedezov::cli {

int RunFormulasCommand(std::span<const std::string>, std::ostream&, std::ostream& err) {
  err << "vivedezov-cli formulas: not available yet\n";
  return kExitUsage;
}

}  // namespace vivedezov::cli
