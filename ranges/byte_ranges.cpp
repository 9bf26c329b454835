#include "ranges/byte_ranges.h"

#include <algorithm>

namespace vivedezov {

std::int64_t CountBytes(std::span<const ByteRange> ranges) {
  std::int64_t total = 0;
  for (const ByteRange& range : ranges) total += range.Length();
  return total;
}

bool IsSortedAndDisjoint(std::span<const ByteRange> ranges) {
  std::int64_t nextFree = 0;
  for (const ByteRange& range : ranges) {
    if (range.first < nextFree || range.last < range.first) return false;
    nextFree = range.last + 1;
  }
  return true;
}

bool IsSubsetOf(std::span<const ByteRange> inner, std::span<const ByteRange> outer) {
  auto candidate = outer.begin();
  for (const ByteRange& range : inner) {
    while (candidate != outer.end() && candidate->last < range.first) ++candidate;
    if (candidate == outer.end() || range.first < candidate->first || range.last > candidate->last) return false;
  }
  return true;
}

ByteRanges WithoutBytesAt(std::span<const ByteRange> ranges, std::int64_t from, std::int64_t count) {
  if (count <= 0) return ByteRanges(ranges.begin(), ranges.end());
  ByteRanges kept;
  kept.reserve(ranges.size() + 1);
  const std::int64_t cutEnd = from + count;  // first byte number after the cut
  std::int64_t number = 0;                   // byte number of the current range's first byte
  for (const ByteRange& range : ranges) {
    const std::int64_t length = range.Length();
    const std::int64_t cutFirst = std::clamp(from - number, std::int64_t{0}, length);
    const std::int64_t cutLast = std::clamp(cutEnd - number, std::int64_t{0}, length);
    // A range the cut misses has cutFirst == length (cut after it) or
    // cutLast == 0 (cut before it), so one of the two pieces is all of it.
    if (cutFirst > 0) kept.push_back({range.first, range.first + cutFirst - 1});
    if (cutLast < length) kept.push_back({range.first + cutLast, range.last});
    number += length;
  }
  return kept;
}

ByteRanges SortedAndMerged(ByteRanges ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  ByteRanges merged;
  for (const ByteRange& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

ByteRanges JoinTouching(std::span<const ByteRange> ranges) {
  ByteRanges joined;
  for (const ByteRange& range : ranges) {
    if (!joined.empty() && joined.back().last + 1 == range.first) {
      joined.back().last = range.last;
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

}  // namespace vivedezov
