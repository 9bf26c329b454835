// Runs vivedezov-cli in this process, as the command line would, and keeps
// what it printed.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"

namespace vivedezov::cli {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

inline CliRun Cli(const std::vector<std::string>& args) {
  StringOutput out, err;
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace vivedezov::cli
