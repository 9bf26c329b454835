// Compressed save-states: the bytes of a compressed file bear no fixed
// relation to the emulator's memory, so comparing or searching them byte by
// byte is meaningless. Recognized by the signature their first bytes carry.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "copy/file_access.h"

namespace vivedezov {

// How many leading bytes the longest signature needs.
inline constexpr std::size_t kLongestSignature = 6;

// The name of the compressed format whose signature opens `head` ("gzip",
// "zstd", "zip", "RZIP"), or nullopt.
[[nodiscard]] std::optional<std::string_view> CompressedFormatOf(std::span<const std::byte> head);

// Reads the file's first bytes and names its compressed format, if any. A
// file too short for a signature is not compressed.
[[nodiscard]] std::optional<std::string_view> CompressedFormatOf(RandomAccessFile& file, std::int64_t size);

}  // namespace vivedezov
