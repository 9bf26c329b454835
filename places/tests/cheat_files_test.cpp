#include "places/cheat_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "places/digests.h"
#include "platform/durable_replace.h"

namespace vivedezov {
namespace {

using states::Console;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DigestsTest, matchTheStandardsTestVectors) {
  struct Case {
    std::string message;
    std::string_view md5;
    std::string_view sha1;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    const auto bytes = Bytes(c.message);
    EXPECT_EQ(HexDigits(Md5(bytes)), c.md5);
    EXPECT_EQ(HexDigits(Sha1(bytes)), c.sha1);
  }
}

// An iNES file: header, optional trainer, program and character ROM.
std::vector<std::uint8_t> INes(std::uint8_t programBanks, std::uint8_t characterBanks, bool trainer,
                               std::uint8_t byte7 = 0, std::uint8_t byte9 = 0) {
  std::vector<std::uint8_t> file{'N', 'E', 'S', 0x1A, programBanks, characterBanks,
                                 static_cast<std::uint8_t>(trainer ? 4 : 0), byte7, 0, byte9};
  file.resize(16, 0);
  if (trainer) file.insert(file.end(), 512, 0xEE);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < std::size_t{programBanks} * 0x4000 + std::size_t{characterBanks} * 0x2000; ++i) {
    file.push_back(static_cast<std::uint8_t>(random()));
  }
  return file;
}

TEST(MednafenKeyTest, eachModuleKeysItsGameAsMednafenDoes) {
  std::string whyNot;
  // nes: the MD5 of program and character ROM, without the header and trainer.
  for (const bool trainer : {false, true}) {
    const auto game = INes(1, 1, trainer);
    const std::span<const std::uint8_t> roms(game.data() + 16 + (trainer ? 512 : 0), 0x6000);
    EXPECT_EQ(MednafenGameKey("nes", game, whyNot), HexDigits(Md5(roms))) << trainer;
  }
  // snes and md: the whole file; snes_faust: the SHA-1 without a copier header.
  std::vector<std::uint8_t> rom(0x8000);
  std::mt19937 random(3);
  for (auto& byte : rom) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> withCopierHeader(512, 0);
  withCopierHeader.insert(withCopierHeader.end(), rom.begin(), rom.end());
  EXPECT_EQ(MednafenGameKey("snes", withCopierHeader, whyNot), HexDigits(Md5(withCopierHeader)));
  EXPECT_EQ(MednafenGameKey("md", rom, whyNot), HexDigits(Md5(rom)));
  const Sha1Digest sha1 = Sha1(rom);
  const std::string faust = HexDigits(std::span(sha1).first(16));
  EXPECT_EQ(MednafenGameKey("snes_faust", rom, whyNot), faust);
  EXPECT_EQ(MednafenGameKey("snes_faust", withCopierHeader, whyNot), faust);

  struct Refused {
    std::string_view what, module;
    std::vector<std::uint8_t> game;
  };
  const Refused refused[] = {
      {"not iNES", "nes", rom},
      {"shorter than its header says", "nes", [] {
         auto game = INes(2, 1, false);
         game.resize(game.size() - 1);
         return game;
       }()},
      {"NES 2.0 sizes beyond iNES", "nes", INes(1, 1, false, 0x08, 0x01)},
      {"a module not known", "pce", rom},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    whyNot.clear();
    EXPECT_FALSE(MednafenGameKey(r.module, r.game, whyNot));
    EXPECT_FALSE(whyNot.empty());
  }
}

TEST(MednafenKeyTest, aStatesNameCarriesItsGamesKey) {
  EXPECT_EQ(MednafenKeyFromStateName("/home/me/.mednafen/mcs/lives.b2020a1e52c4ee4457c8dcefe11ee7d3.mc0"),
            "b2020a1e52c4ee4457c8dcefe11ee7d3");
  EXPECT_EQ(MednafenKeyFromStateName("a.b.b2020a1e52c4ee4457c8dcefe11ee7d3.mca"), "b2020a1e52c4ee4457c8dcefe11ee7d3");
  EXPECT_FALSE(MednafenKeyFromStateName("lives.mc0"));
  EXPECT_FALSE(MednafenKeyFromStateName("lives.B2020A1E52C4EE4457C8DCEFE11EE7D3.mc0"));
  EXPECT_FALSE(MednafenKeyFromStateName("b2020a1e52c4ee4457c8dcefe11ee7d3.mc0"));
}

TEST(CheatPlacesTest, theGamesNameAndTheCheatFileComeFromTheStatesName) {
  states::StateMap retroarch{states::StateFormat::RetroArch, "bsnes-mercury", {}, {}};
  states::StateMap mednafen{states::StateFormat::Mednafen, "snes_faust", {}, {}};
  states::StateMap fceux{states::StateFormat::Fceux, "", {}, {}};
  EXPECT_EQ(GameNameOfState("/x/states/Lives Game.state1", retroarch), "Lives Game");
  EXPECT_EQ(GameNameOfState("/x/states/lives.state.auto", retroarch), "lives");
  EXPECT_EQ(GameNameOfState("/x/mcs/lives.64f7bff171a0769dd3391ffd4cb7e2c5.mc3", mednafen), "lives");
  EXPECT_EQ(GameNameOfState("/x/mcs/lives.mc0", mednafen), "lives");
  EXPECT_EQ(GameNameOfState("/x/fcs/lives.fc0", fceux), "lives");

  EXPECT_EQ(CheatFileName(CheatFormat::RetroArch, retroarch, "lives"), "bsnes-mercury/lives.cht");
  EXPECT_EQ(CheatFileName(CheatFormat::Mednafen, mednafen, "lives"), "snes_faust.cht");
  EXPECT_EQ(CheatFileName(CheatFormat::Fceux, fceux, "lives"), "lives.cht");

  // Compared as paths, so that either separator will do.
  const auto folder = [](CheatFormat format, std::string_view statePath) {
    const auto found = CheatFolderBesideState(format, statePath);
    return found ? std::filesystem::path(*found).lexically_normal() : std::filesystem::path();
  };
  const auto cheats = [](std::string_view path) { return std::filesystem::path(path).lexically_normal(); };
  EXPECT_EQ(folder(CheatFormat::Mednafen, "/h/.mednafen/mcs/lives.mc0"), cheats("/h/.mednafen/cheats"));
  EXPECT_EQ(folder(CheatFormat::Fceux, "/h/.fceux/fcs/lives.fc0"), cheats("/h/.fceux/cheats"));
  EXPECT_EQ(folder(CheatFormat::RetroArch, "/h/retroarch/states/lives.state"), cheats("/h/retroarch/cheats"));
  EXPECT_EQ(folder(CheatFormat::RetroArch, "/h/retroarch/states/bsnes-mercury/lives.state"),
            cheats("/h/retroarch/cheats"));
  EXPECT_FALSE(CheatFolderBesideState(CheatFormat::Mednafen, "/h/Downloads/lives.mc0"));
}

// mednafen's cheat file is named after its module; a state that names none
// (another emulator's, or a mednafen state whose module is not known) takes
// the module of the console whose memory it holds.
TEST(CheatPlacesTest, mednafensCheatFileIsTheModuleOfTheStatesConsole) {
  using states::ConsoleMemory;
  using states::MapSection;
  using states::StateFormat;
  // The console memory lies a level down, as in the maps of real states.
  const auto holding = [](Console console) {
    return std::vector<MapSection>{{"CPU", 0, 16, std::nullopt, {{"RAM", 0, 16, ConsoleMemory{console, 0}, {}}}}};
  };
  struct Case {
    std::string_view what;
    states::StateMap map;
    std::string_view module;
  };
  const Case cases[] = {
      {"mednafen snes_faust", {StateFormat::Mednafen, "snes_faust", holding(Console::Snes), {}}, "snes_faust"},
      {"mednafen, no module, SNES", {StateFormat::Mednafen, "", holding(Console::Snes), {}}, "snes"},
      {"mednafen, no module, Genesis", {StateFormat::Mednafen, "", holding(Console::Genesis), {}}, "md"},
      {"mednafen, no module, no memory", {StateFormat::Mednafen, "", {}, {}}, "nes"},
      {"RetroArch bsnes-mercury", {StateFormat::RetroArch, "bsnes-mercury", holding(Console::Snes), {}}, "snes"},
      {"RetroArch Nestopia", {StateFormat::RetroArch, "Nestopia", holding(Console::Nes), {}}, "nes"},
      {"Kega Fusion", {StateFormat::Fusion, "", holding(Console::Genesis), {}}, "md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MednafenModule(c.map), c.module);
    EXPECT_EQ(CheatFileName(CheatFormat::Mednafen, c.map, "lives"), std::string(c.module) + ".cht");
  }
}

// --- the text added to cheat files

const CheatCode kNesLives{Console::Nes, 0x30, 1, 0x09, std::nullopt};
const CheatCode kSnesLives{Console::Snes, 0x7E0030, 1, 0x09, std::nullopt};
const CheatCode kSnesHigh{Console::Snes, 0x7F0010, 1, 0x2F, std::nullopt};
const CheatCode kGenesisLives{Console::Genesis, 0xFF0030, 2, 0x09A5, 0xFF0031};
const CheatCode kSnesOtherChip{Console::Snes, 0x400005, 1, 0x01, std::nullopt};
constexpr std::string_view kKey = "b2020a1e52c4ee4457c8dcefe11ee7d3";

std::string Added(CheatFormat format, std::string_view existing, std::vector<CheatCode> codes,
                  std::string name = "lives", std::string key = std::string(kKey)) {
  std::string whyNot;
  const auto text = AddToCheatText(format, existing, {codes, name, key, "lives"}, whyNot);
  return text ? *text : "refused: " + whyNot;
}

TEST(CheatTextTest, newFilesHoldTheCodesInEachFormat) {
  EXPECT_EQ(Added(CheatFormat::Mednafen, "", {kSnesLives, kSnesHigh}),
            "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\n"
            "R A 1 L 0 007e0030 09 lives 7E0030:09\n\n"
            "R A 1 L 0 007f0010 2f lives 7F0010:2F\n\n");
  EXPECT_EQ(Added(CheatFormat::Mednafen, "", {kGenesisLives}, ""),
            "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 2 B 0 00ff0030 09a5 FF0030:09A5\n\n");
  EXPECT_EQ(Added(CheatFormat::Mednafen, "", {kNesLives}, "a\nname"),
            "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 1 L 0 00000030 09 a name 0030:09\n\n");
  EXPECT_EQ(Added(CheatFormat::Fceux, "", {kNesLives}), "0030:09:lives 0030:09\n");
  const std::string retroarch = Added(CheatFormat::RetroArch, "", {kSnesLives, kSnesHigh}, "say \"9\"");
  EXPECT_NE(retroarch.find("\ncheats = \"2\"\n"), std::string::npos) << retroarch;
  for (const std::string_view line :
       {"cheat0_desc = \"say '9' 7E0030:09 (set in RAM every frame)\"", "cheat0_enable = \"true\"",
        "cheat0_handler = \"1\"", "cheat0_address = \"48\"", "cheat0_value = \"9\"", "cheat1_address = \"65552\"",
        "cheat1_value = \"47\"", "cheat1_memory_search_size = \"3\""}) {
    EXPECT_NE(retroarch.find(std::string("\n") + std::string(line) + "\n"), std::string::npos) << line;
  }
  EXPECT_NE(Added(CheatFormat::RetroArch, "", {kNesLives}).find("cheat0_address = \"48\""), std::string::npos);
}

TEST(CheatTextTest, codesAFormatCannotHoldAreRefused) {
  EXPECT_EQ(Added(CheatFormat::Fceux, "", {kSnesLives}), "refused: fceux plays only the NES, not 7E0030:09");
  EXPECT_EQ(Added(CheatFormat::RetroArch, "", {kGenesisLives}).substr(0, 9), "refused: ");
  EXPECT_EQ(Added(CheatFormat::RetroArch, "", {kSnesOtherChip}).substr(0, 9), "refused: ");
  EXPECT_EQ(Added(CheatFormat::Mednafen, "", {kSnesLives}, "lives", "B2020A1E52C4EE4457C8DCEFE11EE7D3").substr(0, 9),
            "refused: ");
  EXPECT_EQ(Added(CheatFormat::Mednafen, "", {}).substr(0, 9), "refused: ");
}

TEST(CheatTextTest, addingToAnExistingFileKeepsWhatItHeld) {
  struct Case {
    std::string_view what;
    CheatFormat format;
    std::string existing;
    CheatCode code;
    std::string expected;
  };
  const std::string otherGame = "[0123456789abcdef0123456789abcdef] other\nR A 1 L 0 00000010 01 other\n\n";
  const Case cases[] = {
      {"mednafen: into the game's section, before the next game's", CheatFormat::Mednafen,
       "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 1 L 0 007e0040 01 mine\n\n" + otherGame, kSnesLives,
       "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 1 L 0 007e0040 01 mine\n\n"
       "R A 1 L 0 007e0030 09 lives 7E0030:09\n\n" + otherGame},
      {"mednafen: a last cheat without its conditions line gets an empty one", CheatFormat::Mednafen,
       "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 1 L 0 007e0040 01 mine", kSnesLives,
       "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 1 L 0 007e0040 01 mine\n\n"
       "R A 1 L 0 007e0030 09 lives 7E0030:09\n\n"},
      {"mednafen: a new section after other games, in the file's line ends", CheatFormat::Mednafen,
       "[0123456789abcdef0123456789abcdef] other\r\nR A 1 L 0 00000010 01 other\r\n", kSnesLives,
       "[0123456789abcdef0123456789abcdef] other\r\nR A 1 L 0 00000010 01 other\r\n"
       "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\r\nR A 1 L 0 007e0030 09 lives 7E0030:09\r\n\r\n"},
      {"fceux: a file without a last line end", CheatFormat::Fceux, "0040:01:mine", kNesLives,
       "0040:01:mine\n0030:09:lives 0030:09\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Added(c.format, c.existing, {c.code}), c.expected);
  }

  // RetroArch: the count is raised where it stands, the entries numbered on
  // after the file's own; nothing else changes.
  const std::string existing =
      "# mine\ncheats = \"1\"\n\ncheat0_desc = \"mine\"\ncheat0_address = \"64\"\ncheat0_value = \"1\"\n"
      "cheat0_handler = \"1\"\ncheat0_enable = \"true\"";
  const std::string added = Added(CheatFormat::RetroArch, existing, {kSnesLives, kSnesHigh});
  const std::string raised = "# mine\ncheats = \"3\"" + existing.substr(existing.find("\n\ncheat0")) + "\n";
  ASSERT_EQ(added.substr(0, raised.size()), raised) << added;
  EXPECT_EQ(added.substr(raised.size(), 22), "cheat1_desc = \"lives 7");
  EXPECT_NE(added.find("\ncheat2_address = \"65552\"\n"), std::string::npos) << added;
}

TEST(CheatTextTest, retroArchFilesThatCannotTakeMoreAreRefused) {
  const std::string_view cases[] = {
      "cheat0_address = \"48\"\n",                                  // entries without a count
      "video_driver = \"gl\"\n",                                    // not a cheat file
      "cheats = \"1\"\ncheats = \"2\"\n",                           // two counts
      "cheats = many\n",                                            // no number
      "cheats = \"1\"\ncheat0_value = \"1\"\ncheat3_value = \"1\"\n",  // an entry beyond the count
      "cheats = \"1\"\ncheat99999999999999999999_value = \"1\"\n",   // an entry beyond any count
      "cheats = \"18446744073709551615\"\n",                     // a count that adding would wrap to 0
      "cheats = \"4294967295\"\n",                               // more than RetroArch counts
  };
  for (const std::string_view existing : cases) {
    SCOPED_TRACE(existing);
    EXPECT_EQ(Added(CheatFormat::RetroArch, existing, {kSnesLives}).substr(0, 9), "refused: ");
  }
  // Comments and blank lines alone are a file with no cheats yet.
  EXPECT_NE(Added(CheatFormat::RetroArch, "# mine\n\n", {kSnesLives}).find("# mine\n\n#"), std::string::npos);
}

// mednafen ends a line at CR, at LF and at NUL, each on its own: a file
// with CR line ends (an old Mac editor) has its sections and cheats where
// mednafen sees them, and CR LF is a line and an empty one, which is the
// conditions line of the cheat before it.
TEST(CheatTextTest, mednafensLinesEndWhereMednafenEndsThem) {
  const std::string ours = "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives";
  const std::string other = "[0123456789abcdef0123456789abcdef] other";
  const std::string added = "R A 1 L 0 007e0030 09 lives 7E0030:09";
  struct Case {
    std::string_view what;
    std::string existing;
    std::string expected;
  };
  const Case cases[] = {
      {"CR: the game's section first, another game's after it",
       ours + "\rR A 1 L 0 00000010 01 old\r\r" + other + "\rR A 1 L 0 00000011 01 theirs\r\r",
       ours + "\rR A 1 L 0 00000010 01 old\r\r" + added + "\r\r" + other + "\rR A 1 L 0 00000011 01 theirs\r\r"},
      {"CR: the game's section second",
       other + "\rR A 1 L 0 00000011 01 theirs\r\r" + ours + "\rR A 1 L 0 00000010 01 old\r\r",
       other + "\rR A 1 L 0 00000011 01 theirs\r\r" + ours + "\rR A 1 L 0 00000010 01 old\r\r" + added + "\r\r"},
      {"CR: a last cheat without its conditions line gets an empty one", ours + "\rR A 1 L 0 00000010 01 old",
       ours + "\rR A 1 L 0 00000010 01 old\r\r" + added + "\r\r"},
      {"CR LF: the LF ends the cheat's conditions line", ours + "\r\nR A 1 L 0 00000010 01 old\r\n",
       ours + "\r\nR A 1 L 0 00000010 01 old\r\n" + added + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Added(CheatFormat::Mednafen, c.existing, {kSnesLives}), c.expected);
  }
}

// A save-state or a ROM named as the cheat file by a slip is not text: no
// format takes cheats into it.
TEST(CheatTextTest, filesThatAreNotTextAreRefused) {
  const std::string notText[] = {
      std::string("FCSX\xff\xff\xff\xff\x00\x00\x00\x00", 12),  // fceux's state
      std::string("\x1f\x8b\x08\x00", 4),                          // gzip, as mednafen's
      "[b2020a1e52c4ee4457c8dcefe11ee7d3] lives\nR A 1 L 0 00000010 01 old\n\x01",
  };
  for (const CheatFormat format : {CheatFormat::Fceux, CheatFormat::Mednafen, CheatFormat::RetroArch}) {
    for (const std::string& existing : notText) {
      SCOPED_TRACE(std::string(FormatRow(format).word) + " " + existing.substr(0, 4));
      const std::string added = Added(format, existing, {kNesLives});
      EXPECT_EQ(added.substr(0, 9), "refused: ") << added;
      EXPECT_NE(added.find("not text"), std::string::npos) << added;
    }
  }
}

class CheatFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vivedezov-cheat-files-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(std::string_view name) const { return (folder_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
};

TEST_F(CheatFileTest, filesAreCreatedAddedToAndReplacedOnlyWhenAsked) {
  const std::vector<CheatCode> codes{kSnesLives};
  const CheatFileEntries entries{codes, "lives", std::string(kKey), "lives"};
  const std::string path = Path("cheats/snes.cht");  // the folder is made too
  EXPECT_EQ(WriteCheatFile(path, CheatFormat::Mednafen, entries, false), std::nullopt);
  const std::string first = Read(path);
  // Adding to an existing file keeps what the file is: here, its mode.
#ifndef _WIN32
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_EQ(WriteCheatFile(path, CheatFormat::Mednafen, entries, false), std::nullopt);
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_EQ(Read(path), first + "R A 1 L 0 007e0030 09 lives 7E0030:09\n\n");
  EXPECT_EQ(WriteCheatFile(path, CheatFormat::Mednafen, entries, true), std::nullopt);
  EXPECT_EQ(Read(path), first);
  EXPECT_FALSE(std::filesystem::exists(path + ".vivedezov-new"));

  // A file that cannot take them stays exactly as it was.
  const std::string settings = Path("retroarch.cfg");
  std::ofstream(settings, std::ios::binary) << "video_driver = \"gl\"\n";
  const auto refused = WriteCheatFile(settings, CheatFormat::RetroArch, entries, false);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->refused);
  EXPECT_NE(refused->message.find("not a RetroArch cheat file"), std::string::npos) << refused->message;
  EXPECT_EQ(Read(settings), "video_driver = \"gl\"\n");
  const auto folder = WriteCheatFile(Path("cheats"), CheatFormat::Fceux, entries, false);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->refused);
}

// A file larger than any cheat file is refused before it is read, whether
// the cheats are added or replace what it holds.
TEST_F(CheatFileTest, aFileLargerThanAnyCheatFileIsRefused) {
  const std::vector<CheatCode> codes{kNesLives};
  const CheatFileEntries entries{codes, "lives", std::string(kKey), "lives"};
  const std::string path = Path("lives.cht");
  std::ofstream(path, std::ios::binary) << "0040:01:mine\n";
  std::filesystem::resize_file(path, kLargestCheatFile + 1);  // sparse: nothing to write
  for (const bool replace : {false, true}) {
    const auto refused = WriteCheatFile(path, CheatFormat::Fceux, entries, replace);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->refused);
    EXPECT_NE(refused->message.find("larger than any cheat file"), std::string::npos) << refused->message;
    EXPECT_EQ(std::filesystem::file_size(path), kLargestCheatFile + 1);
  }
  // A state given as the cheat file by a slip stays as it was, even when replacing.
  const std::string state = Path("lives.fc0");
  const std::string stateBytes("FCSX\xff\xff\xff\xff\x00\x00\x00\x00", 12);
  std::ofstream(state, std::ios::binary) << stateBytes;
  for (const bool replace : {false, true}) {
    const auto refused = WriteCheatFile(state, CheatFormat::Fceux, entries, replace);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->refused);
    EXPECT_EQ(Read(state), stateBytes);
  }
}

// A new cheat file is put in place only where no file is, so that one the
// emulator made after the check for it is added to, not replaced.
TEST_F(CheatFileTest, aNewFileReplacesAFileOnlyWhenToldTo) {
  struct Case {
    std::string_view what;
    bool fileThere;
    bool replaceExisting;
    DurableWrite result;
    std::string_view after;
  };
  const Case cases[] = {
      {"no file", false, false, DurableWrite::Written, "new"},
      {"a file, kept", true, false, DurableWrite::Taken, "the emulator's"},
      {"a file, replaced", true, true, DurableWrite::Written, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("lives.cht");
    std::filesystem::remove(path);
    if (c.fileThere) std::ofstream(path, std::ios::binary) << "the emulator's";
    std::string why;
    EXPECT_EQ(WriteFileDurably(path, "new", path + ".vivedezov-new", c.replaceExisting, why), c.result) << why;
    EXPECT_EQ(Read(path), c.after);
    EXPECT_FALSE(std::filesystem::exists(path + ".vivedezov-new"));
  }
}

}  // namespace
}  // namespace vivedezov
