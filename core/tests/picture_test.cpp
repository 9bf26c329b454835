/*
 * Checks EncodePng by reading its output back. A 3 by 2 picture is walked chunk by chunk with
 * zlib's crc32 and inflate, and an empty picture must give no PNG but a reason.
 */
#include "core/picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "states/tests/container_fixtures.h"

namespace vivedezov::core {
namespace {

// Reads the 32-bit big-endian number at `at`, the way PNG stores chunk lengths and CRCs.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24 | std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8 | static_cast<unsigned char>(bytes[at + 3]);
}

// Reads the PNG back with zlib alone: every chunk's CRC must hold, and the
// rows must give the picture's pixels.
TEST(PictureTest, pngHoldsThePixels) {
  Picture picture{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000}};
  std::string why;
  const auto png = EncodePng(picture, why);
  ASSERT_TRUE(png) << why;
  ASSERT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::vector<std::string> types;
  std::string idat, header;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC over type and data,
  // hence the step of 12 + length.
  for (std::size_t at = 8; at < png->size();) {
    const std::uint32_t length = BigEndian(*png, at);
    const std::string type = png->substr(at + 4, 4);
    const std::string data = png->substr(at + 8, length);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png->data() + at + 4), 4 + length);
    EXPECT_EQ(BigEndian(*png, at + 8 + length), crc) << type;
    types.push_back(type);
    if (type == "IDAT") idat += data;
    if (type == "IHDR") header = data;
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Width 3, height 2, bit depth 8, colour type 2 (RGB), then zero compression, filter and
  // interlace.
  EXPECT_EQ(header, std::string("\0\0\0\x03\0\0\0\x02\x08\x02\0\0\0", 13));
  // Each row is one filter byte plus 3 pixels of 3 bytes, so 2 * (1 + 9) = 20. The filter bytes
  // are 0, and each pixel keeps only its low 3 bytes.
  const std::string rows = container_fixtures::Inflated(idat, 2 * (1 + 9));
  EXPECT_EQ(rows, std::string("\0\xFF\0\0\0\xFF\0\0\0\xFF"
                              "\0\x12\x34\x56\xFF\xFF\xFF\0\0\0",
                              20));
}

TEST(PictureTest, anEmptyPictureHasNoPng) {
  std::string why;
  EXPECT_FALSE(EncodePng(Picture{}, why));
  EXPECT_EQ(why, "the picture is empty");
}

}  // namespace
}  // namespace vivedezov::core
