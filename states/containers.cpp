#include "states/containers.h"

#include "states/compression_libraries.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace vivedezov::containers {
namespace {

// The compressed bytes are read, and the plain bytes handed on, in pieces of
// this size, so unpacking for a probe costs two small buffers.
constexpr std::size_t kPieceSize = std::size_t{1} << 18;

constexpr std::string_view kFcsxMagic = "FCSX";
constexpr std::string_view kRzipMagic("#RZIPv\x01#", 8);
constexpr std::string_view kZstdMagic("\x28\xB5\x2F\xFD", 4);
constexpr std::string_view kGzipMagic("\x1F\x8B\x08", 3);  // with method 8, deflate

// Little-endian fields of the FCSX and RZIP headers.
std::uint32_t ReadU32(const std::byte* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(at[i]);
  return value;
}

std::uint64_t ReadU64(const std::byte* at) {
  return ReadU32(at) | (std::uint64_t{ReadU32(at + 4)} << 32);
}

void AppendU32(std::vector<std::byte>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

void AppendU64(std::vector<std::byte>& out, std::uint64_t value) {
  AppendU32(out, static_cast<std::uint32_t>(value));
  AppendU32(out, static_cast<std::uint32_t>(value >> 32));
}

bool StartsWith(std::span<const std::byte> head, std::string_view magic) {
  return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

StateProblem Damaged(std::string detail) { return {StateProblemKind::Damaged, std::move(detail)}; }

StateProblem TooLarge() {
  return {StateProblemKind::Damaged, "unpacks to more than " + std::to_string(kLargestFileSize) + " bytes"};
}

StateProblem ReadFailure(RandomAccessFile& file) {
  const std::string why = file.LastError();
  return {StateProblemKind::Failed, "cannot be read" + (why.empty() ? "" : ": " + why)};
}

// Reads the bytes [offset, end) of a file a piece at a time.
class PieceReader {
 public:
  PieceReader(RandomAccessFile& file, std::int64_t offset, std::int64_t end)
      : file_(file), offset_(offset), end_(end), buffer_(kPieceSize) {}

  // The next piece; empty at the end; nullopt when the read fails.
  std::optional<std::span<const std::byte>> Next() {
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(end_ - offset_, buffer_.size()));
    const std::span<std::byte> piece(buffer_.data(), length);
    if (!file_.ReadAt(offset_, piece)) return std::nullopt;
    offset_ += static_cast<std::int64_t>(length);
    return piece;
  }

  [[nodiscard]] std::int64_t remaining() const { return end_ - offset_; }

 private:
  RandomAccessFile& file_;
  std::int64_t offset_;
  std::int64_t end_;
  std::vector<std::byte> buffer_;
};

// Hands plain bytes on to the sink while their total stays within the limit.
class PlainOutput {
 public:
  PlainOutput(const PlainSink& sink, std::int64_t limit) : sink_(sink), limit_(limit) {}

  // False, and nothing handed on, when the bytes would pass the limit.
  [[nodiscard]] bool Emit(std::span<const std::byte> bytes) {
    if (bytes.empty()) return true;
    if (static_cast<std::int64_t>(bytes.size()) > limit_ - produced_) return false;
    produced_ += static_cast<std::int64_t>(bytes.size());
    sink_(bytes);
    return true;
  }

  [[nodiscard]] std::int64_t produced() const { return produced_; }

 private:
  const PlainSink& sink_;
  std::int64_t limit_;
  std::int64_t produced_ = 0;
};

struct InflateStream {
  const ZlibFunctions& zlib;
  z_stream z{};
  bool ready = false;
  InflateStream(const ZlibFunctions& functions, int windowBits) : zlib(functions) {
    ready = zlib.inflateInit2_(&z, windowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) == Z_OK;
  }
  ~InflateStream() {
    if (ready) zlib.inflateEnd(&z);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// Inflates the file's bytes [begin, end) as one zlib or gzip stream
// (`windowBits` as inflateInit2 takes it) that must end exactly at `end`.
// `what` names the stream in a problem ("gzip stream", "RZIP chunk 2").
std::optional<StateProblem> InflateRange(const ZlibFunctions& zlib, RandomAccessFile& file, std::int64_t begin,
                                         std::int64_t end, int windowBits, const std::string& what,
                                         PlainOutput& output) {
  InflateStream stream(zlib, windowBits);
  if (!stream.ready) return StateProblem{StateProblemKind::Failed, "zlib could not start: out of memory"};
  z_stream& z = stream.z;
  PieceReader reader(file, begin, end);
  std::vector<std::byte> out(kPieceSize);
  for (;;) {
    if (z.avail_in == 0) {
      if (reader.remaining() == 0) return Damaged("truncated " + what + ": it ends before its last block");
      const auto piece = reader.Next();
      if (!piece) return ReadFailure(file);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(piece->data()));
      z.avail_in = static_cast<uInt>(piece->size());
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = zlib.inflate(&z, Z_NO_FLUSH);
    if (!output.Emit(std::span(out.data(), out.size() - z.avail_out))) return TooLarge();
    if (result == Z_STREAM_END) break;
    if (result == Z_BUF_ERROR) continue;  // no progress possible: more input follows above
    if (result != Z_OK) {
      if (result == Z_MEM_ERROR) return StateProblem{StateProblemKind::Failed, "out of memory unpacking " + what};
      return Damaged("damaged " + what + ": " + (z.msg != nullptr ? z.msg : "invalid data"));
    }
  }
  if (z.avail_in != 0 || reader.remaining() != 0) return Damaged("damaged " + what + ": data after its end");
  return std::nullopt;
}

std::optional<StateProblem> UnpackZstd(const ZstdFunctions& zstd, RandomAccessFile& file, std::int64_t fileSize,
                                       PlainOutput& output) {
  const std::unique_ptr<ZSTD_DCtx, decltype(zstd.ZSTD_freeDCtx)> context(zstd.ZSTD_createDCtx(), zstd.ZSTD_freeDCtx);
  if (!context) return StateProblem{StateProblemKind::Failed, "zstd could not start: out of memory"};
  PieceReader reader(file, 0, fileSize);
  std::vector<std::byte> out(zstd.ZSTD_DStreamOutSize());
  std::size_t pending = 1;  // 0 once a frame has ended and nothing is left to flush
  bool flushedNothing = false;
  auto step = [&](ZSTD_inBuffer& in) -> std::optional<StateProblem> {
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    pending = zstd.ZSTD_decompressStream(context.get(), &o, &in);
    if (zstd.ZSTD_isError(pending)) {
      return Damaged(std::string("damaged zstd stream: ") + zstd.ZSTD_getErrorName(pending));
    }
    if (!output.Emit(std::span(out.data(), o.pos))) return TooLarge();
    flushedNothing = o.pos == 0;
    return std::nullopt;
  };
  while (reader.remaining() > 0) {
    const auto piece = reader.Next();
    if (!piece) return ReadFailure(file);
    ZSTD_inBuffer in{piece->data(), piece->size(), 0};
    while (in.pos < in.size) {
      if (auto problem = step(in)) return problem;
    }
  }
  // The last piece is taken in; what the decoder still holds comes out now.
  ZSTD_inBuffer none{nullptr, 0, 0};
  while (pending != 0) {
    if (auto problem = step(none)) return problem;
    if (flushedNothing) break;
  }
  if (pending != 0) return Damaged("truncated zstd stream: it ends inside a frame");
  return std::nullopt;
}

std::optional<StateProblem> UnpackFcsx(const ZlibFunctions& zlib, RandomAccessFile& file, std::int64_t fileSize,
                                       PlainOutput& output) {
  std::array<std::byte, kFcsxHeaderSize> header{};
  if (!file.ReadAt(0, header)) return ReadFailure(file);
  // The plain state is the file fceux writes uncompressed: the same header
  // with the compressed length -1, then the body.
  std::fill(header.begin() + 12, header.end(), std::byte{0xFF});
  if (!output.Emit(header)) return TooLarge();
  const std::int64_t bodySize = ReadU32(header.data() + 4);
  if (auto problem = InflateRange(zlib, file, kFcsxHeaderSize, fileSize, MAX_WBITS, "zlib stream", output)) {
    return problem;
  }
  const std::int64_t unpacked = output.produced() - static_cast<std::int64_t>(kFcsxHeaderSize);
  if (unpacked != bodySize) {
    return Damaged("sizes disagree: the FCSX header says " + std::to_string(bodySize) +
                   " bytes, the zlib stream holds " + std::to_string(unpacked));
  }
  return std::nullopt;
}

std::optional<StateProblem> UnpackRzip(const ZlibFunctions& zlib, const Layout& layout, RandomAccessFile& file,
                                       std::int64_t fileSize, PlainOutput& output) {
  std::int64_t offset = kRzipHeaderSize;
  for (int chunk = 1; offset < fileSize; ++chunk) {
    const std::string what = "RZIP chunk " + std::to_string(chunk);
    std::array<std::byte, 4> lengthField{};
    if (fileSize - offset < 4) return Damaged("truncated " + what + ": its length is cut off");
    if (!file.ReadAt(offset, lengthField)) return ReadFailure(file);
    const std::int64_t length = ReadU32(lengthField.data());
    offset += 4;
    if (length > fileSize - offset) return Damaged("truncated " + what + ": the file ends inside it");
    const std::int64_t before = output.produced();
    const std::int64_t expected = std::min<std::int64_t>(layout.rzipChunkSize, layout.plainSize - before);
    if (expected <= 0) return Damaged("damaged RZIP: data after the plain size the header gives");
    if (auto problem = InflateRange(zlib, file, offset, offset + length, MAX_WBITS, what, output)) return problem;
    if (output.produced() - before != expected) {
      return Damaged("sizes disagree: " + what + " holds " + std::to_string(output.produced() - before) +
                     " bytes, the header's chunk size needs " + std::to_string(expected));
    }
    offset += length;
  }
  if (output.produced() != layout.plainSize) {
    return Damaged("truncated RZIP: the header says " + std::to_string(layout.plainSize) + " bytes, the chunks hold " +
                   std::to_string(output.produced()));
  }
  return std::nullopt;
}

std::optional<StateProblem> UnpackPlain(RandomAccessFile& file, std::int64_t fileSize, PlainOutput& output) {
  PieceReader reader(file, 0, fileSize);
  while (reader.remaining() > 0) {
    const auto piece = reader.Next();
    if (!piece) return ReadFailure(file);
    if (!output.Emit(*piece)) return TooLarge();
  }
  return std::nullopt;
}

// Deflates `plain` in one call into `packed` after what it already holds.
std::optional<StateProblem> Deflate(const ZlibFunctions& zlib, std::span<const std::byte> plain, int windowBits,
                                    std::vector<std::byte>& packed) {
  z_stream z{};
  if (zlib.deflateInit2_(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                         static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return StateProblem{StateProblemKind::Failed, "zlib could not start: out of memory"};
  }
  const std::size_t start = packed.size();
  packed.resize(start + zlib.deflateBound(&z, static_cast<uLong>(plain.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data() + start);
  z.avail_out = static_cast<uInt>(packed.size() - start);
  const int result = zlib.deflate(&z, Z_FINISH);
  packed.resize(packed.size() - z.avail_out);
  zlib.deflateEnd(&z);
  if (result != Z_STREAM_END) return StateProblem{StateProblemKind::Failed, "zlib could not pack the state"};
  return std::nullopt;
}

// With a content checksum, as the zstd tool writes it, so damage shows.
std::optional<StateProblem> PackZstd(const ZstdFunctions& zstd, std::span<const std::byte> plain,
                                     std::vector<std::byte>& packed) {
  const std::unique_ptr<ZSTD_CCtx, decltype(zstd.ZSTD_freeCCtx)> context(zstd.ZSTD_createCCtx(), zstd.ZSTD_freeCCtx);
  if (!context) return StateProblem{StateProblemKind::Failed, "zstd could not start: out of memory"};
  zstd.ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  packed.resize(zstd.ZSTD_compressBound(plain.size()));
  const std::size_t length = zstd.ZSTD_compress2(context.get(), packed.data(), packed.size(), plain.data(), plain.size());
  if (zstd.ZSTD_isError(length)) {
    packed.clear();
    return StateProblem{StateProblemKind::Failed,
                        std::string("zstd could not pack the state: ") + zstd.ZSTD_getErrorName(length)};
  }
  packed.resize(length);
  return std::nullopt;
}

// The library a compressed container needs could not be loaded.
StateProblem Unavailable(std::string why) { return {StateProblemKind::Failed, std::move(why)}; }

}  // namespace

std::variant<Layout, StateProblem> Recognise(RandomAccessFile& file, std::int64_t fileSize) {
  std::array<std::byte, kRzipHeaderSize> head{};
  const auto headSize = static_cast<std::size_t>(std::min<std::int64_t>(fileSize, head.size()));
  const std::span<const std::byte> bytes(head.data(), headSize);
  if (!file.ReadAt(0, std::span(head.data(), headSize))) return ReadFailure(file);

  if (StartsWith(bytes, kFcsxMagic) && headSize >= kFcsxHeaderSize) {
    const std::int64_t bodySize = ReadU32(head.data() + 4);
    const auto compressedLength = static_cast<std::int32_t>(ReadU32(head.data() + 12));
    if (compressedLength == -1) return Layout{Container::Plain};  // stored plain: the plain state itself
    if (bodySize > kLargestFileSize - static_cast<std::int64_t>(kFcsxHeaderSize)) return TooLarge();
    if (compressedLength < 0 || compressedLength != fileSize - static_cast<std::int64_t>(kFcsxHeaderSize)) {
      return Damaged("sizes disagree: the FCSX header gives " + std::to_string(compressedLength) +
                     " compressed bytes, the file holds " + std::to_string(fileSize - 16));
    }
    return Layout{Container::Fcsx, bodySize + static_cast<std::int64_t>(kFcsxHeaderSize)};
  }
  if (StartsWith(bytes, kRzipMagic) && headSize >= kRzipHeaderSize) {
    const std::uint32_t chunkSize = ReadU32(head.data() + 8);
    const std::uint64_t plainSize = ReadU64(head.data() + 12);
    if (plainSize > static_cast<std::uint64_t>(kLargestFileSize)) return TooLarge();
    if (chunkSize == 0) return Damaged("damaged RZIP header: a chunk size of 0");
    return Layout{Container::Rzip, static_cast<std::int64_t>(plainSize), chunkSize};
  }
  if (StartsWith(bytes, kZstdMagic)) return Layout{Container::Zstd};
  // gzip's header: the magic, method 8 and no reserved flag; a member is at
  // least 18 bytes. Anything that passes this and then fails to unpack to the
  // end is a damaged gzip file rather than a plain state.
  if (StartsWith(bytes, kGzipMagic) && headSize >= 18 && (std::to_integer<int>(head[3]) & 0xE0) == 0) {
    return Layout{Container::Gzip};
  }
  return Layout{Container::Plain};
}

std::optional<StateProblem> Unpack(const Layout& layout, RandomAccessFile& file, std::int64_t fileSize,
                                   const PlainSink& sink, std::int64_t limit) {
  PlainOutput output(sink, limit);
  if (layout.container == Container::Plain) return UnpackPlain(file, fileSize, output);
  std::string why;
  if (layout.container == Container::Zstd) {
    const ZstdFunctions* zstd = Zstd(why);
    if (zstd == nullptr) return Unavailable(why);
    return UnpackZstd(*zstd, file, fileSize, output);
  }
  const ZlibFunctions* zlib = Zlib(why);
  if (zlib == nullptr) return Unavailable(why);
  switch (layout.container) {
    case Container::Gzip:
      return InflateRange(*zlib, file, 0, fileSize, 16 + MAX_WBITS, "gzip stream", output);
    case Container::Fcsx:
      return UnpackFcsx(*zlib, file, fileSize, output);
    case Container::Rzip:
      return UnpackRzip(*zlib, layout, file, fileSize, output);
    default:
      return Damaged("unknown container");
  }
}

std::optional<StateProblem> Pack(const Layout& layout, std::span<const std::byte> plain,
                                 std::vector<std::byte>& packed) {
  packed.clear();
  if (static_cast<std::int64_t>(plain.size()) > kLargestFileSize) return TooLarge();
  if (layout.container == Container::Plain) {
    packed.assign(plain.begin(), plain.end());
    return std::nullopt;
  }
  std::string why;
  if (layout.container == Container::Zstd) {
    const ZstdFunctions* zstd = Zstd(why);
    if (zstd == nullptr) return Unavailable(why);
    return PackZstd(*zstd, plain, packed);
  }
  const ZlibFunctions* zlib = Zlib(why);
  if (zlib == nullptr) return Unavailable(why);
  switch (layout.container) {
    case Container::Gzip:
      return Deflate(*zlib, plain, 16 + MAX_WBITS, packed);
    case Container::Fcsx: {
      if (plain.size() < kFcsxHeaderSize) return Damaged("too short for an FCSX header");
      const auto body = plain.subspan(kFcsxHeaderSize);
      packed.insert(packed.end(), kFcsxMagic.size(), std::byte{});
      std::memcpy(packed.data(), kFcsxMagic.data(), kFcsxMagic.size());
      AppendU32(packed, static_cast<std::uint32_t>(body.size()));
      packed.insert(packed.end(), plain.begin() + 8, plain.begin() + 12);  // the version, as the state has it
      AppendU32(packed, 0);                                                 // the compressed length, below
      if (auto problem = Deflate(*zlib, body, MAX_WBITS, packed)) return problem;
      const std::size_t compressed = packed.size() - kFcsxHeaderSize;
      for (int i = 0; i < 4; ++i) packed[12 + i] = static_cast<std::byte>((compressed >> (8 * i)) & 0xFF);
      return std::nullopt;
    }
    case Container::Rzip: {
      packed.insert(packed.end(), kRzipMagic.size(), std::byte{});
      std::memcpy(packed.data(), kRzipMagic.data(), kRzipMagic.size());
      AppendU32(packed, layout.rzipChunkSize);
      AppendU64(packed, plain.size());
      for (std::size_t offset = 0; offset < plain.size(); offset += layout.rzipChunkSize) {
        const std::size_t lengthAt = packed.size();
        AppendU32(packed, 0);
        const auto chunk = plain.subspan(offset, std::min<std::size_t>(layout.rzipChunkSize, plain.size() - offset));
        if (auto problem = Deflate(*zlib, chunk, MAX_WBITS, packed)) return problem;
        const std::size_t length = packed.size() - lengthAt - 4;
        for (int i = 0; i < 4; ++i) packed[lengthAt + i] = static_cast<std::byte>((length >> (8 * i)) & 0xFF);
      }
      return std::nullopt;
    }
    default:
      return Damaged("unknown container");
  }
}

}  // namespace vivedezov::containers
