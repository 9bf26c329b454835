/*
 * Tests the save-state layer on real files in a temporary folder. OpenState recognises a container
 * and exposes its unpacked bytes through plain(), Commit writes edits back in the same container,
 * and ProbeState reports the container and plain size, or the same refusal OpenState gives.
 * Fixtures from container_fixtures build each packed form from a body made by StateBody. The tests
 * check round trips, the header fields left after a write, lookalike files that must stay Plain,
 * damaged files that must be refused with a matching reason, the unpack size limit, and paths that
 * are not files. Refusals must leave the file's bytes untouched.
 */
#include "states/save_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/tests/test_files.h"
#include "states/containers.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov {
namespace {

namespace fs = std::filesystem;
using namespace container_fixtures;
using test_files::PatternBytes;
using test_files::SameBytes;
using test_files::TempFolder;

// The four packed containers that the round-trip, limit and probe tests loop over; Plain files are
// tested on their own through lookalikes.
constexpr Container kPacked[] = {Container::Gzip, Container::Fcsx, Container::Rzip, Container::Zstd};

std::string ReadPlain(SaveState& state) {
  std::string bytes(static_cast<std::size_t>(state.plainSize()), '\0');
  // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions returning
  // void; the buffer is sized to plainSize, so one ReadAt from offset 0 covers every plain byte.
  EXPECT_TRUE(state.plain().ReadAt(0, std::as_writable_bytes(std::span(bytes))));
  return bytes;
}

// Compressible but not uniform: a save-state's mix of runs and noise, over
// more than one RZIP chunk.
std::string StateBody(std::size_t size, unsigned seed) {
  std::string body = PatternBytes(size, seed);
  // Each 64-byte stride starts with a run of 32 zeros and keeps pattern bytes after it: for
  // example bytes 0..31 and 64..95 become zeros while 32..63 stay pattern bytes, so the body
  // compresses but is not trivial for any packer.
  for (std::size_t i = 0; i < size; i += 64) body.replace(i, std::min<std::size_t>(32, size - i), 32, '\0');
  return body;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator gives no fixed order, so the names are sorted before they are compared with
  // an expected list.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// For each packed container: read the plain bytes, edit three of them in ReadWrite mode and
// commit, then reopen to prove the file is still that container and holds the edits.
TEST(SaveStateTest, EachContainerReadsItsPlainBytesAndWritesBackTheSameContainer) {
  for (const Container container : kPacked) {
    SCOPED_TRACE(std::string(ContainerName(container)));
    TempFolder folder;
    const std::string plain = PlainState(container, StateBody(10000, 1));
    const std::string path = folder.Write("state", Packed(container, plain));

    {
      // The scope closes this Read handle before the ReadWrite open below, so the two never
      // overlap.
      const auto opened = OpenState(path, SaveState::Mode::Read);
      ASSERT_TRUE(opened) << opened.problem.reason;
      EXPECT_EQ(opened.state->container(), container);
      EXPECT_EQ(opened.state->plainSize(), static_cast<std::int64_t>(plain.size()));
      EXPECT_TRUE(SameBytes(ReadPlain(*opened.state), plain));
    }

    // Change bytes at both ends and in the middle, and commit.
    std::string edited = plain;
    // XOR with a nonzero constant guarantees each of the three chosen bytes really changes.
    for (const std::size_t at : {std::size_t{20}, plain.size() / 2, plain.size() - 1}) edited[at] ^= 0x5A;
    {
      const auto opened = OpenState(path, SaveState::Mode::ReadWrite);
      ASSERT_TRUE(opened) << opened.problem.reason;
      for (const std::size_t at : {std::size_t{20}, plain.size() / 2, plain.size() - 1}) {
        // Each edit is a one-byte span taken from edited at the same offset, so the unpacked view
        // is patched in place before Commit.
        ASSERT_TRUE(opened.state->plain().WriteAt(static_cast<std::int64_t>(at), std::as_bytes(std::span(&edited[at], 1))));
      }
      // Commit returns an empty optional on success, and otherwise a problem whose reason the
      // assertion prints.
      const auto problem = opened.state->Commit();
      ASSERT_FALSE(problem) << problem->reason;
      EXPECT_TRUE(SameBytes(ReadPlain(*opened.state), edited));  // still usable after the commit
    }

    // Reopening from disk, rather than reusing the handle, is what proves the committed file is
    // valid in its original container.
    const auto reopened = OpenState(path, SaveState::Mode::Read);
    ASSERT_TRUE(reopened) << reopened.problem.reason;
    EXPECT_EQ(reopened.state->container(), container);
    EXPECT_TRUE(SameBytes(ReadPlain(*reopened.state), edited));
    EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"state"});  // no temporary file left
  }
}

TEST(SaveStateTest, HeaderFieldsAfterAWriteAreWhatEachEmulatorReads) {
  TempFolder folder;
  // One body serves all four containers, each checked field by field after a commit with no edits.
  const std::string body = StateBody(9000, 2);

  // fceux: magic, body size, the state's version, the compressed length that
  // makes up the rest of the file, and a zlib stream of the body.
  const std::string fcsxPath = folder.Write("fcsx", Fcsx(body, 20605));
  {
    auto opened = OpenState(fcsxPath, SaveState::Mode::ReadWrite);
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened.state->Commit());
  }
  const std::string fcsx = TempFolder::Read(fcsxPath);
  EXPECT_EQ(fcsx.substr(0, 4), "FCSX");
  EXPECT_EQ(ReadLe32(fcsx, 4), body.size());
  EXPECT_EQ(ReadLe32(fcsx, 8), 20605u);
  // The compressed length covers everything after the 16-byte header, so no bytes follow the zlib
  // stream.
  EXPECT_EQ(ReadLe32(fcsx, 12), fcsx.size() - 16);
  EXPECT_TRUE(SameBytes(Inflated(std::string_view(fcsx).substr(16), body.size()), body));

  // RetroArch: magic, the file's own chunk size kept, the plain size, and
  // each chunk a length and a zlib stream of at most one chunk.
  const std::uint32_t chunkSize = 4000;
  // With a chunk size of 4000 the 9000-byte body packs as chunks of 4000, 4000 and 1000 bytes.
  const std::string rzipPath = folder.Write("rzip", Rzip(body, chunkSize));
  {
    auto opened = OpenState(rzipPath, SaveState::Mode::ReadWrite);
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened.state->Commit());
  }
  const std::string rzip = TempFolder::Read(rzipPath);
  EXPECT_EQ(rzip.substr(0, 8), std::string("#RZIPv\x01#", 8));
  // The chunk size read from the original file must survive the rewrite unchanged.
  EXPECT_EQ(ReadLe32(rzip, 8), chunkSize);
  EXPECT_EQ(ReadLe32(rzip, 12), body.size());
  // The plain size is a 64-bit field at offset 12: its low word is the body size and its high
  // word, at 16, is zero.
  EXPECT_EQ(ReadLe32(rzip, 16), 0u);
  std::string unpacked;
  // Chunks start right after the 20-byte header; each is a 4-byte little-endian length followed by
  // that many bytes of zlib stream.
  for (std::size_t at = 20; at < rzip.size();) {
    const std::uint32_t length = ReadLe32(rzip, at);
    // Each chunk inflates to at most chunkSize bytes; concatenated in order they must rebuild the
    // body.
    unpacked += Inflated(std::string_view(rzip).substr(at + 4, length), chunkSize);
    at += 4 + length;
  }
  EXPECT_TRUE(SameBytes(unpacked, body));

  // gzip and zstd: their magic and the whole stream; zstd with its checksum,
  // so damage to the new file shows.
  const std::string gzipPath = folder.Write("gzip", Gzip(body));
  const std::string zstdPath = folder.Write("zstd", Zstd(body));
  for (const auto& path : {gzipPath, zstdPath}) {
    auto opened = OpenState(path, SaveState::Mode::ReadWrite);
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened.state->Commit());
  }
  EXPECT_EQ(TempFolder::Read(gzipPath).substr(0, 3), std::string("\x1F\x8B\x08", 3));
  const std::string zstd = TempFolder::Read(zstdPath);
  EXPECT_EQ(zstd.substr(0, 4), std::string("\x28\xB5\x2F\xFD", 4));
  // Byte 4 is the zstd frame header descriptor, which follows the 4-byte magic; 0x04 is its
  // checksum bit.
  EXPECT_TRUE(std::to_integer<int>(std::byte(zstd[4])) & 0x04) << "content checksum flag";
}

// Files that open like a container but are plain states: read in place, at
// their own size.
TEST(SaveStateTest, LookalikesOfAContainerAreReadAsPlainFiles) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Most cases start with a container's magic but break another rule of it, such as a six-byte
  // FCSX that is shorter than its 16-byte header; the empty file must open as Plain with plainSize
  // 0.
  const std::vector<Case> kCases = {
      {"fceux's stored form, compressed length -1", FcsxStored(StateBody(500, 3))},
      {"FCSX shorter than its header", "FCSX\x01\x02"},
      {"gzip magic with a reserved flag set", std::string("\x1F\x8B\x08\xE0", 4) + PatternBytes(100, 4)},
      {"gzip magic with another method", std::string("\x1F\x8B\x07\x00", 4) + PatternBytes(100, 4)},
      {"gzip magic, shorter than a gzip member", std::string("\x1F\x8B\x08\x00", 4) + "abc"},
      {"RZIP magic of another version", std::string("#RZIPv\x02#", 8) + PatternBytes(100, 5)},
      {"empty file", ""},
      {"ordinary bytes", PatternBytes(1000, 6)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.Write("state", c.bytes);
    // Opened ReadWrite to show such files are accepted for editing, not only for reading.
    const auto opened = OpenState(path, SaveState::Mode::ReadWrite);
    ASSERT_TRUE(opened) << opened.problem.reason;
    EXPECT_EQ(opened.state->container(), Container::Plain);
    EXPECT_EQ(opened.state->plainSize(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_TRUE(SameBytes(ReadPlain(*opened.state), c.bytes));
    // ProbeState must agree with OpenState on the container.
    const auto probe = ProbeState(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->container, Container::Plain);
  }
}

TEST(SaveStateTest, DamagedContainersAreRefusedWithWhatIsWrong) {
  // A 20000-byte body; with RZIP's chunk size of 8192 it packs into chunks of 8192, 8192 and 3616
  // bytes, which the chunk numbers in the reasons below refer to.
  const std::string body = StateBody(20000, 7);
  const std::string gzip = Gzip(body);
  const std::string fcsx = Fcsx(body);
  const std::string rzip = Rzip(body, 8192);
  const std::string zstd = Zstd(body);
  // Flips the low bit of one byte, so the file keeps its size but fails one check.
  auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
  };
  // Overwrites a header field in place with the given little-endian bytes, leaving the file's
  // length unchanged.
  auto withField = [](std::string bytes, std::size_t at, std::string field) {
    bytes.replace(at, field.size(), field);
    return bytes;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;  // the reason must contain this
  };
  // The gzip trailer is the last 8 bytes, a CRC-32 then the length modulo 2^32, so offset size-6
  // hits the CRC and size-2 the length; FCSX's last byte lies in the zlib stream's adler32; RZIP
  // offset 30 lies in chunk 1's data, which starts at 24; Le64(16384) claims exactly two chunks of
  // 8192, leaving the third as extra data; Le64(2147483647) and 0x7FFFFFF0 both exceed 2147483646.
  const std::vector<Case> kCases = {
      {"gzip with a bad CRC", flipped(gzip, gzip.size() - 6), "damaged gzip stream: incorrect data check"},
      {"gzip with a bad length", flipped(gzip, gzip.size() - 2), "damaged gzip stream: incorrect length check"},
      {"gzip cut short", gzip.substr(0, gzip.size() / 2), "truncated gzip stream"},
      {"gzip without its trailer", gzip.substr(0, gzip.size() - 8), "truncated gzip stream"},
      {"gzip with bytes after it", gzip + "junk", "damaged gzip stream: data after its end"},
      {"gzip with bad deflate data", flipped(gzip, 12), "damaged gzip stream"},
      {"FCSX cut short", fcsx.substr(0, fcsx.size() - 10), "sizes disagree"},
      {"FCSX with bytes after it", fcsx + "junk", "sizes disagree"},
      {"FCSX with a wrong body size", withField(fcsx, 4, Le32(19999)), "sizes disagree"},
      {"FCSX with a negative compressed length", withField(fcsx, 12, Le32(0xFFFFFFF0u)), "sizes disagree"},
      {"FCSX with a bad adler32", flipped(fcsx, fcsx.size() - 1), "damaged zlib stream: incorrect data check"},
      {"RZIP cut inside a chunk", rzip.substr(0, rzip.size() - 10), "truncated RZIP chunk 3"},
      {"RZIP without its last chunk", rzip.substr(0, 20 + 4 + ReadLe32(rzip, 20)), "truncated RZIP"},
      {"RZIP with a plain size beyond its chunks", withField(rzip, 12, Le64(30000)), "sizes disagree"},
      {"RZIP with a plain size short of its chunks", withField(rzip, 12, Le64(16384)), "data after the plain size"},
      {"RZIP with a chunk size of 0", withField(rzip, 8, Le32(0)), "chunk size of 0"},
      {"RZIP with a chunk size that disagrees", withField(rzip, 8, Le32(4096)), "sizes disagree"},
      {"RZIP with a bad chunk", flipped(rzip, 30), "damaged RZIP chunk 1"},
      {"zstd cut short", zstd.substr(0, zstd.size() - 5), "truncated zstd stream"},
      {"zstd with bytes after it", zstd + "junk", "damaged zstd stream"},
      {"zstd with a bad checksum", flipped(zstd, zstd.size() - 1), "damaged zstd stream: Restored data doesn't match checksum"},
      {"RZIP larger than 2147483646 bytes", withField(rzip, 12, Le64(2147483647)), "unpacks to more than 2147483646"},
      {"FCSX larger than 2147483646 bytes", withField(fcsx, 4, Le32(0x7FFFFFF0u)), "unpacks to more than 2147483646"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.Write("state", c.bytes);
    // Opened ReadWrite on purpose: a refused open must still leave the file byte for byte as it
    // was, checked at the end of the loop.
    const auto opened = OpenState(path, SaveState::Mode::ReadWrite);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.problem.kind, StateProblemKind::Damaged);
    EXPECT_NE(opened.problem.reason.find(c.reason), std::string::npos) << opened.problem.reason;
    // ProbeState reports its problem through the out pointer and must give the very same reason as
    // OpenState.
    StateProblem probeProblem;
    EXPECT_FALSE(ProbeState(path, &probeProblem));
    EXPECT_EQ(probeProblem.reason, opened.problem.reason);
    EXPECT_TRUE(SameBytes(TempFolder::Read(path), c.bytes));
  }
}

// A stream that unpacks to more than the limit is stopped there: the sink
// never receives more, whatever the stream would give.
TEST(SaveStateTest, UnpackingStopsAtTheLimit) {
  // 3 MiB of zeros packs small in every container, yet unpacks to three times the 1 MiB limit used
  // below.
  const std::string zeros(3 << 20, '\0');
  for (const Container container : kPacked) {
    SCOPED_TRACE(std::string(ContainerName(container)));
    TempFolder folder;
    const std::string path = folder.Write("bomb", Packed(container, PlainState(container, zeros)));
    std::string whyNot;
    // Goes below OpenState to containers::Recognise and Unpack so the sink can count every byte
    // delivered before the limit stops the stream.
    const auto file = RandomAccessFile::Open(path, RandomAccessFile::Mode::Read, whyNot);
    ASSERT_TRUE(file) << whyNot;
    const std::int64_t fileSize = *file->Size();
    auto recognised = containers::Recognise(*file, fileSize);
    ASSERT_TRUE(std::holds_alternative<containers::Layout>(recognised));
    std::int64_t received = 0;
    const std::int64_t limit = 1 << 20;
    const auto problem = containers::Unpack(
        std::get<containers::Layout>(recognised), *file, fileSize,
        [&received](std::span<const std::byte> bytes) { received += static_cast<std::int64_t>(bytes.size()); },
        limit);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, StateProblemKind::Damaged);
    EXPECT_NE(problem->reason.find("unpacks to more than"), std::string::npos) << problem->reason;
    // received may reach the limit but never pass it, although the stream holds 3 MiB.
    EXPECT_LE(received, limit);
  }
}

TEST(SaveStateTest, ProbeGivesContainerAndPlainSize) {
  TempFolder folder;
  const std::string body = StateBody(7000, 8);
  for (const Container container : kPacked) {
    const std::string plain = PlainState(container, body);
    // Each container is written to a file named after it, so all four share one folder.
    const auto probe = ProbeState(folder.Write(std::string(ContainerName(container)), Packed(container, plain)));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->container, container);
    // plainSize is the unpacked size, not the size of the file on disk.
    EXPECT_EQ(probe->plainSize, static_cast<std::int64_t>(plain.size()));
  }
}

TEST(SaveStateTest, PathsThatAreNoFileSayWhat) {
  TempFolder folder;
  // A real directory, which must be refused with a different reason than a missing path.
  fs::create_directory(folder.path() / "folder");
  struct Case {
    std::string path;
    std::string reason;
  };
  // Both paths in both modes: each must be Refused, not Damaged, with exactly this reason.
  for (const Case& c : {Case{folder.PathOf("missing"), "not found"}, Case{folder.PathOf("folder"), "a directory"}}) {
    for (const auto mode : {SaveState::Mode::Read, SaveState::Mode::ReadWrite}) {
      const auto opened = OpenState(c.path, mode);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.problem.kind, StateProblemKind::Refused);
      EXPECT_EQ(opened.problem.reason, c.reason);
    }
  }
  // Opening a missing path in ReadWrite mode must not create the file.
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace vivedezov
