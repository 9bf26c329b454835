#include "bisect_state.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>

#include "file_scan.h"
#include "platform.h"

namespace vivedezov {
namespace {

// Layout: text lines "key value", the two byte blocks raw after "bytes N",
// and a last line "end CHECKSUM" over everything before it.
constexpr std::string_view kMagic = "vivedezov-bisect-state 1";

std::string Hex(std::uint64_t value) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 16);
  (void)error;
  return std::string(16 - static_cast<std::size_t>(end - digits), '0') + std::string(digits, end);
}

std::uint64_t ChecksumOf(std::string_view text) {
  Checksum checksum;
  checksum.Add(std::as_bytes(std::span(text.data(), text.size())));
  return checksum.value();
}

void AppendRanges(std::string& out, std::string_view key, const ByteRanges& ranges) {
  out += key;
  out += ' ' + std::to_string(ranges.size()) + '\n';
  for (const ByteRange& range : ranges) out += std::to_string(range.first) + ' ' + std::to_string(range.last) + '\n';
}

// Reads the state text front to back; any mismatch sets `failed`.
class StateReader {
 public:
  explicit StateReader(std::string_view text) : rest_(text) {}

  bool failed() const { return failed_; }

  std::string_view Line() {
    const auto end = rest_.find('\n');
    if (end == std::string_view::npos) return Fail();
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return line;
  }

  template <typename Number>
  Number Value(std::string_view key, int base = 10) {
    std::string_view line = Line();
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return Fail(), Number{};
    line.remove_prefix(key.size() + 1);
    Number value{};
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value, base);
    if (error != std::errc{} || end != line.data() + line.size()) return Fail(), Number{};
    return value;
  }

  ByteRanges Ranges(std::string_view key) {
    const auto count = Value<std::int64_t>(key);
    ByteRanges ranges;
    // Each range takes at least four characters, so a count beyond that is damage.
    if (failed_ || count < 0 || static_cast<std::uint64_t>(count) > rest_.size() / 4) return Fail(), ranges;
    ranges.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count && !failed_; ++i) {
      const std::string_view line = Line();
      ByteRange range;
      const auto [middle, error1] = std::from_chars(line.data(), line.data() + line.size(), range.first);
      if (error1 != std::errc{} || middle == line.data() + line.size() || *middle != ' ') return Fail(), ranges;
      const auto [end, error2] = std::from_chars(middle + 1, line.data() + line.size(), range.last);
      if (error2 != std::errc{} || end != line.data() + line.size()) return Fail(), ranges;
      ranges.push_back(range);
    }
    return ranges;
  }

  std::vector<std::byte> Bytes(std::size_t count) {
    if (rest_.size() < count) return Fail(), std::vector<std::byte>{};
    const auto* data = reinterpret_cast<const std::byte*>(rest_.data());
    std::vector<std::byte> bytes(data, data + count);
    rest_.remove_prefix(count);
    return bytes;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view Fail() {
    failed_ = true;
    return {};
  }

  std::string_view rest_;
  bool failed_ = false;
};

std::string Serialize(const BisectState& state) {
  const DdminSearch::Progress& progress = state.progress;
  std::string text;
  text.reserve(state.originalBytes.size() * 2 + (state.differing.size() + progress.current.size()) * 24 + 512);
  text += kMagic;
  text += '\n';
  text += "file-size " + std::to_string(state.fileSize) + '\n';
  text += "source-checksum " + Hex(state.sourceChecksum) + '\n';
  text += "target-checksum " + Hex(state.originalTargetChecksum) + '\n';
  text += "steps " + std::to_string(progress.steps) + '\n';
  text += "chunk-size " + std::to_string(progress.chunkSize) + '\n';
  text += "cursor " + std::to_string(progress.cursor) + '\n';
  text += "removed-at " + std::to_string(progress.removedAt) + '\n';
  text += "stop-at " + std::to_string(progress.stopAt) + '\n';
  AppendRanges(text, "differing", state.differing);
  AppendRanges(text, "current", progress.current);
  text += "bytes " + std::to_string(state.originalBytes.size()) + '\n';
  text.append(reinterpret_cast<const char*>(state.originalBytes.data()), state.originalBytes.size());
  text.append(reinterpret_cast<const char*>(state.sourceBytes.data()), state.sourceBytes.size());
  text += '\n';
  text += "end " + Hex(ChecksumOf(text)) + '\n';
  return text;
}

}  // namespace

std::string DefaultStatePath(const std::string& targetPath) { return targetPath + ".vivedezov-bisect"; }

std::optional<std::string> SaveBisectState(const BisectState& state, const std::string& path) {
  const std::string text = Serialize(state);
  const std::string temporaryPath = path + ".tmp";
  {
    std::ofstream file(temporaryPath, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot create " + temporaryPath;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
      std::remove(temporaryPath.c_str());
      return "cannot write " + temporaryPath;
    }
  }
  if (!ReplaceDurably(temporaryPath, path)) {
    std::remove(temporaryPath.c_str());
    return "cannot put " + temporaryPath + " in place of " + path;
  }
  return std::nullopt;
}

LoadedState LoadBisectState(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {std::nullopt, "it cannot be read"};
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  if (file.bad()) return {std::nullopt, "it cannot be read"};

  // The last line seals everything before it.
  const std::string_view whole = text;
  const auto sealAt = whole.rfind("\nend ");
  if (!whole.starts_with(kMagic) || sealAt == std::string_view::npos) {
    return {std::nullopt, "it is not a search state file or it is cut short"};
  }
  const std::string_view body = whole.substr(0, sealAt + 1);
  StateReader seal(whole.substr(sealAt + 1));
  if (seal.Value<std::uint64_t>("end", 16) != ChecksumOf(body) || seal.failed() || !seal.AtEnd()) {
    return {std::nullopt, "it is damaged (its checksum does not match its contents)"};
  }

  StateReader reader(body);
  BisectState state;
  const bool magicOk = reader.Line() == kMagic;
  state.fileSize = reader.Value<std::int64_t>("file-size");
  state.sourceChecksum = reader.Value<std::uint64_t>("source-checksum", 16);
  state.originalTargetChecksum = reader.Value<std::uint64_t>("target-checksum", 16);
  DdminSearch::Progress& progress = state.progress;
  progress.steps = reader.Value<std::int64_t>("steps");
  progress.chunkSize = reader.Value<std::int64_t>("chunk-size");
  progress.cursor = reader.Value<std::int64_t>("cursor");
  progress.removedAt = reader.Value<std::int64_t>("removed-at");
  progress.stopAt = reader.Value<std::int64_t>("stop-at");
  state.differing = reader.Ranges("differing");
  progress.current = reader.Ranges("current");
  const auto byteCount = reader.Value<std::int64_t>("bytes");
  const bool countOk = !reader.failed() && byteCount == CountBytes(state.differing);
  if (countOk) {
    state.originalBytes = reader.Bytes(static_cast<std::size_t>(byteCount));
    state.sourceBytes = reader.Bytes(static_cast<std::size_t>(byteCount));
  }
  const bool endOk = reader.Line().empty() && reader.AtEnd();

  const bool consistent =
      magicOk && countOk && endOk && !reader.failed() && state.fileSize > 0 &&
      !state.differing.empty() && IsSortedAndDisjoint(state.differing) &&
      state.differing.back().last < state.fileSize && IsSubsetOf(progress.current, state.differing) &&
      DdminSearch::Resume(progress).has_value();
  if (!consistent) return {std::nullopt, "its contents do not make up a search state"};
  return {std::move(state), {}};
}

}  // namespace vivedezov
