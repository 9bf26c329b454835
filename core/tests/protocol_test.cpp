/*
 * Round-trips each message of the host protocol through its Encode and Decode pair. Decoding must
 * refuse bodies that are cut short, lengthened, of another type, or whose counts and sizes cannot
 * fit. The Some builders fill each message with values other than the defaults, so a field lost on
 * the way shows up. The length prefix that frames a message is checked against its bounds
 * separately.
 */
#include "core/protocol.h"

#include <gtest/gtest.h>

namespace vivedezov::core {
namespace {

// Turns small ints, 0 to 255 here, into bytes.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (int value : values) bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

RunRequest SomeRunRequest() {
  RunRequest request;
  request.state = Bytes({1, 2, 3, 0xFF});
  request.firstFrame = 60;
  request.frameCount = 3;
  request.watch = Rectangle{8, 9, 10, 11};
  request.memories = {{MemoryWanted::From::Core, 2}, {MemoryWanted::From::Descriptor, 7}};
  request.memoriesAfterFrames = true;
  return request;
}

RunReply SomeRunReply() {
  RunReply reply;
  // The fields in order are number, full width, full height, x, y and picture, as the "ran" check
  // below reads them. The second frame carries an empty picture, which must come back empty.
  reply.frames.push_back({61, 256, 240, 3, 4, Picture{2, 1, {0x112233, 0xFFFFFF}}});
  reply.frames.push_back({62, 256, 240, 0, 0, Picture{}});
  reply.memories.push_back({{MemoryWanted::From::Core, 2}, Bytes({9, 8, 7})});
  // A memory entry with no bytes must survive the round trip too.
  reply.memories.push_back({{MemoryWanted::From::Descriptor, 1}, {}});
  return reply;
}

CoreInfo SomeCoreInfo() {
  CoreInfo info;
  info.name = "Nestopia";
  info.version = "1.52";
  info.extensions = "nes|fds";
  info.needFullpath = true;
  info.serializeSize = 5070;
  info.framesPerSecond = 60.0988;
  info.baseWidth = 256;
  info.baseHeight = 240;
  info.pixelFormat = PixelFormat::Rgb565;
  info.memorySizes = {8192, 0, 2048, 0};
  info.descriptors.push_back({1, 0x7E0000, 0xFE0000, 0, 0, 0x20000, "", true});
  info.descriptors.push_back({4, 0x0E000000, 0, 0, 16, 0x10000, "SRAM", false});
  return info;
}

// Every message comes back as it went, and every shorter or longer body of
// it is refused rather than read past its end or taken in part.
TEST(ProtocolTest, messagesComeBackWholeAndDamagedOnesAreRefused) {
  const LoadRequest load{"/cores/nestopia_libretro.so", "/games/lives.nes", "/system", "/tmp/saves"};
  const CoreInfo info = SomeCoreInfo();
  const RunRequest run = SomeRunRequest();
  const RunReply ran = SomeRunReply();

  struct Case {
    const char* name;
    std::vector<std::byte> body;
    // Decodes a body and compares it with the message that was sent, returning false on a refusal
    // or on any mismatch.
    std::function<bool(std::span<const std::byte>)> decodesAsSent;
  };
  const std::vector<Case> cases = {
      {"hello", EncodeHello(),
       [](auto body) {
         std::uint32_t version = 0;
         return DecodeHello(body, version) && version == kProtocolVersion;
       }},
      {"load", Encode(load),
       [&](auto body) {
         LoadRequest back;
         return Decode(body, back) && back.corePath == load.corePath && back.gamePath == load.gamePath &&
                back.systemFolder == load.systemFolder && back.saveFolder == load.saveFolder;
       }},
      {"loaded", Encode(info),
       [&](auto body) {
         CoreInfo back;
         return Decode(body, back) && back.name == info.name && back.version == info.version &&
                back.extensions == info.extensions && back.needFullpath && back.serializeSize == 5070 &&
                back.framesPerSecond == info.framesPerSecond && back.baseWidth == 256 && back.baseHeight == 240 &&
                back.pixelFormat == PixelFormat::Rgb565 && back.memorySizes == info.memorySizes &&
                back.descriptors == info.descriptors;
       }},
      {"run", Encode(run),
       [&](auto body) {
         RunRequest back;
         return Decode(body, back) && back.state == run.state && back.firstFrame == 60 && back.frameCount == 3 &&
                back.watch == run.watch && back.memories == run.memories && back.memoriesAfterFrames;
       }},
      {"ran", Encode(ran),
       [&](auto body) {
         RunReply back;
         if (!Decode(body, back) || back.frames.size() != 2 || back.memories.size() != 2) return false;
         const Frame& frame = back.frames[0];
         return frame.number == 61 && frame.fullWidth == 256 && frame.fullHeight == 240 && frame.x == 3 &&
                frame.y == 4 && frame.picture == ran.frames[0].picture && back.frames[1].picture.Empty() &&
                back.memories[0].which == ran.memories[0].which && back.memories[0].bytes == ran.memories[0].bytes &&
                back.memories[1].bytes.empty();
       }},
      {"refused", EncodeRefusal("the core refused the state"),
       [](auto body) {
         std::string reason;
         return DecodeRefusal(body, reason) && reason == "the core refused the state";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.decodesAsSent(c.body));
    // Every proper prefix, from the empty body up to one byte short, must be refused, and so must
    // the body with one zero byte added.
    for (std::size_t length = 0; length < c.body.size(); ++length) {
      EXPECT_FALSE(c.decodesAsSent(std::span(c.body).first(length))) << "cut to " << length;
    }
    auto longer = c.body;
    longer.push_back(std::byte{0});
    EXPECT_FALSE(c.decodesAsSent(longer));
  }
  // Another type's body is not taken for this one.
  LoadRequest notLoad;
  EXPECT_FALSE(Decode(EncodeRefusal("x"), notLoad));
}

// A count that claims more items than the body could hold is refused before
// anything is reserved for them.
TEST(ProtocolTest, aCountBeyondTheBodyIsRefused) {
  MessageWriter out(MessageType::Ran);
  // Nothing follows this count, which claims 4294967295 frames. Decode must fail, and reply.frames
  // staying empty shows no frame was added.
  out.U32(0xFFFFFFFF);  // frames
  RunReply reply;
  EXPECT_FALSE(Decode(out.body(), reply));
  EXPECT_TRUE(reply.frames.empty());

  // A picture whose pixels do not match its size.
  MessageWriter picture(MessageType::Ran);
  picture.U32(1);
  // One frame: five zeroed fields (number, full width, full height, x, y, in the round trip's
  // order), then a 4 by 4 picture that needs 16 pixels where only 4 bytes are written, then a
  // memory count of 0.
  for (int field = 0; field < 5; ++field) picture.U32(0);
  picture.U32(4);
  picture.U32(4);
  picture.Bytes(Bytes({1, 2, 3, 4}));
  picture.U32(0);
  EXPECT_FALSE(Decode(picture.body(), reply));
}

TEST(ProtocolTest, lengthPrefixesOutsideTheLimitsAreRefused) {
  struct Case {
    std::uint32_t length;
    bool accepted;
  };
  // Lengths from 1 through kLargestMessage are accepted. 0, one past the limit and the largest
  // 32-bit value are refused.
  for (const Case& c : {Case{1, true}, Case{kLargestMessage, true}, Case{0, false}, Case{kLargestMessage + 1, false},
                        Case{0xFFFFFFFF, false}}) {
    const auto prefix = LengthPrefix(c.length);
    EXPECT_EQ(ReadLengthPrefix(prefix).has_value(), c.accepted) << c.length;
  }
}

}  // namespace
}  // namespace vivedezov::core
