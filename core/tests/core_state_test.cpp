/*
 * Tests how the core's own bytes are found inside a state. ReadCoreBytes gets plain bytes built
 * here from a RASTATE header and named blocks. ReadCoreBytesOfFile gets files, plain or in RZIP,
 * either written to a temporary folder or taken from the fixtures. Each result is either
 * CoreBytes, holding the bytes, their offset in the plain state and whether they were wrapped, or
 * a StateRefusal with its reason.
 */
#include "core/core_state.h"

#include <gtest/gtest.h>

#include "copy/tests/test_files.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov::core {
namespace {

using container_fixtures::Le32;
using test_files::TempFolder;

std::span<const std::byte> Span(const std::string& text) { return std::as_bytes(std::span(text)); }

// Lays out one block: a 4-character name, the data's length as a 32-bit little-endian number, the
// data, then zeros up to a multiple of 8. For the 17-byte core below, (8 - 17 % 8) % 8 gives 7
// zeros, so the block takes 4 + 4 + 17 + 7 = 32 bytes.
std::string Block(const std::string& name, const std::string& data) {
  std::string block = name + Le32(static_cast<std::uint32_t>(data.size())) + data;
  return block + std::string((8 - data.size() % 8) % 8, '\0');
}

// The header of a wrapped state: the letters RASTATE and the version byte 1.
const std::string kHeader("RASTATE\x01", 8);

TEST(CoreStateTest, findsTheCoreBytesOrSaysWhyNot) {
  const std::string core = "NST\x1a and the rest";
  struct Case {
    const char* name;
    std::string plain;
    std::string bytes;  // expected core bytes; empty: refused
    std::int64_t offset;
    const char* refusal;
  };
  // Offsets follow from Block. After the 8-byte header, the MEM name and length take 8 more, so
  // MEM first puts the core at 16. A 16-byte ACHV block in front (5 bytes padded to 8) moves it to
  // 32. Cut to 30 bytes, the state keeps 30 - 16 = 14 bytes after the MEM length, the number in
  // the refusal.
  const Case cases[] = {
      {"MEM first", kHeader + Block("MEM ", core) + Block("END ", ""), core, 16, ""},
      {"MEM after other blocks", kHeader + Block("ACHV", "12345") + Block("MEM ", core) + Block("END ", ""), core, 32,
       ""},
      {"MEM without padding at the end", kHeader + "MEM " + Le32(3) + "abc", "abc", 16, ""},
      {"bare, as older RetroArch wrote it", core, core, 0, ""},
      {"cut inside MEM", (kHeader + Block("MEM ", core)).substr(0, 30), "", 0,
       "its MEM block at 8 claims 17 bytes, but only 14 follow: the state is cut short"},
      {"cut before MEM", kHeader + "MEM", "", 0, "it ends at 8 before its MEM block"},
      {"another block running past the end", kHeader + "ACHV" + Le32(100) + "x", "", 0,
       "its ACHV block at 8 runs past its end"},
      {"no MEM", kHeader + Block("END ", ""), "", 0, "it has no MEM block"},
      {"empty MEM", kHeader + Block("MEM ", "") + Block("END ", ""), "", 0, "its MEM block is empty"},
      {"another version", std::string("RASTATE\x02", 8) + Block("MEM ", core), "", 0,
       "it is a RASTATE file of version 2, not 1"},
      {"a header cut short", "RASTATE", "", 0, "it ends inside its RASTATE header"},
      {"empty", "", "", 0, "it is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadCoreBytes(Span(c.plain));
    // An empty expected string marks a case that must be refused, with exactly the given reason.
    if (c.bytes.empty()) {
      ASSERT_TRUE(std::holds_alternative<StateRefusal>(read));
      EXPECT_EQ(std::get<StateRefusal>(read).reason, c.refusal);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<CoreBytes>(read)) << std::get<StateRefusal>(read).reason;
    const CoreBytes& bytes = std::get<CoreBytes>(read);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size()), c.bytes);
    EXPECT_EQ(bytes.offset, c.offset);
    // Only a bare state, found at offset 0, counts as not wrapped.
    EXPECT_EQ(bytes.wrapped, c.offset != 0);
  }
}

// Through the file's container: RetroArch's RZIP gives the same bytes as the
// plain state; a damaged container or a missing file is refused.
TEST(CoreStateTest, readsThroughTheContainer) {
  TempFolder folder;
  // Both files hold the same plain state, whose MEM block carries the 10 bytes of the text "core
  // bytes".
  const std::string plain = kHeader + Block("MEM ", "core bytes") + Block("END ", "");
  for (const std::string& file : {folder.Write("plain.state", plain),
                                  folder.Write("packed.state", container_fixtures::Rzip(plain, 16))}) {
    const auto read = ReadCoreBytesOfFile(file);
    ASSERT_TRUE(std::holds_alternative<CoreBytes>(read)) << std::get<StateRefusal>(read).reason;
    EXPECT_EQ(std::get<CoreBytes>(read).bytes.size(), 10u);
  }
  std::string damaged = container_fixtures::Rzip(plain, 16);
  // Dropping the last 3 bytes damages the RZIP container. The damaged file and a file that is not
  // there must both be refused with some reason, and neither counts as a failed read.
  damaged.resize(damaged.size() - 3);
  for (const std::string& file : {folder.Write("damaged.state", damaged), folder.PathOf("missing.state")}) {
    const auto read = ReadCoreBytesOfFile(file);
    ASSERT_TRUE(std::holds_alternative<StateRefusal>(read));
    EXPECT_FALSE(std::get<StateRefusal>(read).reason.empty());
    EXPECT_FALSE(std::get<StateRefusal>(read).readFailed);
  }
}

// RetroArch's own states, Nestopia's and bsnes-mercury's, plain and RZIP.
TEST(CoreStateTest, readsRetroArchsOwnStates) {
  struct Case {
    const char* file;
    std::size_t size;
    const char* signature;
  };
  for (const Case& c : {Case{"retroarch-before.state", 5061, "NST\x1a"}, Case{"retroarch-before-plain.state", 5061, "NST\x1a"},
                        Case{"retroarch-bsnes-performance-after.state", 0, "BST1"}}) {
    SCOPED_TRACE(c.file);
    const auto read = ReadCoreBytesOfFile(std::string(VIVEDEZOV_FIXTURES_DIR) + "/" + c.file);
    ASSERT_TRUE(std::holds_alternative<CoreBytes>(read)) << std::get<StateRefusal>(read).reason;
    const CoreBytes& bytes = std::get<CoreBytes>(read);
    // Each fixture is wrapped with its MEM block first, so the core's bytes start at 16.
    EXPECT_EQ(bytes.offset, 16);
    // A size of 0 leaves the size unchecked, while the first 4 bytes are compared with the core's
    // signature in every case.
    if (c.size != 0) {
      EXPECT_EQ(bytes.bytes.size(), c.size);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes.data()), 4), c.signature);
  }
}

}  // namespace
}  // namespace vivedezov::core
