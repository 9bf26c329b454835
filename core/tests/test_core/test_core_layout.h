// The test core's RAM and picture, shared by the core and the tests that
// build its states and read its pictures.
#pragma once

#include <cstdint>

namespace vivedezov::test_core {

inline constexpr unsigned kRamSize = 256;
inline constexpr unsigned kSaveRamSize = 16;
inline constexpr unsigned kVideoRamSize = 64;
inline constexpr char kStateMagic[4] = {'V', 'T', 'C', '1'};
// A state: the magic, then the RAM, then the save RAM.
inline constexpr unsigned kStateSize = 4 + kRamSize + kSaveRamSize;

// RAM bytes.
inline constexpr unsigned kRed = 0x00, kGreen = 0x01, kBlue = 0x02;  // the background
inline constexpr unsigned kFrameCounter = 0x03;                     // one more each frame
// The square drawn only while both bytes hold their "after" values.
inline constexpr unsigned kSquareFirst = 0x10, kSquareSecond = 0x11;
inline constexpr std::uint8_t kSquareFirstOn = 0xA1, kSquareSecondOn = 0xB2;
// The square drawn on odd frames only, while this byte holds its value.
inline constexpr unsigned kFlicker = 0x12;
inline constexpr std::uint8_t kFlickerOn = 0xC3;
// A value that makes the next frame crash, and one that makes it hang.
inline constexpr unsigned kCrash = 0x20, kHang = 0x21;
inline constexpr std::uint8_t kCrashOn = 0xDE, kHangOn = 0xAD;

// The picture: the background over the top 32 rows, the squares on it, and
// below them the 256 RAM bytes as grey cells, 16 to a row, each 4 x 1 pixels.
inline constexpr unsigned kWidth = 64, kHeight = 48;
inline constexpr unsigned kSquareX = 8, kSquareY = 8, kSquareSide = 12;
inline constexpr unsigned kFlickerX = 40, kFlickerY = 8;
inline constexpr std::uint32_t kSquareColour = 0xFFFFFF;
inline constexpr std::uint32_t kFlickerColour = 0xFFFF00;
inline constexpr unsigned kRamRowsY = 32;

// The core's memory map: its RAM at console address C000, its save RAM at A000.
inline constexpr std::uint64_t kRamAddress = 0xC000, kSaveRamAddress = 0xA000;

// The "game" is a text file: "VTC-GAME" on its first line, then settings,
// one a line: "format=1555|565|8888|unset" ("unset": XRGB8888 frames without
// ever setting the format, as bsnes-mercury draws), "options=v1|v2" (how the
// core declares its option vtc_shade, whose default "dark" leaves the
// background as RAM gives it and "light" brightens it), "maps=1" (a memory
// map), "opengl=1" (asks for hardware rendering and refuses to load without).
inline constexpr const char* kGameMagic = "VTC-GAME";

}  // namespace vivedezov::test_core
