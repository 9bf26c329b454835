#include "search/bisect_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "search/bisect_files.h"
#include "copy/tests/test_files.h"

namespace vivedezov {
namespace {

using test_files::TempFolder;

std::vector<std::byte> Bytes(const std::string& text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

BisectState SampleState() {
  BisectState state;
  state.fileSize = 100;
  state.sourceChecksum = 0x0123456789ABCDEF;
  state.originalTargetChecksum = 0xFEDCBA9876543210;
  state.differing = {{3, 5}, {40, 40}, {90, 99}};
  // Raw bytes, newlines and "end " lines included, must survive.
  state.originalBytes = Bytes(std::string("\nend \0\xFF" "abcdefgh", 14));
  state.sourceBytes = Bytes("ABCDEFGHIJKLMN");
  state.answers = {EffectAnswer::Absent, EffectAnswer::Unknown, EffectAnswer::Present, EffectAnswer::Absent};
  return state;
}

TEST(BisectStateTest, savedStateLoadsBackUnchanged) {
  TempFolder folder;
  const std::string path = folder.PathOf("state");
  const BisectState state = SampleState();
  ASSERT_EQ(SaveBisectState(state, path), std::nullopt);
  const LoadedState loaded = LoadBisectState(path);
  ASSERT_TRUE(loaded.state.has_value()) << loaded.problem;
  EXPECT_EQ(*loaded.state, state);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(BisectStateTest, damagedOrForeignFilesAreRejected) {
  TempFolder folder;
  const std::string path = folder.PathOf("state");
  ASSERT_EQ(SaveBisectState(SampleState(), path), std::nullopt);
  const std::string good = TempFolder::Read(path);

  BisectState inconsistent = SampleState();
  inconsistent.differing.back().last = 100;  // past the end of the file
  inconsistent.originalBytes.push_back(std::byte{0});
  inconsistent.sourceBytes.push_back(std::byte{0});
  ASSERT_EQ(SaveBisectState(inconsistent, folder.PathOf("inconsistent")), std::nullopt);

  struct Case {
    const char* name;
    std::string contents;
  };
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x01;
  const Case cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 10)},
      {"one bit changed", flipped},
      {"some other file", "ZSNES Save State File\n"},
      {"parts that disagree", TempFolder::Read(folder.PathOf("inconsistent"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("state", c.contents);
    const LoadedState loaded = LoadBisectState(path);
    EXPECT_FALSE(loaded.state.has_value());
    EXPECT_FALSE(loaded.problem.empty());
  }
  EXPECT_FALSE(LoadBisectState(folder.PathOf("missing")).state.has_value());
}

TEST(BisectStateTest, failedSaveLeavesTheStoredStateAlone) {
  TempFolder folder;
  const std::string path = folder.PathOf("state");
  ASSERT_EQ(SaveBisectState(SampleState(), path), std::nullopt);
  const std::string before = TempFolder::Read(path);

  // The temporary file's name is taken by a folder: it cannot be created.
  std::filesystem::create_directory(path + ".tmp");
  BisectState next = SampleState();
  next.answers.push_back(EffectAnswer::Present);
  EXPECT_NE(SaveBisectState(next, path), std::nullopt);
  EXPECT_EQ(TempFolder::Read(path), before);

  // A state file in a folder that is a regular file.
  EXPECT_NE(SaveBisectState(next, folder.Write("plain", "x") + "/state"), std::nullopt);
}

TEST(BisectFilesTest, candidateTakesSourceBytesOnlyWhereItHoldsThem) {
  TempFolder folder;
  const std::string original = "..abcd....ef..";
  const std::string source = "..ABCD....EF..";
  BisectState state;
  state.fileSize = static_cast<std::int64_t>(original.size());
  state.differing = {{2, 5}, {10, 11}};
  state.originalBytes = Bytes("abcdef");
  state.sourceBytes = Bytes("ABCDEF");
  const std::string path = folder.Write("target", original);
  auto target = RandomAccessFile::Open(path, RandomAccessFile::Mode::ReadWrite);
  ASSERT_TRUE(target);

  struct Case {
    ByteRanges candidate;
    const char* expected;
  };
  const Case cases[] = {
      {{{3, 4}, {11, 11}}, "..aBCd....eF.."},
      {{{2, 5}, {10, 11}}, source.c_str()},
      {{{5, 5}, {10, 10}}, "..abcD....Ef.."},
      {{}, original.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_TRUE(WriteCandidate(*target, state, c.candidate));
    EXPECT_EQ(TempFolder::Read(path), c.expected);
  }
  state.fileSize += 1;  // TARGET's length changed since the search began
  EXPECT_FALSE(WriteCandidate(*target, state, {}));
}

}  // namespace
}  // namespace vivedezov
