// The messages between Vivedezov and its core host, the program that runs a
// game's libretro core in a process of its own. Each message is a 4-byte
// little-endian length and that many bytes of body; a body starts with its
// type. The host speaks first (Hello), then answers each request with one
// reply:
//
//   Hello    host: the protocol version, once at start
//   Load     core, game, system folder, save folder      -> Loaded | Refused
//   Run      a state's core bytes and what to return      -> Ran | Refused
//   Quit     the host unloads the core and ends           -> (nothing)
//
// Run unserializes the bytes, runs the core `firstFrame + frameCount - 1`
// frames with no input, and returns frames firstFrame..firstFrame+frameCount-1
// (counted from 1: frame 1 is the first one run after the state), each cut to
// the `watch` rectangle when one is given, and the memories asked for, read
// right after the unserialize or after the last frame. Run with no frames
// returns only memories. The core and game stay loaded between runs.
//
// Both sides read every field through bounds checks: a damaged message is a
// refusal, never a read past its end. Standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"

namespace vivedezov::core {

inline constexpr std::uint32_t kProtocolVersion = 1;
// A larger body is refused before it is read: a reply of many whole frames of
// the largest consoles still fits.
inline constexpr std::uint32_t kLargestMessage = 256u << 20;
// Frames one Run may ask for: ten minutes at 60 frames a second.
inline constexpr std::uint32_t kMostFramesPerRun = 36000;

enum class MessageType : std::uint8_t {
  Hello = 1,
  Load = 2,
  Run = 3,
  Quit = 4,
  Loaded = 11,
  Ran = 12,
  Refused = 13,
};

// The pixel formats of libretro, by its numbers.
enum class PixelFormat : std::uint8_t { Rgb1555 = 0, Xrgb8888 = 1, Rgb565 = 2 };

// The memories a core names by libretro's RETRO_MEMORY_* numbers.
enum class CoreMemory : std::uint32_t { SaveRam = 0, Rtc = 1, SystemRam = 2, VideoRam = 3 };
inline constexpr std::size_t kCoreMemoryCount = 4;

// One entry of the core's memory map (libretro's retro_memory_descriptor),
// without its pointer: `readable` says whether the core gave one.
struct MemoryDescriptor {
  std::uint64_t flags = 0;
  std::uint64_t start = 0;
  std::uint64_t select = 0;
  std::uint64_t disconnect = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string addressSpace;
  bool readable = false;
  friend bool operator==(const MemoryDescriptor&, const MemoryDescriptor&) = default;
};

// A memory to return: one of CoreMemory, or a descriptor by its index.
struct MemoryWanted {
  enum class From : std::uint8_t { Core = 0, Descriptor = 1 };
  From from = From::Core;
  std::uint32_t index = 0;
  friend bool operator==(const MemoryWanted&, const MemoryWanted&) = default;
};

struct MemoryBytes {
  MemoryWanted which;
  std::vector<std::byte> bytes;  // empty when the core exposes no such memory
};

struct Rectangle {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct LoadRequest {
  std::string corePath;
  std::string gamePath;      // empty for a core that runs without a game
  std::string systemFolder;  // the player's, only read from
  std::string saveFolder;    // a private one: whatever the core saves there is thrown away
};

// What the host learnt from the core while loading it.
struct CoreInfo {
  std::string name;
  std::string version;
  std::string extensions;  // valid_extensions, e.g. "nes|fds"
  bool needFullpath = false;
  std::uint64_t serializeSize = 0;
  double framesPerSecond = 0;
  std::uint32_t baseWidth = 0, baseHeight = 0;
  std::optional<PixelFormat> pixelFormat;  // as the core set it; none: it never did
  std::array<std::uint64_t, kCoreMemoryCount> memorySizes{};
  std::vector<MemoryDescriptor> descriptors;
};

struct RunRequest {
  std::vector<std::byte> state;  // the core's own bytes, as retro_serialize makes them
  std::uint32_t firstFrame = 60;
  std::uint32_t frameCount = 1;
  std::optional<Rectangle> watch;
  std::vector<MemoryWanted> memories;
  bool memoriesAfterFrames = false;  // otherwise right after the unserialize
};

// One frame as the core drew it, in XRGB8888, cut to the rectangle asked for
// (clipped to the frame); `x` and `y` place it in the whole frame.
struct Frame {
  std::uint32_t number = 0;
  std::uint32_t fullWidth = 0, fullHeight = 0;
  std::uint32_t x = 0, y = 0;
  Picture picture;
};

struct RunReply {
  std::vector<Frame> frames;
  std::vector<MemoryBytes> memories;
};

// Builds a body (type byte first) field by field.
class MessageWriter {
 public:
  explicit MessageWriter(MessageType type) { U8(static_cast<std::uint8_t>(type)); }
  void U8(std::uint8_t value) { bytes_.push_back(std::byte{value}); }
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void F64(double value);
  void Text(std::string_view text);
  void Bytes(std::span<const std::byte> bytes);
  [[nodiscard]] std::vector<std::byte>& body() { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

// Reads a body field by field. A read past the end sets failed() and gives
// zeros from then on; `Done` is true only when every byte was read and none
// was missing.
class MessageReader {
 public:
  explicit MessageReader(std::span<const std::byte> body) : rest_(body) {}
  std::uint8_t U8();
  bool Flag();  // a byte that must be 0 or 1
  std::uint32_t U32();
  std::uint64_t U64();
  double F64();
  std::string Text();
  std::vector<std::byte> Bytes();
  // A count of items that each take at least `smallest` bytes: one larger
  // than the body could hold fails at once, so no reader reserves memory for
  // a count that a damaged message claims.
  std::uint32_t Count(std::size_t smallest);
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] bool Done() const { return !failed_ && rest_.empty(); }

 private:
  std::span<const std::byte> Take(std::size_t length);
  std::span<const std::byte> rest_;
  bool failed_ = false;
};

// The type of a body; nullopt for an empty body.
[[nodiscard]] std::optional<MessageType> TypeOf(std::span<const std::byte> body);

// The 4 bytes before each body, and their reading (nullopt when the length is
// beyond kLargestMessage).
[[nodiscard]] std::array<std::byte, 4> LengthPrefix(std::size_t bodyLength);
[[nodiscard]] std::optional<std::uint32_t> ReadLengthPrefix(std::span<const std::byte, 4> prefix);

// Each message's body, and its reading back: false when the body is not a
// whole, well-formed message of that type.
[[nodiscard]] std::vector<std::byte> EncodeHello();
[[nodiscard]] bool DecodeHello(std::span<const std::byte> body, std::uint32_t& version);
[[nodiscard]] std::vector<std::byte> Encode(const LoadRequest& request);
[[nodiscard]] bool Decode(std::span<const std::byte> body, LoadRequest& request);
[[nodiscard]] std::vector<std::byte> Encode(const CoreInfo& info);
[[nodiscard]] bool Decode(std::span<const std::byte> body, CoreInfo& info);
[[nodiscard]] std::vector<std::byte> Encode(const RunRequest& request);
[[nodiscard]] bool Decode(std::span<const std::byte> body, RunRequest& request);
[[nodiscard]] std::vector<std::byte> Encode(const RunReply& reply);
[[nodiscard]] bool Decode(std::span<const std::byte> body, RunReply& reply);
[[nodiscard]] std::vector<std::byte> EncodeRefusal(std::string_view reason);
[[nodiscard]] bool DecodeRefusal(std::span<const std::byte> body, std::string& reason);
[[nodiscard]] std::vector<std::byte> EncodeQuit();

// Bytes a RunReply for `request` takes at most, for a frame of `width` x
// `height`: the host refuses a request whose reply would not fit in one
// message.
[[nodiscard]] std::uint64_t LargestFramesReply(const RunRequest& request, std::uint32_t width, std::uint32_t height);

}  // namespace vivedezov::core
