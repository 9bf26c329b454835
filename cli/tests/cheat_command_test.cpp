#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/tests/cli_run.h"
#include "copy/tests/test_files.h"
#include "places/digests.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov::cli {
namespace {

using container_fixtures::Le32;
using test_files::TempFolder;

// An fceux state as fceux writes it plain: the CPU section with the 2 KiB of
// RAM at 27, lives 9 at $0030 (file 57).
std::string FceuxState() {
  std::string ram(0x800, '\0');
  ram[0x30] = 9;
  return container_fixtures::FcsxStored(container_fixtures::FceuxCpuBody(ram));
}

// A mednafen md state: section MAIN with the 64 KiB of 68000 RAM at 51 (32
// bytes of header, 36 of section header, 13 of variable header), lives 9 at
// FF0030 (file 81) and the flag A5 beside it.
std::string MdState() {
  std::string ram(0x10000, '\0');
  ram[0x30] = 9;
  ram[0x31] = static_cast<char>(0xA5);
  const std::string variable = std::string(1, '\x08') + "work_ram" + Le32(0x10000) + ram;
  const std::string section = std::string("MAIN") + std::string(28, '\0') + Le32(static_cast<std::uint32_t>(variable.size())) +
                              variable;
  const std::uint32_t total = static_cast<std::uint32_t>(32 + section.size());
  return "MDFNSVST" + std::string(8, '\0') + Le32(0x102900) + Le32(total) + Le32(0) + Le32(0) + section;
}

constexpr std::string_view kKey = "b430e06a189a21a530b6c967a947235d";
constexpr std::string_view kKeyLine = "[b430e06a189a21a530b6c967a947235d] lives\n";

TEST(CheatCommandTest, printsCodesAndCheatFilesOfEachFormat) {
  TempFolder folder;
  const auto fceux = folder.Write("lives.fc1", FceuxState());
  // Read through its gzip container, with mednafen's key in its name.
  const auto md = folder.Write("lives." + std::string(kKey) + ".mc0", container_fixtures::Gzip(MdState()));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"cheat", fceux, "57"}, "0030:09\n"},
      {{"cheat", "--decimal", "--one-based", fceux, "88"}, "0030:09\n"},
      {{"cheat", md, "81"}, "FF0030:09A5 (also sets FF0031 to A5, its value in the state)\n"},
      {{"cheat", md, "81-82", "84"}, "FF0030:09A5\nFF0032:0000 (also sets FF0032 to 00, its value in the state)\n"},
      // Addresses given twice, overlapping or out of order: each code once, in order.
      {{"cheat", fceux, "57", "57"}, "0030:09\n"},
      {{"cheat", fceux, "58", "57-58"}, "0030:09\n0031:00\n"},
      {{"cheat", md, "82", "81"}, "FF0030:09A5\n"},
      {{"cheat", "--format", "fceux", fceux, "57-5A", "58"},
       "0030:09:0030:09\n0031:00:0031:00\n0032:00:0032:00\n0033:00:0033:00\n"},
      {{"cheat", "--format", "fceux", "--name", "lives", fceux, "57"}, "0030:09:lives 0030:09\n"},
      {{"cheat", "--format", "mednafen", md, "81"},
       std::string(kKeyLine) + "R A 2 B 0 00ff0030 09a5 FF0030:09A5\n\n"},
      // A value of the player's own: on the bytes given, a Genesis word's other byte kept.
      {{"cheat", "--value", "3", fceux, "57"}, "0030:03\n"},
      {{"cheat", "--format", "fceux", "--value", "03", fceux, "57"}, "0030:03:0030:03\n"},
      {{"cheat", "--value", "03", md, "81"}, "FF0030:03A5 (also sets FF0031 to A5, its value in the state)\n"},
      {{"cheat", "--value", "0003", md, "81-82"}, "FF0030:0003\n"},
      {{"cheat", "--format", "mednafen", "--value", "03", md, "81"},
       std::string(kKeyLine) + "R A 2 B 0 00ff0030 03a5 FF0030:03A5\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  const CliRun retroarch = Cli({"cheat", "--format", "retroarch", fceux, "57"});
  EXPECT_EQ(retroarch.status, kExitOk) << retroarch.err;
  EXPECT_NE(retroarch.out.find("\ncheat0_address = \"48\"\ncheat0_value = \"9\"\n"), std::string::npos)
      << retroarch.out;
}

// mednafen's key comes from the game file when one is named: for md the MD5
// of the whole file, and its section is named after the file.
TEST(CheatCommandTest, mednafensKeyComesFromTheGameOrTheStatesName) {
  TempFolder folder;
  const auto state = folder.Write("after.mcs", MdState());
  const std::string rom = "SEGA GENESIS ROM";
  const auto game = folder.Write("My Game.md", rom);
  const std::vector<std::uint8_t> romBytes(rom.begin(), rom.end());
  const CliRun run = Cli({"cheat", "--format", "mednafen", "--game", game, state, "81"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.out.substr(0, 51), std::string("[").append(HexDigits(Md5(romBytes))).append("] My Game\nR A 2 B "));

  const CliRun noKey = Cli({"cheat", "--format", "mednafen", state, "81"});
  EXPECT_EQ(noKey.status, kExitRefused);
  EXPECT_NE(noKey.err.find("--game ROM"), std::string::npos) << noKey.err;
}

TEST(CheatCommandTest, addsToAFileAndNeverLosesWhatItHeld) {
  TempFolder folder;
  const auto state = folder.Write("lives.fcs", FceuxState());
  const auto cheats = folder.Write("lives.cht", "0040:01:mine");
  const CliRun first = Cli({"cheat", "--format", "fceux", "--output", cheats, state, "57"});
  EXPECT_EQ(first.status, kExitOk) << first.err;
  EXPECT_EQ(first.out, "Added 1 cheat to " + cheats + "\n");
  EXPECT_EQ(TempFolder::Read(cheats), "0040:01:mine\n0030:09:0030:09\n");

  // A RetroArch file that cannot take more stays as it was.
  const auto settings = folder.Write("retroarch.cfg", "video_driver = \"gl\"\n");
  const CliRun refused = Cli({"cheat", "--format", "retroarch", "--output", settings, state, "57"});
  EXPECT_EQ(refused.status, kExitRefused);
  EXPECT_NE(refused.err.find("not a RetroArch cheat file"), std::string::npos) << refused.err;
  EXPECT_EQ(TempFolder::Read(settings), "video_driver = \"gl\"\n");

  // A save-state named as the cheat file by a slip is no text, and stays as it was.
  const auto md = folder.Write("lives." + std::string(kKey) + ".mc1", MdState());
  const auto fceuxState = folder.Write("lives.fc0", FceuxState());
  const auto mdState = folder.Write("lives." + std::string(kKey) + ".mc0", container_fixtures::Gzip(MdState()));
  struct Slip {
    std::string format, output, source, address;
  };
  const Slip slips[] = {{"fceux", fceuxState, state, "57"}, {"mednafen", mdState, md, "81"}};
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.format);
    const std::string before = TempFolder::Read(slip.output);
    const CliRun run = Cli({"cheat", "--format", slip.format, "--output", slip.output, slip.source, slip.address});
    EXPECT_EQ(run.status, kExitRefused);
    EXPECT_NE(run.err.find("it is not text, so not a cheat file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(TempFolder::Read(slip.output), before);
  }
}

TEST(CheatCommandTest, refusesWhatNoCodeCanSet) {
  TempFolder folder;
  const auto fceux = folder.Write("lives.fcs", FceuxState());
  const auto md = folder.Write("after.mcs", MdState());
  const std::string missingRom = folder.PathOf("missing.md");
  const std::string noRom = "ROM '" + missingRom + "' does not exist";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string_view message;
  };
  const Case cases[] = {
      {{"cheat", fceux, "5"}, kExitRefused, "address 5 lies in no section, not in the console's memory"},
      {{"cheat", fceux, "1D"}, kExitRefused, "lies in CPU/PC, not in the console's memory"},
      {{"cheat", fceux, "900"}, kExitRefused, "lies outside SOURCE"},
      {{"cheat", "--format", "fceux", md, "81"}, kExitRefused, "fceux plays only the NES"},
      {{"cheat", "--format", "retroarch", md, "81"}, kExitRefused, "RetroArch's cheat handler reaches only"},
      {{"cheat", folder.Write("notes.txt", "text"), "0"}, kExitRefused, "is not a save-state whose layout is known"},
      {{"cheat", folder.PathOf("missing.fcs"), "0"}, kExitRefused, ""},
      {{"cheat", "--format", "mednafen", "--game", missingRom, md, "81"}, kExitRefused, noRom},
      {{"cheat", fceux}, kExitUsage, "missing arguments"},
      {{"cheat", fceux, "60-57"}, kExitUsage, "is not an ADDRESS or ADDRESS-END"},
      {{"cheat", "--one-based", fceux, "0"}, kExitUsage, "is not an ADDRESS or ADDRESS-END"},
      {{"cheat", fceux, "-5"}, kExitUsage, "unknown option"},
      {{"cheat", "--format", "zsnes", fceux, "57"}, kExitUsage, "--format must be"},
      {{"cheat", "--output", "x.cht", fceux, "57"}, kExitUsage, "--output goes with a cheat file format"},
      {{"cheat", "--game", "x.sfc", fceux, "57"}, kExitUsage, "--game goes with --format mednafen"},
      {{"cheat", "--value", "1FF", fceux, "57"}, kExitRefused, "--value 1FF does not fit the byte at 0030"},
      {{"cheat", "--value", "0103", md, "81"}, kExitRefused, "--value 103 does not fit the byte at FF0030"},
      {{"cheat", "--value", "$3", fceux, "57"}, kExitUsage, "--value must be a hexadecimal value"},
      {{"cheat", "--value", "", fceux, "57"}, kExitUsage, "--value must be a hexadecimal value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// ZSNES and Kega Fusion states give codes by the formulas' blocks, by their
// name or --kind.
TEST(CheatCommandTest, zsnesAndFusionStatesGiveCodesByTheirLayout) {
  TempFolder folder;
  std::string zsnes(0x49D34, '\0');
  zsnes[0xC13 + 0x30] = 9;
  const auto named = folder.Write("game.zs1", zsnes);
  const auto unnamed = folder.Write("game.state", zsnes);
  EXPECT_EQ(Cli({"cheat", named, "C43"}).out, "7E0030:09 (7E003009)\n");
  EXPECT_EQ(Cli({"cheat", "--kind", "zsnes", unnamed, "C43"}).out, "7E0030:09 (7E003009)\n");
  EXPECT_EQ(Cli({"cheat", unnamed, "C43"}).status, kExitRefused);
}

}  // namespace
}  // namespace vivedezov::cli
