// Cheat codes for the bytes a search found: each byte of the console's memory
// set to the value it has in the state that shows the effect, written as
// players type them: NES "0030:09", SNES Pro Action Replay "7E0030:09" (also
// written "7E003009"), Genesis Action Replay "FF0030:0900". A Genesis code
// writes the whole big-endian 16-bit word at an even address (the high byte
// at the even address), so a byte found alone takes the other byte of its
// word from the same state, and the code's line says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "places/state_map.h"
#include "ranges/byte_ranges.h"

namespace vivedezov {

struct CheatCode {
  states::Console console = states::Console::Nes;
  std::int64_t address = 0;  // the first console address written (a Genesis word's even address)
  int width = 1;             // bytes written: 1, or 2 for a Genesis word
  std::uint32_t value = 0;   // the byte, or the word with its high byte at `address`
  // For a Genesis word of which only one byte was found: the other byte's
  // address; the code writes it with its value in the state.
  std::optional<std::int64_t> unfoundAddress;
  friend bool operator==(const CheatCode&, const CheatCode&) = default;
};

struct CheatCodes {
  std::vector<CheatCode> codes;  // in file order
  // Found bytes outside the console's memory (CPU registers, other chips):
  // no code can set them.
  std::int64_t bytesWithoutCode = 0;
};

// Fills `buffer` with the state's plain bytes from `offset`; false on failure.
using StateBytesReader = std::function<bool(std::int64_t offset, std::span<std::uint8_t> buffer)>;

// The codes for the bytes `found` (0-based offsets) of a state mapped by
// `map`, with the state's values as `read` gives them; nullopt when a read
// fails.
[[nodiscard]] std::optional<CheatCodes> MakeCheatCodes(const states::StateMap& map, const ByteRanges& found,
                                                       const StateBytesReader& read);

// The bytes of a code that were found, which are the ones the player sets: the
// code's byte, a Genesis word whole when both its bytes were found, else the
// one byte of the word that was (the other keeps its value in the state).
[[nodiscard]] int FoundWidth(const CheatCode& code);
[[nodiscard]] std::int64_t FoundAddress(const CheatCode& code);
[[nodiscard]] std::uint32_t FoundValue(const CheatCode& code);

// `code` with its found bytes set to `value`; nullopt when `value` does not fit
// them (more than FF for a byte, FFFF for a word).
[[nodiscard]] std::optional<CheatCode> WithFoundValue(const CheatCode& code, std::uint32_t value);

// "0030:09", "7E0030:09", "FF0030:0900".
[[nodiscard]] std::string WriteCode(const CheatCode& code);

// The code's address and value as one run of digits: "7E003009".
[[nodiscard]] std::string WriteCodeDigits(const CheatCode& code);

// A code as a result line shows it: the code, for the SNES its other writing,
// for a Genesis word what it writes besides the byte found:
// "0030:09", "7E0030:09 (7E003009)", "FF0030:0900 (also sets FF0031 to 00, its value in the state)".
[[nodiscard]] std::string WriteCodeLine(const CheatCode& code);

// Result lines: one code a line, at most `mostCodes` of them, then a line for
// the rest and one for the found bytes no code can set. Each line starts with
// `indent`.
[[nodiscard]] std::string CodeLines(const CheatCodes& codes, std::size_t mostCodes, std::string_view indent);

}  // namespace vivedezov
