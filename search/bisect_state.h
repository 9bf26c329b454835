// The search state file: everything a bisect run needs to resume, and the
// target's original bytes, which exist nowhere else while the target holds a
// candidate. It is replaced as a whole after every answer (temporary file,
// then rename), so it is always either the old state or the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_ranges.h"
#include "ddmin.h"

namespace vivedezov {

struct BisectState {
  std::int64_t fileSize = 0;                 // of SOURCE and TARGET alike
  std::uint64_t sourceChecksum = 0;          // of all of SOURCE
  std::uint64_t originalTargetChecksum = 0;  // of all of TARGET before the first step
  ByteRanges differing;                      // where they differed when the search began
  std::vector<std::byte> originalBytes;      // TARGET's bytes in `differing`, in order
  std::vector<std::byte> sourceBytes;        // SOURCE's bytes there
  DdminSearch::Progress progress;
  friend bool operator==(const BisectState&, const BisectState&) = default;
};

// TARGET's name with ".vivedezov-bisect" added, in TARGET's folder.
[[nodiscard]] std::string DefaultStatePath(const std::string& targetPath);

// Writes the state to `path` + ".tmp", makes it durable and renames it over
// `path`. Returns what went wrong, or nullopt; on failure `path` is unchanged.
[[nodiscard]] std::optional<std::string> SaveBisectState(const BisectState& state, const std::string& path);

struct LoadedState {
  std::optional<BisectState> state;
  std::string problem;  // why there is no state: unreadable, damaged, not a state file
};

// Reads and checks a state file: its own checksum, its format, and that its
// parts agree with each other.
[[nodiscard]] LoadedState LoadBisectState(const std::string& path);

}  // namespace vivedezov
