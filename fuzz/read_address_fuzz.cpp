// Any bytes as an address text: reading, guarding and writing must never
// crash, hang or break their rules.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "copy/address.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vivedezov;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const double number = ReadNumber(text);
  const double decimal = ReadAddress(text, false);
  const double hex = ReadAddress(text, true);
  Require(!std::isnan(number) && !std::isnan(hex));
  Require(decimal == number);
  Require(hex >= 0);  // hexadecimal digits are read unsigned

  // The guard leaves no text that reads negative and changes nothing twice.
  const std::string guarded = GuardAddressText(text);
  Require(guarded == text || guarded == "0");
  Require(!(ReadAddress(guarded, false) < 0));
  Require(GuardAddressText(guarded) == guarded);

  // The first four bytes as a value: written, it reads back the same.
  if (size >= 4) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    const auto value = static_cast<std::int32_t>(bits & 0x7FFFFFFF);
    for (const bool useHex : {false, true}) {
      const std::string written = WriteAddress(value, useHex);
      Require(ReadAddress(written, useHex) == value);
      Require(GuardAddressText(written) == written);
    }
  }
  return 0;
}
