#include "ranges/range_text.h"

#include <charconv>

namespace vivedezov {

void AppendAddress(std::string& out, std::int64_t value, bool useHex) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, useHex ? 16 : 10);
  (void)error;  // 24 characters hold any 64-bit value in either base
  for (char* p = digits; p != end; ++p) {
    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  }
  out.append(digits, end);
}

std::string PaddedHex(std::int64_t value, int width) {
  std::string text;
  AppendAddress(text, value, true);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

void AppendRangeText(std::string& out, const ByteRange& range, bool useHex, bool startAtZero) {
  const std::int64_t shift = startAtZero ? 0 : 1;
  AppendAddress(out, range.first + shift, useHex);
  out.push_back(' ');
  AppendAddress(out, range.last + shift, useHex);
  out.push_back(' ');
  AppendAddress(out, range.Length(), useHex);
}

}  // namespace vivedezov
