// Copy Data over compressed save-states: every address is an offset in the
// plain state, and the target keeps its own container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "copy/copy_range.h"
#include "copy/tests/test_files.h"
#include "states/save_state.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov {
namespace {

using namespace container_fixtures;
using test_files::PatternBytes;
using test_files::SameBytes;
using test_files::TempFolder;
using test_files::WithPositionsCopied;

constexpr Container kAll[] = {Container::Plain, Container::Gzip, Container::Fcsx, Container::Rzip, Container::Zstd};

struct Opened {
  Container container;
  std::string plain;
};

Opened ReadState(const std::string& path) {
  const auto opened = OpenState(path, SaveState::Mode::Read);
  EXPECT_TRUE(opened) << opened.problem.reason;
  if (!opened) return {};
  std::string bytes(static_cast<std::size_t>(opened.state->plainSize()), '\0');
  EXPECT_TRUE(opened.state->plain().ReadAt(0, std::as_writable_bytes(std::span(bytes))));
  return {opened.state->container(), bytes};
}

// Every pair of containers, in both roles: the plain bytes of the range come
// over to the same plain offsets, the target keeps its container, and the
// source is left as it was on disk.
TEST(CopyRangeContainersTest, EveryPairOfContainersCopiesPlainBytes) {
  for (const Container from : kAll) {
    for (const Container to : kAll) {
      SCOPED_TRACE(std::string(ContainerName(from)) + " into " + std::string(ContainerName(to)));
      TempFolder folder;
      const std::string sourcePlain = PlainState(from, PatternBytes(6000, 1));
      const std::string targetPlain = PlainState(to, PatternBytes(6000, 2));
      const std::string sourceFile = Packed(from, sourcePlain);
      const std::string source = folder.Write("source", sourceFile);
      const std::string target = folder.Write("target", Packed(to, targetPlain));

      const CopyResult result = CopyRange(true, true, "64", "1700", source, target);  // positions 101..5889

      ASSERT_EQ(result.outcome, CopyOutcome::Copied) << result.reason;
      EXPECT_EQ(result.bytesCopied, 0x1700 - 0x64 + 1);
      const Opened after = ReadState(target);
      EXPECT_EQ(after.container, to);
      EXPECT_TRUE(SameBytes(after.plain, WithPositionsCopied(targetPlain, sourcePlain, 0x65, 0x1701)));
      EXPECT_TRUE(SameBytes(TempFolder::Read(source), sourceFile));
    }
  }
}

// The checks use the plain size, which for a compressed file is far beyond
// the file's own length.
TEST(CopyRangeContainersTest, RangeChecksUseThePlainSize) {
  TempFolder folder;
  const std::string plain(100000, '\0');
  const std::string source = folder.Write("source", plain + "x");  // one byte longer
  const std::string packed = Gzip(plain);
  ASSERT_LT(packed.size(), 1000u);
  const std::string target = folder.Write("target.mc0", packed);

  const CopyResult beyond = CopyRange(false, false, "1", "100001", source, target);
  EXPECT_EQ(beyond.outcome, CopyOutcome::EndBeyondTarget);
  EXPECT_TRUE(SameBytes(TempFolder::Read(target), packed));

  const CopyResult last = CopyRange(false, false, "100000", "100000", source, target);
  EXPECT_EQ(last.outcome, CopyOutcome::Copied) << last.reason;
  const CopyResult startBeyond = CopyRange(false, false, "2000", "2000", target, folder.Write("short", "abc"));
  EXPECT_EQ(startBeyond.outcome, CopyOutcome::StartBeyondTarget);
}

// A damaged container, as source or target, fails before anything is written,
// and the reason names the file and the damage.
TEST(CopyRangeContainersTest, DamagedContainerFailsWithItsReasonAndNothingWritten) {
  TempFolder folder;
  std::string damaged = Gzip(PatternBytes(3000, 3));
  damaged[damaged.size() - 6] ^= 1;  // the CRC
  const std::string damagedPath = folder.Write("damaged.mc0", damaged);
  const std::string goodBytes = Gzip(PatternBytes(3000, 4));
  const std::string goodPath = folder.Write("good.mc0", goodBytes);

  for (const auto& [source, target] : {std::pair{damagedPath, goodPath}, std::pair{goodPath, damagedPath}}) {
    const CopyResult result = CopyRange(true, true, "0", "10", source, target);
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_EQ(result.reason, damagedPath + ": damaged gzip stream: incorrect data check");
    EXPECT_TRUE(result.damagedContainer);
    const auto message = MessageFor(result);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title, "Copy Data Failed");
    EXPECT_EQ(message->text,
              "Failed to copy the data.  The file is probably being edited with another program.\r\n\r\n" +
                  damagedPath + ": damaged gzip stream: incorrect data check");
    EXPECT_TRUE(SameBytes(TempFolder::Read(damagedPath), damaged));
    EXPECT_TRUE(SameBytes(TempFolder::Read(goodPath), goodBytes));
  }
}

TEST(CopyRangeContainersTest, FailuresOfPlainFilesSayWhy) {
  TempFolder folder;
  const std::string file = folder.Write("file", PatternBytes(100, 5));
  std::filesystem::create_directory(folder.path() / "folder");
  const std::string missing = folder.PathOf("missing");
  const std::string directory = folder.PathOf("folder");
  struct Case {
    std::string source;
    std::string target;
    std::string reason;
  };
  for (const Case& c : {Case{missing, file, missing + ": not found"}, Case{file, missing, missing + ": not found"},
                        Case{directory, file, directory + ": a directory"},
                        Case{file, directory, directory + ": a directory"}}) {
    const CopyResult result = CopyRange(true, true, "0", "3", c.source, c.target);
    EXPECT_EQ(result.outcome, CopyOutcome::Failed);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(MessageFor(result), MessageFor(CopyOutcome::Failed));  // the window's text alone
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace vivedezov
