#include "search/file_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/file_scan.h"
#include "copy/tests/test_files.h"

namespace vivedezov {
namespace {

using test_files::TempFolder;

// 64 bytes of 'a' with the given offsets changed to 'b'.
std::string WithChanges(std::initializer_list<int> offsets, std::size_t size = 64) {
  std::string bytes(size, 'a');
  for (int o : offsets) bytes[static_cast<std::size_t>(o)] = 'b';
  return bytes;
}

struct DiffCase {
  const char* name;
  std::string target;
  std::int64_t gap;
  ByteRanges ranges;
  DiffTotals totals;
};

TEST(FileDiffTest, findsRangesWhateverTheChunkSize) {
  const std::string source(64, 'a');
  const std::vector<DiffCase> cases{
      {"equal files", source, 0, {}, {0, 0, 0}},
      {"one byte", WithChanges({40}), 0, {{40, 40}}, {1, 1, 1}},
      {"first and last byte", WithChanges({0, 63}), 0, {{0, 0}, {63, 63}}, {2, 2, 2}},
      {"run across chunk boundaries 8 and 32", WithChanges({6, 7, 8, 9, 31, 32}), 0, {{6, 9}, {31, 32}}, {2, 6, 6}},
      {"runs ending and starting at a boundary", WithChanges({5, 6, 7, 9, 32}), 0, {{5, 7}, {9, 9}, {32, 32}},
       {3, 5, 5}},
      {"gap 1 merges one equal byte", WithChanges({5, 6, 7, 9, 32}), 1, {{5, 9}, {32, 32}}, {2, 6, 5}},
      {"gap 1 keeps two equal bytes apart", WithChanges({10, 13}), 1, {{10, 10}, {13, 13}}, {2, 2, 2}},
      {"gap 2 merges two equal bytes", WithChanges({10, 13}), 2, {{10, 13}}, {1, 4, 2}},
      {"everything differs", std::string(64, 'z'), 0, {{0, 63}}, {1, 64, 64}},
  };
  TempFolder folder;
  const auto sourcePath = folder.Write("source", source);
  for (const DiffCase& c : cases) {
    const auto targetPath = folder.Write("target", c.target);
    for (const std::size_t chunk : {1, 3, 7, 8, 32, 33, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << c.name << ", chunk " << chunk);
      auto a = RandomAccessFile::Open(sourcePath, RandomAccessFile::Mode::Read);
      auto b = RandomAccessFile::Open(targetPath, RandomAccessFile::Mode::Read);
      ASSERT_TRUE(a && b);
      ByteRanges found;
      const auto totals = DiffFiles(*a, *b, 64, c.gap, [&](const ByteRange& r) { found.push_back(r); }, chunk);
      ASSERT_TRUE(totals.has_value());
      EXPECT_EQ(found, c.ranges);
      EXPECT_EQ(*totals, c.totals);
    }
  }
}

TEST(FileDiffTest, comparesOnlyTheGivenLengthAndFailsPastTheEnd) {
  TempFolder folder;
  auto a = RandomAccessFile::Open(folder.Write("source", std::string(64, 'a')), RandomAccessFile::Mode::Read);
  auto b = RandomAccessFile::Open(folder.Write("target", WithChanges({3, 50})), RandomAccessFile::Mode::Read);
  ByteRanges found;
  const auto collect = [&](const ByteRange& r) { found.push_back(r); };
  ASSERT_TRUE(DiffFiles(*a, *b, 10, 0, collect, 4).has_value());
  EXPECT_EQ(found, (ByteRanges{{3, 3}}));
  EXPECT_FALSE(DiffFiles(*a, *b, 65, 0, collect, 4).has_value());
}

TEST(FileScanTest, keepsBytesInRangesAndChecksumsWithReplacement) {
  TempFolder folder;
  const std::string original = "0123456789abcdef";
  std::string changed = original;
  changed[2] = 'X';
  changed[9] = 'Y';
  changed[10] = 'Z';
  auto file = RandomAccessFile::Open(folder.Write("changed", changed), RandomAccessFile::Mode::Read);
  auto reference = RandomAccessFile::Open(folder.Write("original", original), RandomAccessFile::Mode::Read);
  const ByteRanges ranges{{2, 2}, {9, 10}};
  const auto asBytes = [](const std::string& s) {
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(s.data()),
                                  reinterpret_cast<const std::byte*>(s.data()) + s.size());
  };
  const auto originalScan = ScanFile(*reference, 16, {});
  for (const std::size_t chunk : {1, 3, 10, 64}) {
    SCOPED_TRACE(chunk);
    const auto scan = ScanFile(*file, 16, ranges, {}, chunk);
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(scan->bytesInRanges, asBytes("XYZ"));
    // Putting the original bytes back in the ranges gives the original's checksum.
    const auto restored = ScanFile(*file, 16, ranges, asBytes("29a"), chunk);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->checksum, originalScan->checksum);
    EXPECT_NE(scan->checksum, originalScan->checksum);
  }
}

}  // namespace
}  // namespace vivedezov
