#include "compressed_input.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace vivedezov {
namespace {

struct Signature {
  std::string_view format;
  std::string_view bytes;
};

constexpr std::array kSignatures{
    Signature{"gzip", std::string_view("\x1F\x8B", 2)},
    Signature{"zstd", std::string_view("\x28\xB5\x2F\xFD", 4)},
    Signature{"zip", std::string_view("\x50\x4B\x03\x04", 4)},
    Signature{"RZIP", std::string_view("#RZIPv", 6)},
};

}  // namespace

std::optional<std::string_view> CompressedFormatOf(std::span<const std::byte> head) {
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  for (const Signature& signature : kSignatures) {
    if (text.starts_with(signature.bytes)) return signature.format;
  }
  return std::nullopt;
}

std::optional<std::string_view> CompressedFormatOf(RandomAccessFile& file, std::int64_t size) {
  std::array<std::byte, kLongestSignature> head{};
  const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size, head.size()));
  if (!file.ReadAt(0, std::span(head.data(), length))) return std::nullopt;
  return CompressedFormatOf(std::span(head.data(), length));
}

}  // namespace vivedezov
