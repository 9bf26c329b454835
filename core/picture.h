// A picture as a core draws it: rows of XRGB8888 pixels (0x00RRGGBB), and
// its PNG form. Standard library and zlib (through states/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vivedezov::core {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, row by row from the top left

  [[nodiscard]] std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
  [[nodiscard]] bool Empty() const { return width == 0 || height == 0; }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The picture as a PNG file's bytes (8-bit RGB, no alpha); nullopt, with
// `why`, when zlib cannot be loaded or the picture is empty.
[[nodiscard]] std::optional<std::string> EncodePng(const Picture& picture, std::string& why);

}  // namespace vivedezov::core
