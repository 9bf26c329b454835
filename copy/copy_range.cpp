#include "copy/copy_range.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <variant>
#include <vector>

#include "copy/address.h"
#include "platform/file_access.h"
#include "states/containers.h"
#include "states/save_state.h"
#include "states/state_rewrite.h"

namespace vivedezov {
namespace {

// Rounds halves to the even neighbour (2.5 -> 2, 3.5 -> 4); nullopt when the
// result does not fit 32 bits. In whole-number arithmetic: the whole part and
// fraction of a value this close to 0 are exact, and the maths library then
// need not be loaded at start.
std::optional<std::int32_t> RoundToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;  // also NaN
  auto whole = static_cast<std::int64_t>(value);                               // toward zero
  const double fraction = value - static_cast<double>(whole);                  // in (-1, 1)
  if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
  if (fraction < -0.5 || (fraction == -0.5 && whole % 2 != 0)) --whole;
  if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(whole);
}

enum class Side { Source, Target };

// The refusal when the positions `start` or `end` (1-based, unrounded) lie
// past the `size` plain bytes of SOURCE or TARGET, with that size: "PATH
// holds 16 bytes; its last address is F" (and for a container, that the
// bytes are its unpacked ones). Nullopt when both lie within it.
std::optional<CopyResult> RefusedBeyond(Side side, double start, double end, const std::string& path,
                                        std::int64_t size, Container container, bool useHex, bool startAtZero) {
  CopyResult result;
  if (start > static_cast<double>(size)) {
    result.outcome = side == Side::Source ? CopyOutcome::StartBeyondSource : CopyOutcome::StartBeyondTarget;
  } else if (end > static_cast<double>(size)) {
    result.outcome = side == Side::Source ? CopyOutcome::EndBeyondSource : CopyOutcome::EndBeyondTarget;
  } else {
    return std::nullopt;
  }
  result.reason = path + " holds " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
  if (container != Container::Plain) result.reason += " unpacked from " + std::string(ContainerName(container));
  result.reason += size == 0 ? "; it has no addresses"
                             : "; its last address is " +
                                   WriteAddress(LastAddress(static_cast<std::int32_t>(size), startAtZero), useHex);
  return result;
}

CopyResult Failure(std::string reason = {}, bool damagedContainer = false) {
  CopyResult result;
  result.outcome = CopyOutcome::Failed;
  result.reason = std::move(reason);
  result.damagedContainer = damagedContainer;
  return result;
}

std::string About(const std::string& path, const std::string& what) { return path + ": " + what; }

// The positions and count are filled in by CopyRange.
CopyResult Copied() {
  CopyResult result;
  result.outcome = CopyOutcome::Copied;
  return result;
}

CopyResult Failure(const std::string& path, const StateProblem& problem) {
  CopyResult result = Failure(About(path, problem.reason), problem.kind == StateProblemKind::Damaged);
  result.showReason = problem.kind == StateProblemKind::Changed;
  return result;
}

// A file opened and its container recognised; for a plain one, its size.
struct Recognised {
  std::unique_ptr<RandomAccessFile> file;
  std::int64_t fileSize = 0;
  containers::Layout layout;
};

std::variant<Recognised, CopyResult> OpenRecognised(const std::string& path, RandomAccessFile::Mode mode) {
  Recognised opened;
  std::string whyNot;
  opened.file = RandomAccessFile::Open(path, mode, whyNot);
  if (!opened.file) return Failure(About(path, whyNot));
  const auto size = opened.file->Size();
  if (!size) return Failure(About(path, "cannot be measured: " + opened.file->LastError()));
  opened.fileSize = *size;
  auto recognised = containers::Recognise(*opened.file, opened.fileSize);
  if (auto* problem = std::get_if<StateProblem>(&recognised)) return Failure(path, *problem);
  opened.layout = std::get<containers::Layout>(std::move(recognised));
  if (opened.layout.container == Container::Plain && opened.fileSize > kLargestFileSize) {
    return Failure(About(path, "larger than " + std::to_string(kLargestFileSize) + " bytes"));
  }
  return opened;
}

// SOURCE's plain bytes as the copy reads them, at their plain offsets: a
// plain file itself, or, for a container, the range's bytes taken out of
// one pass over the stream.
class SourceBytes final : public RandomAccessFile {
 public:
  SourceBytes(std::unique_ptr<RandomAccessFile> file, std::int64_t size)
      : file_(std::move(file)), size_(size), container_(Container::Plain) {}
  SourceBytes(Container container, std::int64_t size, std::int64_t first, std::vector<std::byte> range)
      : size_(size), container_(container), first_(first), range_(std::move(range)) {}

  [[nodiscard]] Container container() const { return container_; }
  [[nodiscard]] std::int64_t plainSize() const { return size_; }

  std::optional<std::int64_t> Size() override { return file_ ? file_->Size() : size_; }
  bool ReadAt(std::int64_t offset, std::span<std::byte> buffer) override {
    if (file_) return file_->ReadAt(offset, buffer);
    if (offset < first_ || offset - first_ + static_cast<std::int64_t>(buffer.size()) >
                               static_cast<std::int64_t>(range_.size())) {
      return false;
    }
    std::memcpy(buffer.data(), range_.data() + (offset - first_), buffer.size());
    return true;
  }
  bool WriteAt(std::int64_t, std::span<const std::byte>) override { return false; }
  std::string LastError() const override { return file_ ? file_->LastError() : "beyond the range taken"; }
  std::int64_t CopyToSameOffset(RandomAccessFile& target, std::int64_t offset, std::int64_t length) override {
    return file_ ? file_->CopyToSameOffset(target, offset, length) : 0;
  }

 private:
  std::unique_ptr<RandomAccessFile> file_;
  std::int64_t size_;
  Container container_;
  std::int64_t first_ = 0;
  std::vector<std::byte> range_;
};

// Opens SOURCE. A container is unpacked once, as a stream: its size, and the
// bytes of [first, last] where it has them.
std::variant<std::unique_ptr<SourceBytes>, CopyResult> OpenSource(const std::string& path, std::int64_t first,
                                                                  std::int64_t last) {
  auto opened = OpenRecognised(path, RandomAccessFile::Mode::Read);
  if (auto* failure = std::get_if<CopyResult>(&opened)) return std::move(*failure);
  Recognised& source = std::get<Recognised>(opened);
  if (source.layout.container == Container::Plain) {
    return std::make_unique<SourceBytes>(std::move(source.file), source.fileSize);
  }
  std::vector<std::byte> range;
  std::int64_t produced = 0;
  try {
    const auto problem = containers::Unpack(source.layout, *source.file, source.fileSize,
                                            [&](std::span<const std::byte> piece) {
                                              const std::int64_t end = produced + static_cast<std::int64_t>(piece.size());
                                              const std::int64_t from = std::max(first, produced);
                                              const std::int64_t to = std::min(last + 1, end);
                                              if (from < to) {
                                                const auto at = piece.begin() + (from - produced);
                                                range.insert(range.end(), at, at + (to - from));
                                              }
                                              produced = end;
                                            });
    if (problem) return Failure(path, *problem);
  } catch (const std::bad_alloc&) {
    return Failure(About(path, "not enough memory for the range's bytes"));
  }
  return std::make_unique<SourceBytes>(source.layout.container, produced, first, std::move(range));
}

// Empty while both files still hold every byte up to `last` (0-based);
// otherwise why not. The lengths come from the handles the copy uses, so a
// file that another program shortened is noticed before the source is read
// past its end or the target is written past it.
std::string RangeStillFits(RandomAccessFile& source, RandomAccessFile& target, std::int64_t last,
                           const std::string& sourcePath, const std::string& targetPath) {
  for (auto [file, path] : {std::pair{&source, &sourcePath}, std::pair{&target, &targetPath}}) {
    const auto size = file->Size();
    if (!size) return About(*path, "cannot be measured: " + file->LastError());
    if (last >= *size) return About(*path, "became shorter during the copy");
  }
  return {};
}

struct Stopped {
  std::string why;              // empty when every byte came over
  std::int64_t changedUpTo = 0; // the last byte of the target a write may have reached
};

// Copies bytes [first, last] (0-based, inclusive) chunk by chunk: inside the
// platform while it copies whole chunks, through one reused buffer from the
// first chunk it does not finish on.
Stopped CopyBytes(RandomAccessFile& source, RandomAccessFile& target, std::int64_t first, std::int64_t last,
                  const std::string& sourcePath, const std::string& targetPath, const BeforeChunkHook& beforeChunk) {
  bool platformCopies = true;
  std::vector<std::byte> buffer;
  for (std::int64_t offset = first; offset <= last; offset += kCopyChunkSize) {
    if (beforeChunk) beforeChunk(offset);
    if (auto why = RangeStillFits(source, target, last, sourcePath, targetPath); !why.empty()) return {why, offset - 1};
    const std::int64_t length = std::min(kCopyChunkSize, last - offset + 1);
    const std::int64_t copied = platformCopies ? source.CopyToSameOffset(target, offset, length) : 0;
    if (copied == length) continue;
    platformCopies = false;
    buffer.resize(static_cast<std::size_t>(std::min(kCopyChunkSize, last - first + 1)));
    const std::span<std::byte> rest(buffer.data(), static_cast<std::size_t>(length - copied));
    if (!source.ReadAt(offset + copied, rest)) {
      return {About(sourcePath, "cannot be read: " + source.LastError()), offset + copied - 1};
    }
    if (!target.WriteAt(offset + copied, rest)) {
      return {About(targetPath, "cannot be written: " + target.LastError()), offset + length - 1};
    }
  }
  return {{}, last};
}

// The bytes of [first, last] that lie in header fields the target's
// container writes anew: for fceux's FCSX, the magic and the body's size
// (bytes 0 to 7) and the compressed length (12 to 15).
std::int64_t BytesKeptByContainer(Container container, std::int64_t first, std::int64_t last) {
  if (container != Container::Fcsx) return 0;
  const auto overlap = [&](std::int64_t from, std::int64_t to) {
    return std::max<std::int64_t>(0, std::min(last, to) - std::max(first, from) + 1);
  };
  return overlap(0, 7) + overlap(12, 15);
}

// Addresses `first` to `last` (0-based offsets) as the user writes them.
std::string AddressesText(std::int64_t first, std::int64_t last, bool useHex, bool startAtZero) {
  const auto address = [&](std::int64_t offset) {
    return WriteAddress(static_cast<std::int32_t>(offset + (startAtZero ? 0 : 1)), useHex);
  };
  return first == last ? "the byte at address " + address(first)
                       : "the bytes at addresses " + address(first) + " to " + address(last);
}

// A plain target: changed in place.
CopyResult CopyIntoPlainTarget(SourceBytes& source, RandomAccessFile& target, std::int64_t first, std::int64_t last,
                               const std::string& sourcePath, const std::string& targetPath, bool useHex,
                               bool startAtZero, const BeforeChunkHook& beforeChunk) {
  if (auto why = target.PrepareWrite(first, last - first + 1)) return Failure(About(targetPath, "cannot be written: " + *why));
  std::vector<std::byte> original;
  if (last - first + 1 <= kRestorableRange) {
    original.resize(static_cast<std::size_t>(last - first + 1));
    if (!target.ReadAt(first, original)) return Failure(About(targetPath, "cannot be read: " + target.LastError()));
  }
  const Stopped stopped = CopyBytes(source, target, first, last, sourcePath, targetPath, beforeChunk);
  if (stopped.why.empty()) return Copied();
  const std::int64_t changedUpTo = std::min(stopped.changedUpTo, target.Size().value_or(0) - 1);
  if (changedUpTo < first) return Failure(stopped.why);
  CopyResult result = Failure(stopped.why);
  result.showReason = true;
  const std::string changed = AddressesText(first, changedUpTo, useHex, startAtZero);
  if (!original.empty() &&
      target.WriteAt(first, std::span(original).first(static_cast<std::size_t>(changedUpTo - first + 1)))) {
    result.reason += "; its original bytes are back";
    result.showReason = false;
    return result;
  }
  result.reason += "; " + changed + " of " + targetPath + " were changed" +
                   (original.empty() ? "" : " and could not be put back") +
                   "; \"Restore File 2\" puts the backup back";
  return result;
}

// A compressed target: streamed through its container into a new file.
CopyResult CopyIntoPackedTarget(SourceBytes& source, const std::string& sourcePath, const std::string& targetPath,
                                double start, double end, std::int64_t first, std::int64_t last, bool useHex,
                                bool startAtZero, const BeforeChunkHook& beforeChunk) {
  StateProblem problem;
  const auto rewrite = StateRewrite::Begin(targetPath, problem);
  if (!rewrite) return Failure(targetPath, problem);
  const auto refusal = [&](std::int64_t size) {
    return RefusedBeyond(Side::Target, start, end, targetPath, size, rewrite->container(), useHex, startAtZero);
  };
  if (const auto size = rewrite->PlainSizeFromHeader()) {
    if (auto refused = refusal(*size)) return *refused;
  }
  std::string sourceFailure;
  auto patch = [&](std::int64_t offset, std::span<std::byte> piece) -> std::optional<StateProblem> {
    const std::int64_t from = std::max(first, offset);
    const std::int64_t to = std::min(last, offset + static_cast<std::int64_t>(piece.size()) - 1);
    if (from > to) return std::nullopt;
    if (beforeChunk) beforeChunk(from);
    if (!source.ReadAt(from, piece.subspan(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from + 1)))) {
      sourceFailure = "cannot be read: " + source.LastError();
      return StateProblem{StateProblemKind::Failed, sourceFailure};
    }
    return std::nullopt;
  };
  if (auto written = rewrite->Write(patch)) {
    return sourceFailure.empty() ? Failure(targetPath, *written) : Failure(About(sourcePath, sourceFailure));
  }
  if (auto refused = refusal(rewrite->plainSize())) return *refused;
  if (auto committed = rewrite->Commit()) return Failure(targetPath, *committed);
  CopyResult result = Copied();
  result.bytesKeptByContainer = BytesKeptByContainer(rewrite->container(), first, last);
  return result;
}

}  // namespace

std::optional<Message> MessageFor(CopyOutcome outcome) {
  switch (outcome) {
    case CopyOutcome::Copied:
      return std::nullopt;
    case CopyOutcome::StartBeyondSource:
      return Message{"Start Address Too High", "The Start Address is greater than the size of File 1"};
    case CopyOutcome::EndBeyondSource:
      return Message{"End Address Too High", "The End Address is greater than the size of File 1"};
    case CopyOutcome::StartBeyondTarget:
      return Message{"Start Address Too High",
                     "Little child, please stop messing with this program. It's too dangerous for you."};
    case CopyOutcome::EndBeyondTarget:
      return Message{"End Address Too High",
                     "You're attempting to copy more data to this file than it originally had. This is bad "
                     "for all types of Binary files, so you're not allowed."};
    case CopyOutcome::Failed:
      return Message{"Copy Data Failed",
                     "Failed to copy the data.  The file is probably being edited with another program."};
  }
  return std::nullopt;
}

std::optional<Message> MessageFor(const CopyResult& result) {
  auto message = MessageFor(result.outcome);
  if (message && result.outcome == CopyOutcome::Failed && (result.damagedContainer || result.showReason)) {
    message->text += "\r\n\r\n" + result.reason;
  }
  return message;
}

bool IsStartAddressTooLow(bool useHex, bool startAtZero, std::string_view startText) {
  return !startAtZero && !startText.empty() && ReadAddress(startText, useHex) == 0;
}

Message StartAddressTooLowMessage(std::string_view startAtZeroCaption) {
  std::string text = "The \"";
  text += startAtZeroCaption;
  text += "\" option isn't enabled, so the first address in a file is 1, not 0.";
  return Message{"Start Address Too Low", std::move(text)};
}

CopyResult CopyRange(bool useHex, bool startAtZero, std::string_view startText, std::string_view endText,
                     const std::string& sourcePath, const std::string& targetPath,
                     const BeforeChunkHook& beforeChunk) {
  double start = ReadAddress(startText, useHex);
  double end = ReadAddress(endText, useHex);
  if (startAtZero) {
    start += 1;
    end += 1;
  }
  const auto lastPosition = RoundToInt32(end);
  const auto firstPosition = RoundToInt32(start);
  // The 0-based range; a container source keeps only these bytes.
  const std::int64_t first = firstPosition ? std::int64_t{*firstPosition} - 1 : 0;
  const std::int64_t last = lastPosition ? std::int64_t{*lastPosition} - 1 : -1;

  // The checks compare the unrounded positions with each file's plain size,
  // SOURCE's first.
  auto opened = OpenSource(sourcePath, first, last);
  if (auto* failure = std::get_if<CopyResult>(&opened)) return std::move(*failure);
  SourceBytes& source = *std::get<std::unique_ptr<SourceBytes>>(opened);
  if (auto refused = RefusedBeyond(Side::Source, start, end, sourcePath, source.plainSize(), source.container(), useHex,
                                   startAtZero)) {
    return *refused;
  }

  auto probed = OpenRecognised(targetPath, RandomAccessFile::Mode::ReadWrite);
  if (auto* failure = std::get_if<CopyResult>(&probed)) return std::move(*failure);
  Recognised& target = std::get<Recognised>(probed);
  const bool plainTarget = target.layout.container == Container::Plain;
  // An empty range changes nothing; a compressed target is only measured.
  const bool empty = lastPosition && firstPosition && *lastPosition < *firstPosition;
  std::int64_t targetSize = target.fileSize;
  if (!plainTarget && empty) {
    StateProblem problem;
    const auto probe = ProbeState(targetPath, &problem);
    if (!probe) return Failure(targetPath, problem);
    targetSize = probe->plainSize;
  }
  if (plainTarget || empty) {
    if (auto refused = RefusedBeyond(Side::Target, start, end, targetPath, targetSize, target.layout.container,
                                     useHex, startAtZero)) {
      return *refused;
    }
  }
  if (!lastPosition || !firstPosition) return Failure("an address does not fit 32 bits");
  if (empty) return CopyResult{CopyOutcome::Copied, *firstPosition, *lastPosition, 0, {}};
  if (*firstPosition < 1) return Failure("the start address lies before the first byte of a file");

  CopyResult result;
  if (plainTarget) {
    // Vivedezov's writers of one file take turns, for the whole copy.
    if (!target.file->LockWriters(kWritersLockWait)) {
      return Failure(About(targetPath, "cannot be edited: " + target.file->LastError()));
    }
    result = CopyIntoPlainTarget(source, *target.file, first, last, sourcePath, targetPath, useHex, startAtZero,
                                 beforeChunk);
  } else {
    target.file.reset();  // the rewrite opens it again, under the writers' lock
    result = CopyIntoPackedTarget(source, sourcePath, targetPath, start, end, first, last, useHex, startAtZero,
                                  beforeChunk);
  }
  if (result.outcome != CopyOutcome::Copied) return result;
  result.firstPosition = *firstPosition;
  result.lastPosition = *lastPosition;
  result.bytesCopied = std::int64_t{*lastPosition} - *firstPosition + 1;
  return result;
}

}  // namespace vivedezov
