// Any bytes as a save-state file: recognising and unpacking its container
// must never crash, hang or read outside the file; whatever unpacks must pack
// into the same container and unpack to the same plain bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <variant>
#include <vector>

#include "states/containers.h"
#include "states/memory_file.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Unpacks with a limit that keeps a run's memory small; a bomb stops there.
constexpr std::int64_t kLimit = std::int64_t{16} << 20;

std::optional<std::vector<std::byte>> Plain(const vivedezov::containers::Layout& layout,
                                            std::vector<std::byte> fileBytes) {
  const auto fileSize = static_cast<std::int64_t>(fileBytes.size());
  vivedezov::MemoryFile file(std::move(fileBytes));
  std::vector<std::byte> plain;
  const auto problem = vivedezov::containers::Unpack(
      layout, file, fileSize, [&](std::span<const std::byte> piece) { plain.insert(plain.end(), piece.begin(), piece.end()); },
      kLimit);
  if (problem) return std::nullopt;
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vivedezov;
  std::vector<std::byte> bytes(size);
  if (size != 0) std::memcpy(bytes.data(), data, size);
  MemoryFile file(bytes);
  const auto recognised = containers::Recognise(file, static_cast<std::int64_t>(size));
  const auto* layout = std::get_if<containers::Layout>(&recognised);
  if (layout == nullptr) return 0;
  const auto plain = Plain(*layout, bytes);
  if (!plain) return 0;
  if (layout->container == Container::Plain) {
    Require(*plain == bytes);
    return 0;
  }

  std::vector<std::byte> packed;
  Require(!containers::Pack(*layout, *plain, packed));
  MemoryFile repacked(packed);
  const auto again = containers::Recognise(repacked, static_cast<std::int64_t>(packed.size()));
  const auto* againLayout = std::get_if<containers::Layout>(&again);
  Require(againLayout != nullptr && againLayout->container == layout->container);
  Require(Plain(*againLayout, packed) == plain);
  return 0;
}
