#include "places/cheat_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "emulator_fixtures.h"

namespace vivedezov {
namespace {

std::span<const std::uint8_t> Fixture(std::string_view name) {
  for (const auto& fixture : states::testing::Fixtures()) {
    if (fixture.name == name) return fixture.bytes;
  }
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

StateBytesReader ReaderOf(std::span<const std::uint8_t> bytes) {
  return [bytes](std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (offset < 0 || offset + static_cast<std::int64_t>(buffer.size()) > static_cast<std::int64_t>(bytes.size())) {
      return false;
    }
    std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
    return true;
  };
}

std::vector<std::string> Lines(const CheatCodes& codes) {
  std::vector<std::string> lines;
  for (const CheatCode& code : codes.codes) lines.push_back(WriteCodeLine(code));
  return lines;
}

// The codes for bytes found in each emulator's after-state take the values
// that state holds: lives 9, and on the Genesis the flag A5 the program sets
// beside it at FF0031, the other byte of lives' word.
TEST(CheatCodesTest, foundBytesOfEachFixtureGiveTheCodesPlayersType) {
  struct Case {
    std::string_view fixture;
    ByteRanges found;  // 0-based offsets in the fixture
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fceux-after.fcs", {{0x8D, 0x8D}}, {"0030:09"}},
      {"mednafen-after.mcs", {{0x1B2, 0x1B3}}, {"0030:09", "0031:A5"}},
      {"retroarch-after-plain.state", {{0x78, 0x78}}, {"0030:09"}},
      {"mednafen-snes-after.mcs", {{0x338, 0x338}}, {"7E0030:09 (7E003009)"}},
      {"mednafen-snes-faust-after.mcs", {{0x129, 0x129}}, {"7E0030:09 (7E003009)"}},
      {"retroarch-bsnes-balanced-after-plain.state", {{0x2AE3, 0x2AE3}, {0x2AB3 + 0x10010, 0x2AB3 + 0x10010}},
       {"7E0030:09 (7E003009)", "7F0010:2F (7F00102F)"}},
      // Lives alone: the word's other byte, the flag, comes from the state.
      {"mednafen-md-after.mcs", {{0x125, 0x125}}, {"FF0030:09A5 (also sets FF0031 to A5, its value in the state)"}},
      // The flag alone: lives comes from the state.
      {"mednafen-md-after.mcs", {{0x126, 0x126}}, {"FF0030:09A5 (also sets FF0030 to 09, its value in the state)"}},
      // Both bytes of the word, even split over two ranges: one code.
      {"mednafen-md-after.mcs", {{0x125, 0x125}, {0x126, 0x127}},
       {"FF0030:09A5", "FF0032:0900 (also sets FF0033 to 00, its value in the state)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto bytes = Fixture(c.fixture);
    const auto map = states::MapState(bytes);
    ASSERT_TRUE(map);
    const auto codes = MakeCheatCodes(*map, c.found, ReaderOf(bytes));
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->bytesWithoutCode, 0);
    EXPECT_EQ(Lines(*codes), c.lines);
  }
}

TEST(CheatCodesTest, bytesOutsideTheConsolesMemoryGetNoCode) {
  const auto bytes = Fixture("fceux-after.fcs");
  const auto map = states::MapState(bytes);
  ASSERT_TRUE(map);
  // The FCSX header, then the last byte before RAM and RAM's first two bytes.
  const auto codes = MakeCheatCodes(*map, {{0, 3}, {0x5C, 0x5E}}, ReaderOf(bytes));
  ASSERT_TRUE(codes);
  EXPECT_EQ(codes->bytesWithoutCode, 5);
  ASSERT_EQ(codes->codes.size(), 2u);
  EXPECT_EQ(codes->codes[0].address, 0);
  EXPECT_EQ(codes->codes[1].address, 1);
  EXPECT_EQ(CodeLines(*codes, 1, "  "),
            "  " + WriteCodeLine(codes->codes[0]) +
                "\n  ... and 1 more code ('vivedezov-cli cheat' writes them all)\n"
                "  5 bytes found lie outside the console's memory: no code sets them\n");
}

TEST(CheatCodesTest, aFailedReadGivesNoCodes) {
  const auto bytes = Fixture("mednafen-md-after.mcs");
  const auto map = states::MapState(bytes);
  ASSERT_TRUE(map);
  const StateBytesReader failing = [](std::int64_t, std::span<std::uint8_t>) { return false; };
  EXPECT_FALSE(MakeCheatCodes(*map, {{0x125, 0x125}}, failing));
}

// The conversion formulas' layouts give codes as well, in every block.
TEST(CheatCodesTest, zsnesAndFusionLayoutsGiveCodes) {
  std::vector<std::uint8_t> zsnes(0x49D34, 0);
  zsnes[0xC13 + 0x30] = 0x63;
  zsnes[0x41D34 + 5] = 0x01;
  const auto zsnesCodes =
      MakeCheatCodes(states::MapFixedLayout(static_cast<std::int64_t>(zsnes.size()), SaveStateKind::Zsnes),
                     {{0xC13 + 0x30, 0xC13 + 0x30}, {0x41D34 + 5, 0x41D34 + 5}}, ReaderOf(zsnes));
  ASSERT_TRUE(zsnesCodes);
  EXPECT_EQ(Lines(*zsnesCodes), (std::vector<std::string>{"7E0030:63 (7E003063)", "400005:01 (40000501)"}));

  std::vector<std::uint8_t> fusion(0x12478, 0);
  fusion[0x2478 + 0x31] = 0x07;
  const auto fusionCodes =
      MakeCheatCodes(states::MapFixedLayout(static_cast<std::int64_t>(fusion.size()), SaveStateKind::Fusion),
                     {{0x2478 + 0x31, 0x2478 + 0x31}}, ReaderOf(fusion));
  ASSERT_TRUE(fusionCodes);
  EXPECT_EQ(Lines(*fusionCodes),
            (std::vector<std::string>{"FF0030:0007 (also sets FF0030 to 00, its value in the state)"}));
}

TEST(CheatCodesTest, codesAreWrittenInTheirConsolesWidths) {
  EXPECT_EQ(WriteCode({states::Console::Nes, 0x7FF, 1, 0x0A, std::nullopt}), "07FF:0A");
  EXPECT_EQ(WriteCode({states::Console::Snes, 0x7FFFFF, 1, 0xFF, std::nullopt}), "7FFFFF:FF");
  EXPECT_EQ(WriteCodeDigits({states::Console::Snes, 0x7E0030, 1, 0x09, std::nullopt}), "7E003009");
  EXPECT_EQ(WriteCode({states::Console::Genesis, 0xFF0030, 2, 0x0900, 0xFF0031}), "FF0030:0900");
}

}  // namespace
}  // namespace vivedezov

namespace vivedezov {
namespace {

// The value the player chooses lands on the bytes found: a Genesis word found
// by one byte keeps its other byte's value from the state.
TEST(CheatCodesTest, aChosenValueSetsTheBytesFound) {
  using states::Console;
  struct Case {
    std::string_view what;
    CheatCode code;
    std::uint32_t value;
    std::optional<std::string> line;  // nullopt: the value does not fit
  };
  const Case cases[] = {
      {"NES byte", {Console::Nes, 0x30, 1, 0x09, std::nullopt}, 0x03, "0030:03"},
      {"SNES byte", {Console::Snes, 0x7E0030, 1, 0x09, std::nullopt}, 0xFF, "7E0030:FF (7E0030FF)"},
      {"NES byte, too large", {Console::Nes, 0x30, 1, 0x09, std::nullopt}, 0x100, std::nullopt},
      {"Genesis high byte found", {Console::Genesis, 0xFF0030, 2, 0x09A5, 0xFF0031}, 0x03,
       "FF0030:03A5 (also sets FF0031 to A5, its value in the state)"},
      {"Genesis low byte found", {Console::Genesis, 0xFF0030, 2, 0xA509, 0xFF0030}, 0x03,
       "FF0030:A503 (also sets FF0030 to A5, its value in the state)"},
      {"Genesis low byte, too large", {Console::Genesis, 0xFF0030, 2, 0xA509, 0xFF0030}, 0x103, std::nullopt},
      {"Genesis word found whole", {Console::Genesis, 0xFF0030, 2, 0x09A5, std::nullopt}, 0x3, "FF0030:0003"},
      {"Genesis word, too large", {Console::Genesis, 0xFF0030, 2, 0x09A5, std::nullopt}, 0x10000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto changed = WithFoundValue(c.code, c.value);
    ASSERT_EQ(changed.has_value(), c.line.has_value());
    if (changed) EXPECT_EQ(WriteCodeLine(*changed), *c.line);
  }
  const CheatCode low{Console::Genesis, 0xFF0030, 2, 0xA509, 0xFF0030};
  EXPECT_EQ(FoundAddress(low), 0xFF0031);
  EXPECT_EQ(FoundValue(low), 0x09u);
  EXPECT_EQ(FoundWidth(low), 1);
}

}  // namespace
}  // namespace vivedezov
