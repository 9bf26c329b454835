/*
 * Turns the byte ranges a search found in a state into cheat codes, then gives the codes' found
 * parts and writes them as text. MakeCheatCodes walks each found range through the state map. NES
 * and SNES bytes become one-byte codes. A Genesis byte becomes a word code, merged with its
 * neighbour when both bytes were found, or else filled from the state with `unfoundAddress`
 * marking the other byte. The Found* helpers and WithFoundValue read and edit only the found part,
 * and the Write* functions format codes for result lines.
 */
#include "places/cheat_codes.h"

#include "ranges/range_text.h"

namespace vivedezov {
namespace {

using states::Console;

// NES addresses take 4 hex digits, SNES and Genesis 6: 0x30 is "0030" on the NES and "000030"
// elsewhere.
int AddressDigits(Console console) { return console == Console::Nes ? 4 : 6; }

// The console address of the byte at `offset`, when it lies in console memory.
std::optional<std::int64_t> ConsoleAddressAt(const states::StateMap& map, std::int64_t offset) {
  // A one-byte range; only the first place described matters.
  const auto places = states::DescribeRange(map, {offset, offset});
  if (places.empty() || !places.front().consoleFirst) return std::nullopt;
  return places.front().consoleFirst;
}

}  // namespace

std::optional<CheatCodes> MakeCheatCodes(const states::StateMap& map, const ByteRanges& found,
                                         const StateBytesReader& read) {
  CheatCodes result;
  for (const ByteRange& range : found) {
    for (const states::Place& place : states::DescribeRange(map, range)) {
      if (!place.memory || !place.consoleFirst) {
        // Bytes outside console memory are counted, so CodeLines can report them, and get no code.
        result.bytesWithoutCode += place.offsets.Length();
        continue;
      }
      std::vector<std::uint8_t> values(static_cast<std::size_t>(place.offsets.Length()));
      // A place's bytes are read in one call; a failed read abandons all codes.
      if (!read(place.offsets.first, values)) return std::nullopt;
      for (std::int64_t i = 0; i < place.offsets.Length(); ++i) {
        const std::int64_t offset = place.offsets.first + i;
        const std::int64_t address = *place.consoleFirst + i;
        const std::uint8_t value = values[static_cast<std::size_t>(i)];
        if (place.memory->console != Console::Genesis) {
          result.codes.push_back({place.memory->console, address, 1, value, std::nullopt});
          continue;
        }
        // Clearing bit 0 gives the word's even address; the even byte is the high one, so `high`
        // is true for an even address.
        const std::int64_t word = address & ~std::int64_t{1};
        const bool high = address == word;
        // Ranges run in file order, so a found low byte directly follows the code its high byte
        // made. For example, FF0030 = 09 first gives word FF0030 with unfound FF0031, and FF0031 =
        // 05 then merges it to 0905.
        if (!high && !result.codes.empty() && result.codes.back().console == Console::Genesis &&
            result.codes.back().address == word && result.codes.back().unfoundAddress == address) {
          // Both bytes of the word were found: the code takes this one from the
          // bytes found rather than from the state (the same value either way).
          CheatCode& code = result.codes.back();
          code.value = (code.value & 0xFF00) | value;
          code.unfoundAddress.reset();
          continue;
        }
        // The other byte of the word, in the same state: next to this one in
        // a RAM that runs with the console's addresses.
        const std::int64_t otherAddress = address ^ 1;
        // Steps one byte back or forward in the state, the same way the address steps.
        const std::int64_t otherOffset = offset + (otherAddress - address);
        // The neighbour must map to exactly the partner address; otherwise the word cannot be
        // completed from this state.
        if (otherOffset < 0 || ConsoleAddressAt(map, otherOffset) != otherAddress) {
          ++result.bytesWithoutCode;  // a word half outside the mapped RAM cannot be written
          continue;
        }
        std::uint8_t other = 0;
        if (!read(otherOffset, std::span(&other, 1))) return std::nullopt;
        // For found FF0031 = 05 with 09 read at FF0030, the word is 0905, stored at FF0030 with
        // unfound FF0030.
        const std::uint32_t wordValue = high ? (std::uint32_t{value} << 8 | other) : (std::uint32_t{other} << 8 | value);
        result.codes.push_back({Console::Genesis, word, 2, wordValue, otherAddress});
      }
    }
  }
  return result;
}

// A half-found word shows as its one found byte.
int FoundWidth(const CheatCode& code) { return code.unfoundAddress ? 1 : code.width; }

// Which byte of a Genesis word was found: the high one at the word's address,
// or the low one after it.
namespace {
// The unfound byte is at the even word address, so the found one is the odd, low byte.
bool FoundIsLowByte(const CheatCode& code) { return code.unfoundAddress == code.address; }
}  // namespace

std::int64_t FoundAddress(const CheatCode& code) {
  // For word FF0030 with unfound FF0030, the found byte is FF0031.
  return code.unfoundAddress && FoundIsLowByte(code) ? code.address + 1 : code.address;
}

std::uint32_t FoundValue(const CheatCode& code) {
  if (!code.unfoundAddress) return code.value;
  // The low byte takes the bottom 8 bits of the word, the high byte the top 8.
  return FoundIsLowByte(code) ? code.value & 0xFF : code.value >> 8;
}

std::optional<CheatCode> WithFoundValue(const CheatCode& code, std::uint32_t value) {
  // A one-byte found part accepts at most FF, a whole word FFFF.
  if (value > (FoundWidth(code) == 2 ? 0xFFFFu : 0xFFu)) return std::nullopt;
  CheatCode changed = code;
  if (!code.unfoundAddress) {
    changed.value = value;
  } else if (FoundIsLowByte(code)) {
    changed.value = (code.value & 0xFF00) | value;
  } else {
    // The high byte was found: the new value goes in the top 8 bits, and the state's low byte is
    // kept.
    changed.value = (value << 8) | (code.value & 0xFF);
  }
  return changed;
}

std::string WriteCode(const CheatCode& code) {
  // The value gets two digits per byte written: "FF0030:0900" for a Genesis word.
  return PaddedHex(code.address, AddressDigits(code.console)) + ':' + PaddedHex(code.value, 2 * code.width);
}

std::string WriteCodeDigits(const CheatCode& code) {
  return PaddedHex(code.address, AddressDigits(code.console)) + PaddedHex(code.value, 2 * code.width);
}

std::string WriteCodeLine(const CheatCode& code) {
  std::string line = WriteCode(code);
  if (code.console == Console::Snes) line += " (" + WriteCodeDigits(code) + ")";
  if (code.unfoundAddress) {
    // The unfound byte's value is the half of the word that was not found.
    const std::uint32_t other = *code.unfoundAddress == code.address ? code.value >> 8 : code.value & 0xFF;
    line += " (also sets " + PaddedHex(*code.unfoundAddress, AddressDigits(code.console)) + " to " +
            PaddedHex(other, 2) + ", its value in the state)";
  }
  return line;
}

std::string CodeLines(const CheatCodes& codes, std::size_t mostCodes, std::string_view indent) {
  std::string text;
  for (std::size_t i = 0; i < codes.codes.size() && i < mostCodes; ++i) {
    text += std::string(indent) + WriteCodeLine(codes.codes[i]) + "\n";
  }
  // Codes past `mostCodes` are summarised in a single count line.
  if (codes.codes.size() > mostCodes) {
    const std::size_t more = codes.codes.size() - mostCodes;
    text += std::string(indent) + "... and " + std::to_string(more) + (more == 1 ? " more code" : " more codes") +
            " ('vivedezov-cli cheat' writes them all)\n";
  }
  if (codes.bytesWithoutCode > 0) {
    text += std::string(indent) + std::to_string(codes.bytesWithoutCode) +
            (codes.bytesWithoutCode == 1 ? " byte found lies" : " bytes found lie") +
            " outside the console's memory: no code sets them\n";
  }
  return text;
}

}  // namespace vivedezov
