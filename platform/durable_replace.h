// Replacing a file's whole contents durably, as a careful editor does: the
// new bytes are written to a temporary file in the same folder and flushed to
// the disk, and only then take the old file's place, so that after a crash,
// a power cut or a failed step the path holds either the old contents or the
// new ones, never a mix, and nothing else about the file is lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_access.h"
#include "platform/file_identity.h"

namespace vivedezov {

// Why a rewrite did not replace the file.
struct RewriteFailure {
  enum class Kind {
    Changed,  // another program changed the file since it was read: it stays as that program left it
    Failed,   // a step failed: the file is as it was
    Damaged,  // writing into the file failed and its old contents could not be put back (see the reason)
  };
  Kind kind = Kind::Failed;
  std::string reason;  // a few words, e.g. "cannot write the new file: no space left on the device"
};

// One rewrite of an existing file. Begin opens the file and takes the lock
// that Vivedezov's writers of a file share, so that two of them never
// rewrite one file at once; the caller reads the old contents through
// Original(), writes the new ones into Replacement() and calls Commit, which
// puts them in place only if the file is still the one that was read.
//
// Commit renames the new file over the old one where that loses nothing: the
// old file has one name (no other hard link), and its owner, group, mode
// (setuid and setgid included) and extended attributes (access control lists
// included) can all be given to the new file; on Windows the system's own
// replacement keeps attributes, access control lists and streams. Otherwise
// the new contents are written into the old file itself, with its old
// contents kept aside in a temporary file until the write is complete and
// flushed, so that any failure puts them back.
//
// The temporary file has a short name whatever the file's name. Where the
// system has unnamed temporary files it is one until the moment it takes the
// file's place, so a process killed half-way leaves nothing; elsewhere the
// next rewrite in the same folder removes what a killed one left. Destroying
// a rewrite without Commit abandons it: the file stays as it is.
class FileRewrite {
 public:
  // Opens the existing regular file at `path` (UTF-8; a symbolic link is
  // followed, so the file it names is rewritten) for reading and writing,
  // waits up to `lockWait` for the writers' lock and makes the empty
  // temporary file. Null, with `why` saying which step failed, otherwise.
  [[nodiscard]] static std::unique_ptr<FileRewrite> Begin(const std::string& path, std::string& why,
                                                          std::chrono::milliseconds lockWait = kWritersLockWait);

  virtual ~FileRewrite() = default;

  // The file as it is now.
  [[nodiscard]] virtual RandomAccessFile& Original() = 0;

  // The stamp of the file when the lock was taken.
  [[nodiscard]] virtual const FileStamp& StampAtBegin() const = 0;

  // The new contents, written at any offsets; what is written decides their
  // length.
  [[nodiscard]] virtual RandomAccessFile& Replacement() = 0;

  // Puts the new contents in the file's place if the file is still the one
  // `expected` stamps (the same file, size and last change). Nullopt when it
  // did; afterwards the rewrite is over.
  [[nodiscard]] virtual std::optional<RewriteFailure> Commit(const FileStamp& expected) = 0;

  // Commit rewrites the file in place when a rename would lose something;
  // after a successful Commit, says what that was ("it has 2 names (hard
  // links)"), or is empty when the new file took the old one's place.
  [[nodiscard]] virtual std::string WrittenInPlaceBecause() const = 0;
};

// Makes the fully written file `temporaryPath` durable and puts it in place of
// `path` in one step, replacing an existing `path`, for a caller that writes
// the temporary file itself and owns every other copy of the data. On failure
// `path` is unchanged (old contents or absent) and false is returned; the
// temporary file is the caller's.
[[nodiscard]] bool ReplaceDurably(const std::string& temporaryPath, const std::string& path);

// Where PlaceDurablyIfAbsent left things.
enum class Placement {
  Placed,  // the temporary file is now `path`
  Taken,   // a file is at `path` already: it and the temporary file are unchanged
  Failed,  // `path` is unchanged (old contents or absent)
};

// As ReplaceDurably, but only where no file is at `path`: a file that another
// program made there meanwhile is never replaced. The temporary file is the
// caller's unless Placed. On POSIX the file is linked in under `path` (which
// fails if the name is taken); where the file system has no hard links, the
// name is looked at just before the rename, which leaves a moment for another
// program to make it.
[[nodiscard]] Placement PlaceDurablyIfAbsent(const std::string& temporaryPath, const std::string& path);

// Where WriteFileDurably left things.
enum class DurableWrite { Written, Taken, Failed };

// Writes `contents` into a new file at `temporaryPath` (UTF-8 paths) and puts
// it durably at `path`: with `replaceExisting` in place of a file there
// (ReplaceDurably), otherwise only where none is (PlaceDurablyIfAbsent), and
// Taken when one is. The temporary file is removed whenever it did not take
// `path`'s place. On Failed, `why` says which step failed: "cannot create
// T", "cannot write T" or "cannot put T in place of P".
[[nodiscard]] DurableWrite WriteFileDurably(const std::string& path, std::string_view contents,
                                            const std::string& temporaryPath, bool replaceExisting,
                                            std::string& why);

}  // namespace vivedezov
