#include "search/bisect_state.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/durable_replace.h"
#include "search/file_scan.h"
#include "search/input_file.h"

namespace vivedezov {
namespace {

// Layout: text lines "key value", the answers as one line of letters, the
// two byte blocks raw after "bytes N", and a last line "end CHECKSUM" over
// everything before it.
constexpr std::string_view kMagic = "vivedezov-bisect-state 2";
// The earlier search stored its own progress (chunk size, cursor...).
constexpr std::string_view kEarlierMagic = "vivedezov-bisect-state 1";

constexpr char kAnswerLetters[] = {'p', 'a', 'u'};  // in EffectAnswer's order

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
    return Parse<Number>(line, base);
  }

  // A count of items that each take at least `minimumSize` characters of
  // what is left: anything larger is damage, whatever the number says.
  std::size_t Count(std::string_view key, std::size_t minimumSize) {
    const auto count = Value<std::int64_t>(key);
    if (failed_ || count < 0 || static_cast<std::uint64_t>(count) > rest_.size() / minimumSize) {
      return Fail(), 0;
    }
    return static_cast<std::size_t>(count);
  }

  // Sorted, disjoint ranges that lie inside a file of `fileSize` bytes.
  ByteRanges Ranges(std::string_view key, std::int64_t fileSize) {
    const std::size_t count = Count(key, 4);  // "0 0\n" at least
    ByteRanges ranges;
    ranges.reserve(count);
    for (std::size_t i = 0; i < count && !failed_; ++i) {
      const std::string_view line = Line();
      const auto space = line.find(' ');
      if (space == std::string_view::npos) return Fail(), ranges;
      const ByteRange range{Parse<std::int64_t>(line.substr(0, space)), Parse<std::int64_t>(line.substr(space + 1))};
      const std::int64_t earliest = ranges.empty() ? 0 : ranges.back().last + 1;
      if (failed_ || range.first < earliest || range.last < range.first || range.last >= fileSize) {
        return Fail(), ranges;
      }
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
  void MarkFailed() { failed_ = true; }

 private:
  template <typename Number>
  Number Parse(std::string_view text, int base = 10) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return Fail(), Number{};
    return value;
  }

  std::string_view Fail() {
    failed_ = true;
    return {};
  }

  std::string_view rest_;
  bool failed_ = false;
};

std::string Serialize(const BisectState& state) {
  std::string text;
  text.reserve(state.originalBytes.size() * 2 + state.differing.size() * 24 + state.answers.size() + 512);
  text += kMagic;
  text += '\n';
  text += "search-version " + std::to_string(state.searchVersion) + '\n';
  text += "file-size " + std::to_string(state.fileSize) + '\n';
  text += "source-checksum " + Hex(state.sourceChecksum) + '\n';
  text += "target-checksum " + Hex(state.originalTargetChecksum) + '\n';
  AppendRanges(text, "differing", state.differing);
  text += "answers " + std::to_string(state.answers.size()) + '\n';
  for (const EffectAnswer answer : state.answers) text += kAnswerLetters[static_cast<int>(answer)];
  text += '\n';
  text += "bytes " + std::to_string(state.originalBytes.size()) + '\n';
  text.append(reinterpret_cast<const char*>(state.originalBytes.data()), state.originalBytes.size());
  text.append(reinterpret_cast<const char*>(state.sourceBytes.data()), state.sourceBytes.size());
  text += '\n';
  text += "end " + Hex(ChecksumOf(text)) + '\n';
  return text;
}

// The answers line: one letter per answer.
std::vector<EffectAnswer> ReadAnswers(StateReader& reader) {
  const std::size_t count = reader.Count("answers", 1);
  const std::string_view line = reader.Line();
  std::vector<EffectAnswer> answers;
  std::vector<EffectAnswer> none;
  if (reader.failed() || line.size() != count) return reader.MarkFailed(), none;
  answers.reserve(count);
  for (const char letter : line) {
    const auto* found = std::find(std::begin(kAnswerLetters), std::end(kAnswerLetters), letter);
    if (found == std::end(kAnswerLetters)) return reader.MarkFailed(), none;
    answers.push_back(static_cast<EffectAnswer>(found - std::begin(kAnswerLetters)));
  }
  return answers;
}

}  // namespace

std::string DefaultStatePath(const std::string& targetPath) { return targetPath + ".vivedezov-bisect"; }

std::optional<std::string> SaveBisectState(const BisectState& state, const std::string& path) {
  std::string why;
  if (WriteFileDurably(path, Serialize(state), path + ".tmp", true, why) != DurableWrite::Written) return why;
  return std::nullopt;
}

LoadedState ParseBisectState(std::string_view whole) {
  // The last line seals everything before it.
  const auto sealAt = whole.rfind("\nend ");
  const bool earlier = whole.starts_with(kEarlierMagic);
  if (!(whole.starts_with(kMagic) || earlier) || sealAt == std::string_view::npos) {
    return {std::nullopt, "it is not a search state file or it is cut short"};
  }
  const std::string_view body = whole.substr(0, sealAt + 1);
  StateReader seal(whole.substr(sealAt + 1));
  if (seal.Value<std::uint64_t>("end", 16) != ChecksumOf(body) || seal.failed() || !seal.AtEnd()) {
    return {std::nullopt, "it is damaged (its checksum does not match its contents)"};
  }

  StateReader reader(body);
  BisectState state;
  const bool magicOk = reader.Line() == (earlier ? kEarlierMagic : kMagic);
  if (!earlier) state.searchVersion = reader.Value<int>("search-version");
  state.fileSize = reader.Value<std::int64_t>("file-size");
  state.sourceChecksum = reader.Value<std::uint64_t>("source-checksum", 16);
  state.originalTargetChecksum = reader.Value<std::uint64_t>("target-checksum", 16);
  if (earlier) {
    // The earlier search's own progress: only read past, it cannot resume.
    for (const std::string_view key : {"steps", "chunk-size", "cursor", "removed-at", "stop-at"}) {
      (void)reader.Value<std::int64_t>(key);
    }
  }
  state.differing = reader.Ranges("differing", state.fileSize);
  if (earlier) {
    const ByteRanges current = reader.Ranges("current", state.fileSize);
    if (!IsSubsetOf(current, state.differing)) reader.MarkFailed();
  } else {
    state.answers = ReadAnswers(reader);
  }
  const auto byteCount = reader.Value<std::int64_t>("bytes");
  // The ranges lie inside the file, so their count cannot overflow.
  const bool countOk = !reader.failed() && byteCount == CountBytes(state.differing);
  if (countOk) {
    state.originalBytes = reader.Bytes(static_cast<std::size_t>(byteCount));
    state.sourceBytes = reader.Bytes(static_cast<std::size_t>(byteCount));
  }
  const bool endOk = reader.Line().empty() && reader.AtEnd();

  const bool consistent = magicOk && countOk && endOk && !reader.failed() && state.fileSize > 0 &&
                          !state.differing.empty() && state.searchVersion >= 0;
  if (!consistent) return {std::nullopt, "its contents do not make up a search state"};
  return {std::move(state), {}, earlier};
}

LoadedState LoadBisectState(const std::string& path) {
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) return {std::nullopt, "it cannot be read"};
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  if (file.bad()) return {std::nullopt, "it cannot be read"};
  return ParseBisectState(text);
}

}  // namespace vivedezov
