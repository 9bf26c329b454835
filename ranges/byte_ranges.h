// Sets of file bytes as sorted, disjoint, inclusive ranges of 0-based offsets.
// The search works on such sets without ever expanding them byte by byte, so a
// megabyte of differences stays a handful of ranges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vivedezov {

// Bytes `first` to `last` of a file, both included, counted from 0.
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;

  [[nodiscard]] std::int64_t Length() const { return last - first + 1; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

using ByteRanges = std::vector<ByteRange>;

// How many bytes the ranges hold.
[[nodiscard]] std::int64_t CountBytes(std::span<const ByteRange> ranges);

// True when every range is non-empty, starts at 0 or later and lies wholly
// after the one before it.
[[nodiscard]] bool IsSortedAndDisjoint(std::span<const ByteRange> ranges);

// True when every byte of `inner` is a byte of `outer` (both sorted and disjoint).
[[nodiscard]] bool IsSubsetOf(std::span<const ByteRange> inner, std::span<const ByteRange> outer);

// The ranges without the `count` bytes that come `from` bytes into them (the
// bytes counted through the ranges in order, from 0). Ranges are split where
// the cut falls inside them.
[[nodiscard]] ByteRanges WithoutBytesAt(std::span<const ByteRange> ranges, std::int64_t from, std::int64_t count);

// The bytes of `ranges`, given in any order and possibly overlapping, as
// sorted, disjoint ranges: ranges that overlap or touch become one.
[[nodiscard]] ByteRanges SortedAndMerged(ByteRanges ranges);

// The same bytes with ranges that touch (one ends right before the next
// starts) joined into one, the way a user would type them.
[[nodiscard]] ByteRanges JoinTouching(std::span<const ByteRange> ranges);

}  // namespace vivedezov
