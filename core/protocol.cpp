/*
 * Serializes the host messages. Each body is one type byte followed by fields that MessageWriter
 * writes and MessageReader reads back in the same order. Integers are little-endian, and texts and
 * byte runs carry a 32-bit length first. The reader's failure is sticky: after a read past the
 * end, a flag other than 0 or 1 or an impossible count, later reads give zeros and empties. Each
 * Decode ends by returning the reader's Done. Bodies travel after a 4-byte length made by
 * LengthPrefix and checked by ReadLengthPrefix.
 */
#include "core/protocol.h"

#include <bit>
#include <algorithm>
#include <cstring>

namespace vivedezov::core {

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void MessageWriter::U32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
}

void MessageWriter::U64(std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) U8(static_cast<std::uint8_t>(value >> shift));
}

// Doubles travel as their 64-bit pattern.
void MessageWriter::F64(double value) { U64(std::bit_cast<std::uint64_t>(value)); }

// A length, then the bytes, with no terminator.
void MessageWriter::Text(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  bytes_.insert(bytes_.end(), data, data + text.size());
}

void MessageWriter::Bytes(std::span<const std::byte> bytes) {
  U32(static_cast<std::uint32_t>(bytes.size()));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Once failed, every later Take returns an empty span, even for length 0.
std::span<const std::byte> MessageReader::Take(std::size_t length) {
  if (failed_ || length > rest_.size()) {
    failed_ = true;
    return {};
  }
  const auto taken = rest_.first(length);
  rest_ = rest_.subspan(length);
  return taken;
}

std::uint8_t MessageReader::U8() {
  const auto bytes = Take(1);
  // A failed read gives 0.
  return bytes.empty() ? 0 : std::to_integer<std::uint8_t>(bytes[0]);
}

// Only 0 and 1 are valid; any other value marks the reader failed and reads as false.
bool MessageReader::Flag() {
  const std::uint8_t value = U8();
  if (value > 1) failed_ = true;
  return value == 1;
}

std::uint32_t MessageReader::U32() {
  const auto bytes = Take(4);
  std::uint32_t value = 0;
  // After a failure the span is empty and the result is 0.
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::to_integer<std::uint32_t>(bytes[i]) << (8 * i);
  return value;
}

std::uint64_t MessageReader::U64() {
  const auto bytes = Take(8);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::to_integer<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

double MessageReader::F64() { return std::bit_cast<double>(U64()); }

std::string MessageReader::Text() {
  // When the length itself cannot be read, the reader has already failed and the text comes back
  // empty.
  const auto bytes = Take(U32());
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::byte> MessageReader::Bytes() {
  const auto bytes = Take(U32());
  return std::vector<std::byte>(bytes.begin(), bytes.end());
}

// Guards the allocation that follows: each element needs at least `smallest` bytes, so with
// smallest 5 and 12 bytes left a count of 2 passes and 3 fails. A smallest of 0 skips the check.
std::uint32_t MessageReader::Count(std::size_t smallest) {
  const std::uint32_t count = U32();
  if (smallest > 0 && count > rest_.size() / smallest) {
    failed_ = true;
    return 0;
  }
  return count;
}

// Any first byte is cast, whether or not it names a known type; an empty body has none.
std::optional<MessageType> TypeOf(std::span<const std::byte> body) {
  if (body.empty()) return std::nullopt;
  return static_cast<MessageType>(std::to_integer<std::uint8_t>(body[0]));
}

// The low 32 bits of the length, least significant byte first.
std::array<std::byte, 4> LengthPrefix(std::size_t bodyLength) {
  std::array<std::byte, 4> prefix{};
  for (std::size_t i = 0; i < 4; ++i) prefix[i] = static_cast<std::byte>(bodyLength >> (8 * i));
  return prefix;
}

std::optional<std::uint32_t> ReadLengthPrefix(std::span<const std::byte, 4> prefix) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) length |= std::to_integer<std::uint32_t>(prefix[i]) << (8 * i);
  // An empty body and one above the message limit are both refused.
  if (length == 0 || length > kLargestMessage) return std::nullopt;
  return length;
}

namespace {

// A reader positioned after the type byte, when the body is of `type`.
std::optional<MessageReader> Open(std::span<const std::byte> body, MessageType type) {
  // A body of another type gives no reader.
  if (TypeOf(body) != type) return std::nullopt;
  return MessageReader(body.subspan(1));
}

// Width and height, then the pixels as a byte run with its length, so Get can read them back with
// Bytes; each pixel goes least significant byte first.
void Put(MessageWriter& out, const Picture& picture) {
  out.U32(picture.width);
  out.U32(picture.height);
  out.U32(static_cast<std::uint32_t>(picture.pixels.size() * 4));
  auto& body = out.body();
  const std::size_t at = body.size();
  body.resize(at + picture.pixels.size() * 4);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const std::uint32_t pixel = picture.pixels[i];
    for (std::size_t b = 0; b < 4; ++b) body[at + 4 * i + b] = static_cast<std::byte>(pixel >> (8 * b));
  }
}

bool Get(MessageReader& in, Picture& picture) {
  picture.width = in.U32();
  picture.height = in.U32();
  const auto bytes = in.Bytes();
  // The byte count must equal width * height * 4, computed in 64 bits; a 2x3 picture needs exactly
  // 24 bytes.
  if (in.failed() || std::uint64_t{picture.width} * picture.height * 4 != bytes.size()) return false;
  picture.pixels.resize(bytes.size() / 4);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    std::uint32_t pixel = 0;
    for (std::size_t b = 0; b < 4; ++b) pixel |= std::to_integer<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
    picture.pixels[i] = pixel;
  }
  return true;
}

void Put(MessageWriter& out, const MemoryWanted& wanted) {
  out.U8(static_cast<std::uint8_t>(wanted.from));
  out.U32(wanted.index);
}

// The index is read before `from` is checked, so a bad source still advances the reader; only 0
// and 1 are valid sources.
bool Get(MessageReader& in, MemoryWanted& wanted) {
  const std::uint8_t from = in.U8();
  wanted.index = in.U32();
  if (from > 1) return false;
  wanted.from = static_cast<MemoryWanted::From>(from);
  return !in.failed();
}

}  // namespace

std::vector<std::byte> EncodeHello() {
  MessageWriter out(MessageType::Hello);
  out.U32(kProtocolVersion);
  return std::move(out.body());
}

bool DecodeHello(std::span<const std::byte> body, std::uint32_t& version) {
  auto in = Open(body, MessageType::Hello);
  if (!in) return false;
  version = in->U32();
  return in->Done();
}

std::vector<std::byte> Encode(const LoadRequest& request) {
  MessageWriter out(MessageType::Load);
  out.Text(request.corePath);
  out.Text(request.gamePath);
  out.Text(request.systemFolder);
  out.Text(request.saveFolder);
  return std::move(out.body());
}

bool Decode(std::span<const std::byte> body, LoadRequest& request) {
  auto in = Open(body, MessageType::Load);
  if (!in) return false;
  request.corePath = in->Text();
  request.gamePath = in->Text();
  request.systemFolder = in->Text();
  request.saveFolder = in->Text();
  return in->Done();
}

std::vector<std::byte> Encode(const CoreInfo& info) {
  MessageWriter out(MessageType::Loaded);
  out.Text(info.name);
  out.Text(info.version);
  out.Text(info.extensions);
  out.U8(info.needFullpath ? 1 : 0);
  out.U64(info.serializeSize);
  out.F64(info.framesPerSecond);
  out.U32(info.baseWidth);
  out.U32(info.baseHeight);
  // 0xFF stands for a format the core never set.
  out.U8(info.pixelFormat ? static_cast<std::uint8_t>(*info.pixelFormat) : 0xFF);
  for (std::uint64_t size : info.memorySizes) out.U64(size);
  out.U32(static_cast<std::uint32_t>(info.descriptors.size()));
  for (const MemoryDescriptor& d : info.descriptors) {
    for (std::uint64_t field : {d.flags, d.start, d.select, d.disconnect, d.offset, d.length}) out.U64(field);
    out.Text(d.addressSpace);
    out.U8(d.readable ? 1 : 0);
  }
  return std::move(out.body());
}

bool Decode(std::span<const std::byte> body, CoreInfo& info) {
  auto in = Open(body, MessageType::Loaded);
  if (!in) return false;
  info.name = in->Text();
  info.version = in->Text();
  info.extensions = in->Text();
  info.needFullpath = in->Flag();
  info.serializeSize = in->U64();
  info.framesPerSecond = in->F64();
  info.baseWidth = in->U32();
  info.baseHeight = in->U32();
  const std::uint8_t format = in->U8();
  // Only formats 0 to 2, or 0xFF for none, are accepted.
  if (format > 2 && format != 0xFF) return false;
  info.pixelFormat = format == 0xFF ? std::nullopt : std::optional(static_cast<PixelFormat>(format));
  for (std::uint64_t& size : info.memorySizes) size = in->U64();
  // The smallest descriptor is 53 bytes: six 64-bit fields, an address space's length prefix and
  // the readable flag.
  const std::uint32_t count = in->Count(6 * 8 + 4 + 1);
  info.descriptors.assign(count, {});
  for (MemoryDescriptor& d : info.descriptors) {
    for (std::uint64_t* field : {&d.flags, &d.start, &d.select, &d.disconnect, &d.offset, &d.length}) *field = in->U64();
    d.addressSpace = in->Text();
    d.readable = in->Flag();
  }
  return in->Done();
}

std::vector<std::byte> Encode(const RunRequest& request) {
  MessageWriter out(MessageType::Run);
  out.Bytes(request.state);
  out.U32(request.firstFrame);
  out.U32(request.frameCount);
  out.U8(request.watch ? 1 : 0);
  // An absent watch is still written, as zeros, so the layout never changes.
  const Rectangle watch = request.watch.value_or(Rectangle{});
  for (std::uint32_t field : {watch.x, watch.y, watch.width, watch.height}) out.U32(field);
  out.U32(static_cast<std::uint32_t>(request.memories.size()));
  for (const MemoryWanted& wanted : request.memories) Put(out, wanted);
  out.U8(request.memoriesAfterFrames ? 1 : 0);
  return std::move(out.body());
}

bool Decode(std::span<const std::byte> body, RunRequest& request) {
  auto in = Open(body, MessageType::Run);
  if (!in) return false;
  request.state = in->Bytes();
  request.firstFrame = in->U32();
  request.frameCount = in->U32();
  const bool watched = in->Flag();
  Rectangle watch;
  for (std::uint32_t* field : {&watch.x, &watch.y, &watch.width, &watch.height}) *field = in->U32();
  request.watch = watched ? std::optional(watch) : std::nullopt;
  // Each wanted memory takes at least 5 bytes: the source byte and the index.
  request.memories.assign(in->Count(5), {});
  for (MemoryWanted& wanted : request.memories) {
    if (!Get(*in, wanted)) return false;
  }
  request.memoriesAfterFrames = in->Flag();
  return in->Done();
}

std::vector<std::byte> Encode(const RunReply& reply) {
  MessageWriter out(MessageType::Ran);
  out.U32(static_cast<std::uint32_t>(reply.frames.size()));
  for (const Frame& frame : reply.frames) {
    for (std::uint32_t field : {frame.number, frame.fullWidth, frame.fullHeight, frame.x, frame.y}) out.U32(field);
    Put(out, frame.picture);
  }
  out.U32(static_cast<std::uint32_t>(reply.memories.size()));
  for (const MemoryBytes& memory : reply.memories) {
    Put(out, memory.which);
    out.Bytes(memory.bytes);
  }
  return std::move(out.body());
}

bool Decode(std::span<const std::byte> body, RunReply& reply) {
  auto in = Open(body, MessageType::Ran);
  if (!in) return false;
  // The smallest frame is 32 bytes: five header fields plus the picture's width, height and
  // byte-count prefix.
  reply.frames.assign(in->Count(5 * 4 + 3 * 4), {});
  for (Frame& frame : reply.frames) {
    for (std::uint32_t* field : {&frame.number, &frame.fullWidth, &frame.fullHeight, &frame.x, &frame.y}) {
      *field = in->U32();
    }
    if (!Get(*in, frame.picture)) return false;
  }
  // Each memory takes at least 9 bytes: the 5 of its MemoryWanted and its byte run's length
  // prefix.
  reply.memories.assign(in->Count(5 + 4), {});
  for (MemoryBytes& memory : reply.memories) {
    if (!Get(*in, memory.which)) return false;
    memory.bytes = in->Bytes();
  }
  return in->Done();
}

std::vector<std::byte> EncodeRefusal(std::string_view reason) {
  MessageWriter out(MessageType::Refused);
  out.Text(reason);
  return std::move(out.body());
}

bool DecodeRefusal(std::span<const std::byte> body, std::string& reason) {
  auto in = Open(body, MessageType::Refused);
  if (!in) return false;
  reason = in->Text();
  return in->Done();
}

// Quit is the type byte alone.
std::vector<std::byte> EncodeQuit() { return MessageWriter(MessageType::Quit).body(); }

// An upper bound on the frames part of a reply: 16 bytes of allowance, then for each frame 32
// bytes of fields plus 4 bytes per pixel, with a watch narrowing the sides. For 10 frames of
// 256x224 it gives 16 + 10 * (32 + 229,376) = 2,294,096; memory areas are not counted.
std::uint64_t LargestFramesReply(const RunRequest& request, std::uint32_t width, std::uint32_t height) {
  std::uint64_t w = width, h = height;
  if (request.watch) {
    w = std::min<std::uint64_t>(w, request.watch->width);
    h = std::min<std::uint64_t>(h, request.watch->height);
  }
  return 16 + std::uint64_t{request.frameCount} * (32 + w * h * 4);
}

}  // namespace vivedezov::core
