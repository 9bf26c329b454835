// Any bytes as a state's plain bytes: the reader of the core's bytes must
// never crash or read outside the input, and what it gives must be the bytes
// at the offset it names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/core_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vivedezov::core;
  const auto plain = std::as_bytes(std::span(data, size));
  const auto read = ReadCoreBytes(plain);
  if (const auto* bytes = std::get_if<CoreBytes>(&read)) {
    if (bytes->bytes.empty() || bytes->offset < 0 ||
        static_cast<std::size_t>(bytes->offset) + bytes->bytes.size() > size ||
        std::memcmp(bytes->bytes.data(), data + bytes->offset, bytes->bytes.size()) != 0) {
      std::abort();
    }
  } else if (std::get<StateRefusal>(read).reason.empty()) {
    std::abort();
  }
  return 0;
}
