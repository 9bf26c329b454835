// UTF-8 paths as Windows takes them (UTF-16), for the platform's Windows
// files only.
#pragma once

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/utf8_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vivedezov::windows {

// UTF-8 to UTF-16; nullopt for an empty text, text that is not valid UTF-8
// or text with a NUL in it (which would silently cut the path short).
inline std::optional<std::wstring> WidePath(const std::string& path) {
  if (path.empty() || path.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int length = static_cast<int>(path.size());
  const int wideLength = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, wide.data(), wideLength) !=
      wideLength) {
    return std::nullopt;
  }
  if (wide.find(L'\0') != std::wstring::npos) return std::nullopt;
  return wide;
}

// UTF-16 from the system back to UTF-8.
inline std::string Utf8(const std::wstring& wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(wide.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

// UTF-8 text (a command line, an environment value, a path) to UTF-16 as
// the standard library converts it.
inline std::wstring Wide(const std::string& utf8) {
  return PathFromUtf8(utf8).wstring();
}

}  // namespace vivedezov::windows
