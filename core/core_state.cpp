/*
 * Pulls the core's own bytes out of a save state. ReadCoreBytesOfFile opens the file through the
 * states layer, reads its whole plain content and hands it to ReadCoreBytes. Content not starting
 * with "RASTATE" is taken whole as core bytes at offset 0; a version-1 RASTATE file is walked
 * block by block to its MEM block, whose data becomes the core bytes with the offset where it
 * starts. Each failed check returns a StateRefusal with a reason, and sizes are kept within one
 * message to the core host.
 */
#include "core/core_state.h"

#include <cstring>
#include <string_view>

#include "core/protocol.h"
#include "states/save_state.h"

namespace vivedezov::core {
namespace {

// Larger core bytes would not fit in one message to the core host.
constexpr std::int64_t kLargestCoreBytes = kLargestMessage - (1 << 16);

// Little-endian: the byte at `at` is the lowest. Callers make sure four bytes follow `at`.
std::uint32_t ReadU32(std::span<const std::byte> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

bool StartsWith(std::span<const std::byte> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Uppercase hexadecimal without a prefix, used for offsets in reasons: 264 gives "108".
std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

}  // namespace

std::variant<CoreBytes, StateRefusal> ReadCoreBytes(std::span<const std::byte> plain) {
  if (plain.empty()) return StateRefusal{"it is empty"};
  if (!StartsWith(plain, "RASTATE")) {
    if (static_cast<std::int64_t>(plain.size()) > kLargestCoreBytes) {
      return StateRefusal{"it is larger than any core's state (" + std::to_string(kLargestCoreBytes) + " bytes)"};
    }
    return CoreBytes{std::vector<std::byte>(plain.begin(), plain.end()), 0, false};
  }
  // The version is the eighth byte, so at least 8 bytes must be there to read it.
  if (plain.size() < 8) return StateRefusal{"it ends inside its RASTATE header"};
  const auto version = std::to_integer<unsigned>(plain[7]);
  if (version != 1) return StateRefusal{"it is a RASTATE file of version " + std::to_string(version) + ", not 1"};

  // Blocks: a 4-byte name, a u32 size, the data padded to a multiple of 8.
  std::size_t at = 8;
  while (true) {
    // at never passes the end, because it only grows by a padded size already checked against what
    // is left, so this subtraction cannot wrap.
    if (plain.size() - at < 8) return StateRefusal{"it ends at " + Hex(at) + " before its MEM block"};
    const std::string_view name(reinterpret_cast<const char*>(plain.data() + at), 4);
    const std::uint64_t size = ReadU32(plain, at + 4);
    const std::size_t data = at + 8;
    const std::uint64_t left = plain.size() - data;
    if (name == "MEM ") {
      // The MEM size is checked without its padding, so a state that ends right after the MEM data
      // is still read.
      if (size > left) {
        return StateRefusal{"its MEM block at " + Hex(at) + " claims " + std::to_string(size) + " bytes, but only " +
                            std::to_string(left) + " follow: the state is cut short"};
      }
      if (size == 0) return StateRefusal{"its MEM block is empty"};
      if (static_cast<std::int64_t>(size) > kLargestCoreBytes) {
        return StateRefusal{"its MEM block is larger than any core's state"};
      }
      const auto bytes = plain.subspan(data, static_cast<std::size_t>(size));
      return CoreBytes{std::vector<std::byte>(bytes.begin(), bytes.end()), static_cast<std::int64_t>(data), true};
    }
    if (name == "END ") return StateRefusal{"it has no MEM block"};
    // Rounds up to a multiple of 8: a 13-byte block takes 16 bytes.
    const std::uint64_t padded = (size + 7) / 8 * 8;
    if (padded > left) return StateRefusal{"its " + std::string(name) + " block at " + Hex(at) + " runs past its end"};
    at = data + static_cast<std::size_t>(padded);
  }
}

std::variant<CoreBytes, StateRefusal> ReadCoreBytesOfFile(const std::string& path) {
  OpenedState opened = OpenState(path, SaveState::Mode::Read);
  if (!opened) return StateRefusal{opened.problem.reason, opened.problem.kind == StateProblemKind::Failed};
  const std::int64_t size = opened.state->plainSize();
  // 1024 bytes are allowed beyond kLargestCoreBytes for the RASTATE header and other blocks;
  // ReadCoreBytes checks the core bytes exactly.
  if (size > kLargestCoreBytes + 1024) {
    return StateRefusal{"it is larger than any core's state (" + std::to_string(kLargestCoreBytes) + " bytes)"};
  }
  std::vector<std::byte> plain(static_cast<std::size_t>(size));
  if (!opened.state->plain().ReadAt(0, plain)) {
    // A failed read is marked with true, like an open whose problem is Failed.
    return StateRefusal{"it cannot be read: " + opened.state->plain().LastError(), true};
  }
  return ReadCoreBytes(plain);
}

}  // namespace vivedezov::core
