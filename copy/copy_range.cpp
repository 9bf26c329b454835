#include "copy_range.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "address.h"
#include "file_access.h"

namespace vivedezov {
namespace {

std::optional<std::int64_t> AddressableSize(RandomAccessFile& file) {
  const auto size = file.Size();
  if (!size || *size > kLargestFileSize) return std::nullopt;
  return size;
}

// Rounds halves to the even neighbour (2.5 -> 2, 3.5 -> 4); nullopt when the
// result does not fit 32 bits.
std::optional<std::int32_t> RoundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);  // the default mode rounds to even
  if (rounded < std::numeric_limits<std::int32_t>::min() ||
      rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

CopyResult Refused(CopyOutcome outcome) { return CopyResult{outcome}; }
CopyResult Failure() { return CopyResult{CopyOutcome::Failed}; }

// True while both files still hold every byte up to `last` (0-based). The
// lengths come from the handles the copy uses, so a file that another program
// shortened is noticed before the source is read past its end or the target
// is written past it.
bool RangeStillFits(RandomAccessFile& source, RandomAccessFile& target, std::int64_t last) {
  const auto sourceSize = source.Size();
  const auto targetSize = target.Size();
  return sourceSize && targetSize && last < *sourceSize && last < *targetSize;
}

// Copies bytes [first, last] (0-based, inclusive) chunk by chunk: inside the
// platform while it copies whole chunks, through one reused buffer from the
// first chunk it does not finish on.
bool CopyBytes(RandomAccessFile& source, RandomAccessFile& target, std::int64_t first, std::int64_t last,
               const BeforeChunkHook& beforeChunk) {
  bool platformCopies = true;
  std::vector<std::byte> buffer;
  for (std::int64_t offset = first; offset <= last; offset += kCopyChunkSize) {
    if (beforeChunk) beforeChunk(offset);
    if (!RangeStillFits(source, target, last)) return false;
    const std::int64_t length = std::min(kCopyChunkSize, last - offset + 1);
    const std::int64_t copied = platformCopies ? source.CopyToSameOffset(target, offset, length) : 0;
    if (copied == length) continue;
    platformCopies = false;
    buffer.resize(static_cast<std::size_t>(std::min(kCopyChunkSize, last - first + 1)));
    const std::span<std::byte> rest(buffer.data(), static_cast<std::size_t>(length - copied));
    if (!source.ReadAt(offset + copied, rest)) return false;
    if (!target.WriteAt(offset + copied, rest)) return false;
  }
  return true;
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

  // The checks compare the unrounded positions with each file's size; the
  // handles opened for them are the ones the copy then uses.
  const auto source = RandomAccessFile::Open(sourcePath, RandomAccessFile::Mode::Read);
  if (!source) return Failure();
  const auto sourceSize = AddressableSize(*source);
  if (!sourceSize) return Failure();
  if (start > static_cast<double>(*sourceSize)) return Refused(CopyOutcome::StartBeyondSource);
  if (end > static_cast<double>(*sourceSize)) return Refused(CopyOutcome::EndBeyondSource);

  const auto target = RandomAccessFile::Open(targetPath, RandomAccessFile::Mode::ReadWrite);
  if (!target) return Failure();
  const auto targetSize = AddressableSize(*target);
  if (!targetSize) return Failure();
  if (start > static_cast<double>(*targetSize)) return Refused(CopyOutcome::StartBeyondTarget);
  if (end > static_cast<double>(*targetSize)) return Refused(CopyOutcome::EndBeyondTarget);

  const auto lastPosition = RoundToInt32(end);
  const auto firstPosition = RoundToInt32(start);
  if (!lastPosition || !firstPosition) return Failure();
  if (*lastPosition < *firstPosition) return CopyResult{CopyOutcome::Copied, *firstPosition, *lastPosition, 0};
  if (*firstPosition < 1) return Failure();  // position 0 or below names no byte

  if (!CopyBytes(*source, *target, *firstPosition - 1, *lastPosition - 1, beforeChunk)) return Failure();
  return CopyResult{CopyOutcome::Copied, *firstPosition, *lastPosition,
                    std::int64_t{*lastPosition} - *firstPosition + 1};
}

}  // namespace vivedezov
