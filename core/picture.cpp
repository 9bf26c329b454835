/*
 * Encodes a Picture as a minimal PNG. Each row of 8-bit RGB bytes takes filter type 0, and the
 * rows are deflated through the zlib functions that containers::Zlib loads. The result is framed
 * by the PNG signature and IHDR, IDAT and IEND chunks, with CRCs also computed by zlib.
 */
#include "core/picture.h"

#include "states/compression_libraries.h"

namespace vivedezov::core {
namespace {

// PNG integers are big-endian: 0x01020304 is written as 01 02 03 04.
void AppendU32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void AppendChunk(std::string& out, const char* type, const std::string& data,
                 const containers::ZlibFunctions& zlib) {
  AppendU32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out += data;
  // The CRC covers the type and the data, not the length before them.
  const auto* checked = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  AppendU32(out, static_cast<std::uint32_t>(zlib.crc32(0, checked, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

std::optional<std::string> EncodePng(const Picture& picture, std::string& why) {
  // A pixel count that does not match width times height is refused with the same message as an
  // empty picture.
  if (picture.Empty() || picture.pixels.size() != std::size_t{picture.width} * picture.height) {
    why = "the picture is empty";
    return std::nullopt;
  }
  const containers::ZlibFunctions* zlib = containers::Zlib(why);
  if (zlib == nullptr) return std::nullopt;

  // Each row: filter type 0 (none), then red, green and blue.
  std::string rows;
  // One filter byte plus three bytes per pixel per row; a 2x2 picture takes 2 * (1 + 6) = 14
  // bytes.
  rows.reserve(std::size_t{picture.height} * (1 + 3 * std::size_t{picture.width}));
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    rows.push_back('\0');
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      // The top byte of each pixel is dropped.
      rows.push_back(static_cast<char>(pixel >> 16));
      rows.push_back(static_cast<char>(pixel >> 8));
      rows.push_back(static_cast<char>(pixel));
    }
  }

  z_stream stream{};
  // Compression level 6 with a 15-bit window gives a zlib-wrapped stream, which is the form IDAT
  // holds.
  if (zlib->deflateInit2_(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                          static_cast<int>(sizeof stream)) != Z_OK) {
    why = "zlib cannot start";
    return std::nullopt;
  }
  std::string packed;
  char buffer[1 << 15];
  stream.next_in = reinterpret_cast<Bytef*>(rows.data());
  stream.avail_in = static_cast<uInt>(rows.size());
  int status = Z_OK;
  // Z_FINISH is repeated into the 32 KiB buffer while deflate returns Z_OK, meaning more output is
  // pending; Z_STREAM_END or an error ends the loop.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = zlib->deflate(&stream, Z_FINISH);
    packed.append(buffer, sizeof buffer - stream.avail_out);
  }
  // The stream is freed on both success and failure.
  zlib->deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    why = "zlib cannot pack the picture";
    return std::nullopt;
  }

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendU32(header, picture.width);
  AppendU32(header, picture.height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  AppendChunk(png, "IHDR", header, *zlib);
  AppendChunk(png, "IDAT", packed, *zlib);
  // IEND carries no data.
  AppendChunk(png, "IEND", {}, *zlib);
  return png;
}

}  // namespace vivedezov::core
