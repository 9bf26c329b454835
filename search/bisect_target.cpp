#include "search/bisect_target.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "search/bisect_files.h"
#include "search/file_scan.h"

namespace vivedezov {
namespace {

// What TARGET holds at the differing positions after WriteCandidate.
std::uint64_t ChecksumOfCandidate(const BisectState& state, const ByteRanges& candidate) {
  Checksum checksum;
  (void)ForEachCandidatePiece(state, candidate, [&](std::int64_t, std::span<const std::byte> bytes) {
    checksum.Add(bytes);
    return true;
  });
  return checksum.value();
}

// What TARGET holds at the differing positions now.
std::optional<std::uint64_t> ChecksumOfTarget(RandomAccessFile& file, const ByteRanges& differing) {
  Checksum checksum;
  std::vector<std::byte> buffer;
  for (const ByteRange& range : differing) {
    for (std::int64_t offset = range.first; offset <= range.last;) {
      const std::int64_t length = std::min<std::int64_t>(range.last - offset + 1, 1 << 16);
      buffer.resize(static_cast<std::size_t>(length));
      if (!file.ReadAt(offset, buffer)) return std::nullopt;
      checksum.Add(buffer);
      offset += length;
    }
  }
  return checksum.value();
}

std::string KindOfPathText(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "a folder";
    case std::filesystem::file_type::fifo:
      return "a FIFO";
    case std::filesystem::file_type::socket:
      return "a socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
      return "a device";
    default:
      return "not a regular file";
  }
}

// A state path must be a regular file or not exist: anything else is refused
// before it is opened (opening a FIFO would block).
std::optional<Problem> CheckStatePath(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(PathFromUtf8(path), error);
  if (status.type() == std::filesystem::file_type::not_found ||
      status.type() == std::filesystem::file_type::regular) {
    return std::nullopt;
  }
  if (error) return Problem{ProblemKind::Failed, "the search state file " + path + " cannot be examined"};
  return Problem{ProblemKind::Refused, "the search state file " + path + " is " + KindOfPathText(status.type()) +
                                           "; it must be a regular file or not exist"};
}

// Under the lock no one else writes the temporary file, and the rename is
// what commits a state: a temporary file left by a killed run is never the
// truth (at most one answer newer than the state, which is then asked
// again), so it goes.
void RemoveLeftoverTemporary(const std::string& statePath) {
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(statePath + ".tmp"), ignored);
}

}  // namespace

bool StateExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(PathFromUtf8(path), error);
}

std::optional<Problem> LockStatePath(const std::string& statePath, std::unique_ptr<ExclusiveLock>& lock) {
  if (auto problem = CheckStatePath(statePath)) return problem;
  ExclusiveLock::Outcome outcome{};
  std::string holder;
  lock = ExclusiveLock::Take(statePath + ".lock", outcome, holder);
  if (outcome == ExclusiveLock::Outcome::Busy) {
    return Problem{ProblemKind::Refused,
                   "another search is running on the state file " + statePath +
                       (holder.empty() ? std::string() : " (process " + holder + ")") +
                       "; let it finish or stop it first"};
  }
  if (outcome == ExclusiveLock::Outcome::Failed) {
    return Problem{ProblemKind::Failed, "the search state cannot be stored (its lock file " + statePath +
                                            ".lock cannot be made: " + holder + "); nothing was changed"};
  }
  RemoveLeftoverTemporary(statePath);
  return std::nullopt;
}

std::optional<std::string> RemoveStateFiles(const std::string& statePath) {
  std::error_code error;
  std::filesystem::remove(PathFromUtf8(statePath), error);
  RemoveLeftoverTemporary(statePath);
  if (!error) return std::nullopt;
  return error.message();
}

std::optional<Problem> WatchedTarget::Open(const std::string& path) {
  if (auto problem = OpenInput(path, "TARGET", RandomAccessFile::Mode::ReadWrite, input_)) return problem;
  return TakeIdentity();
}

std::optional<Problem> WatchedTarget::TakeIdentity() {
  const auto identity = IdentifyFile(input_.path);
  if (!identity) return Problem{ProblemKind::Failed, input_.Name() + " cannot be examined"};
  identity_ = *identity;
  return std::nullopt;
}

std::optional<Problem> WatchedTarget::Remember(const ByteRanges& differing) {
  const auto held = ChecksumOfTarget(*input_.file, differing);
  if (!held) return Problem{ProblemKind::Failed, input_.Name() + " cannot be read"};
  writtenChecksum_ = *held;
  return std::nullopt;
}

Problem WatchedTarget::Changed(const std::string& what) const {
  return {ProblemKind::Refused,
          input_.Name() + " changed since the last step: " + what + ". Nothing more was written to it. " + resumeHint_};
}

std::optional<Problem> WatchedTarget::CheckUnchanged(const BisectState& state) {
  // A packed TARGET's plain bytes live in memory: read the file on disk
  // afresh, so that what another program wrote into it is seen.
  if (input_.Packed()) {
    const std::string path = input_.path;
    if (auto problem = OpenInput(path, "TARGET", RandomAccessFile::Mode::ReadWrite, input_)) {
      return Changed("it cannot be opened as the save-state it was (" + problem->message + ")");
    }
  }
  const auto now = IdentifyFile(input_.path);
  if (!now) return Changed("it is no longer there (removed or renamed)");
  if (!now->SameFileAs(identity_)) {
    return Changed("another file has taken its place (a program saved over it by replacing the file)");
  }
  if (now->size != identity_.size) {
    return Changed("its size went from " + std::to_string(identity_.size) + " to " + std::to_string(now->size) +
                   " bytes");
  }
  // One pass over TARGET: what it holds at the searched positions, and, with
  // its original bytes put back there, whether the rest is still what it was
  // before the first step (no step writes anywhere else).
  const auto scan = ScanFile(*input_.file, input_.size, state.differing, state.originalBytes);
  if (!scan) return Problem{ProblemKind::Failed, input_.Name() + " cannot be read"};
  Checksum held;
  held.Add(scan->bytesInRanges);
  if (held.value() != writtenChecksum_) {
    return Changed("its bytes at the searched positions are not the ones the last step wrote (another program "
                   "wrote into it)");
  }
  if (scan->checksum != state.originalTargetChecksum) {
    return Changed("its bytes outside the searched positions changed since the last step (another program wrote "
                   "into it)");
  }
  return std::nullopt;
}

// A plain file is written in place; a file that is replaced as a whole gets
// a new identity, so the identity is taken again after every write.
std::optional<Problem> WatchedTarget::Write(const BisectState& state, const ByteRanges& candidate) {
  if (!WriteCandidate(*input_.file, state, candidate)) {
    return Problem{ProblemKind::Failed, input_.Name() + " cannot be written. " + resumeHint_};
  }
  if (auto problem = input_.Commit()) return Problem{ProblemKind::Failed, problem->message + ". " + resumeHint_};
  if (auto problem = TakeIdentity()) return problem;
  writtenChecksum_ = ChecksumOfCandidate(state, candidate);
  return std::nullopt;
}

}  // namespace vivedezov
