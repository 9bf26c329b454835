// What the cheat file writers (places/cheat_file_*.cpp) share: reading the
// text a file holds and writing names and hex digits as the formats keep them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "places/cheat_codes.h"

namespace vivedezov::cheat_text {

[[nodiscard]] std::string Lowercase(std::string_view text);

// Hex digits as mednafen and fceux write them in their cheat files: lowercase,
// with zeros in front up to `width`.
[[nodiscard]] std::string LowercaseHex(std::int64_t value, int width);

[[nodiscard]] std::string_view Trim(std::string_view text);

// A name on one line, as every format keeps it: control characters become
// spaces; RetroArch's quoted values cannot hold a double quote.
[[nodiscard]] std::string OneLine(std::string_view text, bool forQuotes);

// "lives 7E0030:09", or the code alone without a name.
[[nodiscard]] std::string EntryName(std::string_view name, const CheatCode& code, bool forQuotes);

// Calls `each` with every line of `text` and its line end (the last line may
// have none), in order. A line ends at LF.
template <typename Each>
void ForEachLine(std::string_view text, Each&& each) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    each(text.substr(at, next - at));
    at = next;
  }
}

// The line end a file already uses, so that added lines match it.
[[nodiscard]] std::string_view LineEnd(std::string_view existing);

// The existing text with a line end after its last line, if it lacks one.
[[nodiscard]] std::string Terminated(std::string_view existing, std::string_view lineEnd);

// A number as the formats write one: decimal or 0x hexadecimal, maybe in quotes.
[[nodiscard]] std::optional<std::uint64_t> ParseNumber(std::string_view text);

}  // namespace vivedezov::cheat_text
