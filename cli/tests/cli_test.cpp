#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vivedezov::cli {
namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun RunWith(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(CliTest, HelpDescribesTheCommands) {
  const CliRun run = RunWith({"--help"});
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_NE(run.out.find("copy"), std::string::npos);
}

TEST(CliTest, UnknownCommandIsWrongUsage) {
  EXPECT_EQ(RunWith({"frobnicate"}).status, kExitUsage);
  EXPECT_EQ(RunWith({}).status, kExitUsage);
}

}  // namespace
}  // namespace vivedezov::cli
