#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/tests/cli_run.h"
#include "copy/tests/test_files.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov::cli {
namespace {

using test_files::TempFolder;

// An fceux state as fceux writes it plain: the CPU section with a "PC" chunk
// and the 2 KiB of RAM, lives (3) at $0030.
std::string FceuxState() {
  std::string ram(0x800, '\0');
  ram[0x30] = 3;
  return container_fixtures::FcsxStored(container_fixtures::FceuxCpuBody(ram));
}

TEST(MapCommandTest, printsTheSectionTreeInEachNumbering) {
  TempFolder folder;
  const auto state = folder.Write("game.fcs", FceuxState());
  EXPECT_EQ(Cli({"map", state}).out,
            "15 826 812 CPU\n"
            "1D 1E 2   PC\n"
            "27 826 800   RAM $0000-$07FF\n");
  EXPECT_EQ(Cli({"map", "--decimal", "--one-based", state}).out,
            "22 2087 2066 CPU\n"
            "30 31 2   PC\n"
            "40 2087 2048   RAM $0000-$07FF\n");
}

TEST(MapCommandTest, refusesWhatItCannotMap) {
  TempFolder folder;
  const auto unknown = folder.Write("notes.txt", "not a save-state");
  const CliRun run = Cli({"map", unknown});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is not a save-state whose layout is known"), std::string::npos) << run.err;
  EXPECT_EQ(Cli({"map", folder.PathOf("missing.fcs")}).status, 1);
  EXPECT_EQ(Cli({"map"}).status, kExitUsage);

  // A section that claims more than the file holds: the map so far, and a note.
  std::string cut = FceuxState();
  cut.resize(cut.size() - 0x100);
  const CliRun cutRun = Cli({"map", folder.Write("cut.fcs", cut)});
  EXPECT_EQ(cutRun.status, kExitOk);
  EXPECT_NE(cutRun.out.find("Note: the header gives a body of"), std::string::npos) << cutRun.out;
}

TEST(ConvertCommandTest, convertsThroughTheStatesOwnMap) {
  TempFolder folder;
  const auto state = folder.Write("game.fcs", FceuxState());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"--state", state, "57"}, kExitOk, "57 CPU/RAM+30 $0030\n"},
      {{"--state", state, "--decimal", "--one-based", "88"}, kExitOk, "88 CPU/RAM+48 $0030\n"},
      {{"--state", state, "1D"}, kExitRefused, "1D CPU/PC+0, not in the console's memory\n"},
      {{"--state", state, "0"}, kExitRefused, "0 (no section), not in the console's memory\n"},
      {{"--state", state, "827"}, kExitRefused, "827 lies outside the state\n"},
      // A negative address is refused alike in both notations (the hexadecimal
      // reading alone would take it for 0).
      {{"--kind", "zsnes", "--", "-5"}, kExitRefused, "-5 is not a whole non-negative address\n"},
      {{"--kind", "zsnes", "--decimal", "--", "-5"}, kExitRefused, "-5 is not a whole non-negative address\n"},
      {{"--state", state, "--", "-1"}, kExitRefused, "-1 is not a whole non-negative address\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_EQ(Cli({"convert", "--state", folder.Write("notes.txt", "text"), "0"}).status, kExitRefused);
}

}  // namespace
}  // namespace vivedezov::cli
