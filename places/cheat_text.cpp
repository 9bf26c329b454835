#include "places/cheat_text.h"

#include <charconv>
#include <system_error>

#include "ranges/range_text.h"

namespace vivedezov::cheat_text {

std::string Lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string LowercaseHex(std::int64_t value, int width) { return Lowercase(PaddedHex(value, width)); }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string OneLine(std::string_view text, bool forQuotes) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back(' ');
    } else if (forQuotes && c == '"') {
      out.push_back('\'');
    } else {
      out.push_back(c);
    }
  }
  return std::string(Trim(out));
}

std::string EntryName(std::string_view name, const CheatCode& code, bool forQuotes) {
  const std::string clean = OneLine(name, forQuotes);
  return clean.empty() ? WriteCode(code) : clean + " " + WriteCode(code);
}

std::string_view LineEnd(std::string_view existing) {
  const std::size_t end = existing.find('\n');
  return end != std::string_view::npos && end > 0 && existing[end - 1] == '\r' ? "\r\n" : "\n";
}

std::string Terminated(std::string_view existing, std::string_view lineEnd) {
  std::string text(existing);
  if (!text.empty() && text.back() != '\n') text += lineEnd;
  return text;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = Trim(text.substr(1, text.size() - 2));
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace vivedezov::cheat_text
