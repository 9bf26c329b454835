// Any bytes as a message body between Vivedezov and the core host: every
// decoder refuses or decodes, never crashes or reserves memory for counts the
// body cannot hold; what decodes encodes to a body that decodes to the same
// message (compared by encoding it once more).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/protocol.h"

namespace {

template <typename Message>
void RoundTrip(std::span<const std::byte> body) {
  Message message;
  if (!vivedezov::core::Decode(body, message)) return;
  const auto encoded = vivedezov::core::Encode(message);
  Message back;
  if (!vivedezov::core::Decode(encoded, back) || vivedezov::core::Encode(back) != encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vivedezov::core;
  const auto body = std::as_bytes(std::span(data, size));
  RoundTrip<LoadRequest>(body);
  RoundTrip<RunRequest>(body);
  RoundTrip<RunReply>(body);
  RoundTrip<CoreInfo>(body);
  std::string reason;
  (void)DecodeRefusal(body, reason);
  std::uint32_t version = 0;
  (void)DecodeHello(body, version);
  return 0;
}
