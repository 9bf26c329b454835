// Address texts: how the address boxes are read, how numbers are written, and
// the highest address of a file, under the two numbering options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vivedezov {

// The caption of the "first byte is address 0" option; the refusal of a start
// address 0 quotes it.
inline constexpr std::string_view kStartAtZeroCaption = "First Address in File is 0";
inline constexpr std::string_view kUseHexCaption = "Use Hex Addresses";

// Reads a number the way the address boxes accept it: blanks, tabs and line
// feeds are ignored; "&H"/"&O" prefixes read hexadecimal/octal digits as an
// unsigned number; otherwise a decimal number with optional sign, fraction
// and E/D exponent. Reading stops at the first character that does not fit;
// a text with no digits reads 0. Values too large for a double are infinite.
[[nodiscard]] double ReadNumber(std::string_view text);

// An address text under the hex option: with it on, the text's leading
// hexadecimal digits (ReadNumber over "&H" + text); with it off, ReadNumber.
[[nodiscard]] double ReadAddress(std::string_view text, bool useHex);

// Hex: uppercase digits, no prefix, no leading zeros; a negative value as the
// eight digits of its 32-bit two's complement. Decimal: plain digits.
[[nodiscard]] std::string WriteAddress(std::int32_t value, bool useHex);

// The highest address of a file of `size` bytes: size - 1 when the first
// address is 0 (so -1 for an empty file), size itself otherwise.
[[nodiscard]] std::int32_t LastAddress(std::int32_t size, bool startAtZero);

// The address boxes' guard: a text whose decimal reading is negative becomes
// "0"; any other text is returned unchanged.
[[nodiscard]] std::string GuardAddressText(std::string_view text);

}  // namespace vivedezov
