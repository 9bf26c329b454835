// Ranges written the way the window writes addresses, so that a line can be
// typed straight into the address boxes.
#pragma once

#include <cstdint>
#include <string>

#include "ranges/byte_ranges.h"

namespace vivedezov {

// Appends a non-negative value under WriteAddress's rule (hex: uppercase, no
// prefix, no leading zeros; decimal: plain digits), for any 64-bit size.
void AppendAddress(std::string& out, std::int64_t value, bool useHex);

// A non-negative value in uppercase hex digits, with zeros in front up to
// `width` digits: PaddedHex(0x30, 4) is "0030", PaddedHex(0x7E0030, 4) "7E0030".
[[nodiscard]] std::string PaddedHex(std::int64_t value, int width);

// Appends "START END LENGTH": the range's first and last address (its 0-based
// offsets plus 1 when the first address is 1) and its length, all three in
// the same notation.
void AppendRangeText(std::string& out, const ByteRange& range, bool useHex, bool startAtZero);

}  // namespace vivedezov
