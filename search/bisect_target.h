// The files of a bisect run on disk, and the checks made on them: the state
// file's path and its lock, and TARGET as the search last wrote it, so that
// what another program did to it is seen before anything more is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/exclusive_lock.h"
#include "platform/file_identity.h"
#include "ranges/byte_ranges.h"
#include "search/bisect_state.h"
#include "search/input_file.h"

namespace vivedezov {

// Checks the state path (it must be a regular file or not exist), takes the
// lock beside it (`statePath` + ".lock", never waiting for it) and removes a
// temporary state file left by a killed run.
[[nodiscard]] std::optional<Problem> LockStatePath(const std::string& statePath, std::unique_ptr<ExclusiveLock>& lock);

[[nodiscard]] bool StateExists(const std::string& statePath);

// Removes the state file and a leftover temporary one; the system's reason
// when the state file stays.
[[nodiscard]] std::optional<std::string> RemoveStateFiles(const std::string& statePath);

// TARGET while the search writes candidates into it: which file it is and
// what it holds at the searched positions after the last write; the search
// state's checksum of the original TARGET covers the bytes anywhere else.
class WatchedTarget {
 public:
  // `resumeHint` ends every message about a change or a failed write: where
  // the search state is kept and how to go on.
  explicit WatchedTarget(std::string resumeHint) : resumeHint_(std::move(resumeHint)) {}

  // Opens TARGET for reading and writing and takes its identity.
  [[nodiscard]] std::optional<Problem> Open(const std::string& path);
  // Takes what TARGET holds now at `differing` as what the last step wrote.
  [[nodiscard]] std::optional<Problem> Remember(const ByteRanges& differing);
  // Refuses, saying what changed, when TARGET is no longer the file the last
  // step wrote, or no longer holds what it wrote, at the searched positions
  // or anywhere else.
  [[nodiscard]] std::optional<Problem> CheckUnchanged(const BisectState& state);
  // Writes `candidate` (see WriteCandidate) and commits it, then takes the
  // identity again: a file replaced as a whole has a new one.
  [[nodiscard]] std::optional<Problem> Write(const BisectState& state, const ByteRanges& candidate);

  [[nodiscard]] InputFile& input() { return input_; }
  [[nodiscard]] const InputFile& input() const { return input_; }
  void Close() { input_ = {}; }

 private:
  Problem Changed(const std::string& what) const;
  std::optional<Problem> TakeIdentity();

  std::string resumeHint_;
  InputFile input_;
  FileIdentity identity_;
  std::uint64_t writtenChecksum_ = 0;
};

}  // namespace vivedezov
