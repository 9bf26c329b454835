// Save-states in each container, made in the test from plain bytes with zlib
// and libzstd directly (not with the code under test), the way each emulator
// writes them.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "states/save_state.h"

namespace vivedezov::container_fixtures {

inline std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

inline std::string Le64(std::uint64_t value) {
  return Le32(static_cast<std::uint32_t>(value)) + Le32(static_cast<std::uint32_t>(value >> 32));
}

inline std::uint32_t ReadLe32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// One deflate stream: zlib-wrapped (windowBits 15) or gzip (31).
inline std::string Deflated(std::string_view plain, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string Inflated(std::string_view packed, std::size_t plainSize) {
  std::string out(plainSize, '\0');
  uLongf length = static_cast<uLongf>(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK) {
    throw std::runtime_error("uncompress");
  }
  out.resize(length);
  return out;
}

inline std::string Gzip(std::string_view plain) { return Deflated(plain, 31); }

// fceux: "FCSX", body size, version, compressed length, zlib stream.
inline std::string Fcsx(std::string_view body, std::uint32_t version = 20605) {
  const std::string packed = Deflated(body, 15);
  return "FCSX" + Le32(static_cast<std::uint32_t>(body.size())) + Le32(version) +
         Le32(static_cast<std::uint32_t>(packed.size())) + packed;
}

// The file fceux writes with compression off: the plain state of Fcsx(body).
inline std::string FcsxStored(std::string_view body, std::uint32_t version = 20605) {
  return "FCSX" + Le32(static_cast<std::uint32_t>(body.size())) + Le32(version) + Le32(0xFFFFFFFFu) +
         std::string(body);
}

// The body of a plain fceux state (for FcsxStored): the CPU section with a
// 2-byte "PC" chunk and then a "RAM" chunk holding `ram` (fceux's 2 KiB),
// which starts at file offset 27 of the whole state.
inline std::string FceuxCpuBody(std::string_view ram) {
  const std::string chunks = std::string("PC\0\0", 4) + Le32(2) + std::string(2, '\0') + std::string("RAM\0", 4) +
                             Le32(static_cast<std::uint32_t>(ram.size())) + std::string(ram);
  return std::string(1, '\x01') + Le32(static_cast<std::uint32_t>(chunks.size())) + chunks;
}

// RetroArch: "#RZIPv\x01#", chunk size, plain size, chunks of length + zlib stream.
inline std::string Rzip(std::string_view plain, std::uint32_t chunkSize) {
  std::string file = std::string("#RZIPv\x01#", 8) + Le32(chunkSize) + Le64(plain.size());
  for (std::size_t offset = 0; offset < plain.size(); offset += chunkSize) {
    const std::string chunk = Deflated(plain.substr(offset, chunkSize), 15);
    file += Le32(static_cast<std::uint32_t>(chunk.size())) + chunk;
  }
  return file;
}

// As the zstd tool writes it: with a content checksum.
inline std::string Zstd(std::string_view plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 19);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  const std::size_t length = ZSTD_compress2(context, out.data(), out.size(), plain.data(), plain.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(length)) throw std::runtime_error("zstd");
  out.resize(length);
  return out;
}

// A zstd skippable frame: magic 0x184D2A50 + `variant` (0 to 15), its length
// and `payload`, as pzstd and other tools write their notes.
inline std::string Skippable(unsigned variant, std::string_view payload) {
  return Le32(0x184D2A50u + variant) + Le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

// As pzstd writes it: each piece of `plain` a frame of its own, behind a
// skippable frame holding that frame's length.
inline std::string Pzstd(std::string_view plain, std::size_t pieceSize) {
  std::string file;
  for (std::size_t offset = 0; offset < plain.size(); offset += pieceSize) {
    const std::string frame = Zstd(plain.substr(offset, pieceSize));
    file += Skippable(0, Le32(static_cast<std::uint32_t>(frame.size()))) + frame;
  }
  return file;
}

// As `zstd --long=31` writes a stream of unknown length: the frame asks for
// a 2 GiB window, which the library refuses by default.
inline std::string ZstdLongWindow(std::string_view plain) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 31);
  ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
  std::string out;
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer in{plain.data(), plain.size(), 0};
  for (ZSTD_EndDirective directive : {ZSTD_e_continue, ZSTD_e_end}) {
    for (std::size_t left = 1; left != 0;) {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      left = ZSTD_compressStream2(context, &o, &in, directive);
      if (ZSTD_isError(left)) throw std::runtime_error("zstd");
      out.append(buffer.data(), o.pos);
      if (directive == ZSTD_e_continue && in.pos == in.size) left = 0;
    }
  }
  ZSTD_freeCCtx(context);
  return out;
}

// What zstd -d gives for a whole file: every data frame's bytes, skippable
// frames passed over; empty when the file does not decode to its end.
inline std::optional<std::string> Unzstd(std::string_view file) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 31);
  std::string out;
  std::string buffer(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer in{file.data(), file.size(), 0};
  std::size_t left = 0;
  do {
    ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
    left = ZSTD_decompressStream(context, &o, &in);
    if (ZSTD_isError(left)) break;
    out.append(buffer.data(), o.pos);
  } while (in.pos < in.size || left != 0);
  ZSTD_freeDCtx(context);
  if (ZSTD_isError(left) || left != 0) return std::nullopt;
  return out;
}

// What gzip -d gives for a whole file: every member's bytes in turn.
inline std::optional<std::string> Gunzip(std::string_view file) {
  std::string out;
  std::string buffer(1 << 16, '\0');
  std::size_t at = 0;
  while (at < file.size()) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
    z.avail_in = static_cast<uInt>(file.size() - at);
    int result = Z_OK;
    while (result == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      result = inflate(&z, Z_NO_FLUSH);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    }
    at = file.size() - z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
  }
  return out;
}

// `plain` in `container`; for Fcsx its first 16 bytes are the stored header.
inline std::string Packed(Container container, std::string_view plain) {
  switch (container) {
    case Container::Plain:
      return std::string(plain);
    case Container::Gzip:
      return Gzip(plain);
    case Container::Fcsx:
      return Fcsx(plain.substr(16), ReadLe32(plain, 8));
    case Container::Rzip:
      return Rzip(plain, 4096);
    case Container::Zstd:
      return Zstd(plain);
  }
  return {};
}

// Plain bytes for `container`: for Fcsx a stored header and then `body`.
inline std::string PlainState(Container container, std::string body) {
  return container == Container::Fcsx ? FcsxStored(body) : body;
}

}  // namespace vivedezov::container_fixtures
