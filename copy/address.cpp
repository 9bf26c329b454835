#include "address.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vivedezov {
namespace {

bool IsIgnoredBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!IsIgnoredBlank(c)) out.push_back(c);
  }
  return out;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of `base` read as an unsigned number. Accumulating in a double means
// more than eight hex digits give a huge value (beyond every file), never an
// overflow.
double ReadUnsignedDigits(std::string_view digits, int base) {
  double value = 0;
  for (char c : digits) {
    const int d = DigitValue(c);
    if (d >= base) break;
    value = value * base + d;
  }
  return value;
}

// The decimal form: [sign] digits [. digits] [E|D [sign] digits].
double ReadDecimal(std::string_view s) {
  std::size_t i = 0;
  std::string normal;  // the part that was read, in a form from_chars accepts
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The digits' order of magnitude (the mantissa lies in [10^(order-1),
  // 10^order)), so that a value beyond a double's range can be told apart as
  // too large or too small whatever its exponent says.
  bool anyDigit = false;
  bool anyNonZero = false;
  std::int64_t order = 0;
  while (i < s.size() && IsDecimalDigit(s[i])) {
    anyNonZero = anyNonZero || s[i] != '0';
    if (anyNonZero) ++order;
    normal.push_back(s[i++]);
    anyDigit = true;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    normal.push_back('.');
    while (i < s.size() && IsDecimalDigit(s[i])) {
      if (!anyNonZero && s[i] == '0') --order;
      anyNonZero = anyNonZero || s[i] != '0';
      normal.push_back(s[i++]);
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0;
  // The exponent counts only when at least one digit follows its letter.
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponentText = "e";
    bool negativeExponent = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
      negativeExponent = s[j] == '-';
      exponentText.push_back(s[j++]);
    }
    if (j < s.size() && IsDecimalDigit(s[j])) {
      constexpr std::int64_t kFarBeyondDouble = 1'000'000'000;  // saturate instead of overflowing
      while (j < s.size() && IsDecimalDigit(s[j])) {
        exponent = std::min(exponent * 10 + (s[j] - '0'), kFarBeyondDouble);
        exponentText.push_back(s[j++]);
      }
      if (negativeExponent) exponent = -exponent;
      normal += exponentText;
    }
  }
  if (normal.front() == '.') normal.insert(normal.begin(), '0');

  double value = 0;
  const auto [end, error] =
      std::from_chars(normal.data(), normal.data() + normal.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Beyond a double: infinite when the value is 1 or more, else zero.
    value = anyNonZero && order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc{}) {
    value = 0;
  }
  (void)end;
  return negative ? -value : value;
}

bool StartsWithPrefix(std::string_view s, char letter) {
  return s.size() >= 2 && s[0] == '&' && (s[1] == letter || s[1] == letter + ('a' - 'A'));
}

}  // namespace

double ReadNumber(std::string_view text) {
  const std::string s = WithoutBlanks(text);
  const std::string_view view = s;
  if (StartsWithPrefix(view, 'H')) return ReadUnsignedDigits(view.substr(2), 16);
  if (StartsWithPrefix(view, 'O')) return ReadUnsignedDigits(view.substr(2), 8);
  return ReadDecimal(view);
}

double ReadAddress(std::string_view text, bool useHex) {
  if (!useHex) return ReadNumber(text);
  std::string prefixed = "&H";
  prefixed.append(text);
  return ReadNumber(prefixed);
}

std::string WriteAddress(std::int32_t value, bool useHex) {
  if (!useHex) return std::to_string(value);
  auto bits = static_cast<std::uint32_t>(value);
  char buffer[8];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, bits, 16);
  (void)error;  // eight hex digits always fit a 32-bit value
  std::string out(buffer, end);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::int32_t LastAddress(std::int32_t size, bool startAtZero) {
  return startAtZero ? size - 1 : size;
}

std::string GuardAddressText(std::string_view text) {
  if (ReadAddress(text, false) < 0) return "0";
  return std::string(text);
}

}  // namespace vivedezov
