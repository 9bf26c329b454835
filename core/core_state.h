// The core's own bytes in a RetroArch save-state: what retro_serialize made
// and retro_unserialize takes. RetroArch 1.14 wraps them in a RASTATE file
// (the "MEM " block, among others), plain or packed in RZIP; older RetroArch
// wrote them bare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vivedezov::core {

struct CoreBytes {
  std::vector<std::byte> bytes;
  // Where they start in the plain state: after the MEM block's header in a
  // RASTATE file, 0 in a bare one.
  std::int64_t offset = 0;
  bool wrapped = false;  // from a RASTATE file's MEM block
};

// A refusal: why the state gives the core no bytes, in a few words that
// follow the file's name ("its MEM block claims 5061 bytes, but only 12
// follow").
struct StateRefusal {
  std::string reason;
  bool readFailed = false;  // the file exists but could not be opened or read
};

// The core bytes of a state's plain bytes. A RASTATE file must be whole up to
// its MEM block and that block whole; anything that does not start with
// "RASTATE" is taken as a bare serialization.
[[nodiscard]] std::variant<CoreBytes, StateRefusal> ReadCoreBytes(std::span<const std::byte> plain);

// The same for the file at `path` (UTF-8), read through its container.
[[nodiscard]] std::variant<CoreBytes, StateRefusal> ReadCoreBytesOfFile(const std::string& path);

}  // namespace vivedezov::core
