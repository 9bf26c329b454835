// Paths as UTF-8 text, on every system: the program takes and shows paths as
// UTF-8, and Windows would otherwise read and write a narrow string in the
// ANSI code page, losing any character outside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vivedezov {

[[nodiscard]] inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[nodiscard]] inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vivedezov
