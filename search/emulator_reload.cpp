#include "search/emulator_reload.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/environment.h"
#include "platform/udp_socket.h"
#include "platform/utf8_path.h"
#include "search/input_file.h"

namespace vivedezov {
namespace {

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0')) {
    text.remove_suffix(1);
  }
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

template <class Number>
bool ParseNumber(std::string_view text, Number& number, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

std::string FileName(const std::string& path) { return Utf8FromPath(PathFromUtf8(path).filename()); }

// Whether two folders are one, through any spelling or link.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  if (!error) return same;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

namespace retroarch {

std::optional<Status> ParseStatus(std::string_view reply) {
  reply = TrimEnd(reply);
  constexpr std::string_view prefix = "GET_STATUS ";
  if (!reply.starts_with(prefix)) return std::nullopt;
  reply.remove_prefix(prefix.size());
  Status status;
  const std::size_t space = reply.find(' ');
  const std::string_view state = reply.substr(0, space);
  if (state == "CONTENTLESS") return status;
  if (state == "PLAYING") {
    status.state = Status::State::Playing;
  } else if (state == "PAUSED") {
    status.state = Status::State::Paused;
  } else {
    return std::nullopt;
  }
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view rest = reply.substr(space + 1);
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  status.system = std::string(rest.substr(0, comma));
  rest.remove_prefix(comma + 1);
  // The game's name may hold commas itself; the checksum comes last.
  if (const std::size_t checksum = rest.rfind(",crc32="); checksum != std::string_view::npos) {
    rest = rest.substr(0, checksum);
  }
  status.content = std::string(rest);
  return status;
}

std::optional<std::string> ParseConfigValue(std::string_view reply, std::string_view name) {
  reply = TrimEnd(reply);
  const std::string prefix = "GET_CONFIG_PARAM " + std::string(name) + " ";
  if (!reply.starts_with(prefix)) return std::nullopt;
  reply.remove_prefix(prefix.size());
  if (reply.empty() || reply == "unsupported") return std::nullopt;
  return std::string(reply);
}

std::optional<std::vector<std::uint8_t>> ParseCoreRam(std::string_view reply, std::uint32_t address,
                                                      std::size_t count) {
  std::vector<std::string_view> words;
  reply = TrimEnd(reply);
  for (std::size_t at = 0; at < reply.size();) {
    const std::size_t end = std::min(reply.find(' ', at), reply.size());
    if (end > at) words.push_back(reply.substr(at, end - at));
    at = end + 1;
  }
  std::uint32_t echoed = 0;
  if (words.size() != count + 2 || words[0] != "READ_CORE_RAM" || !ParseNumber(words[1], echoed, 16) ||
      echoed != address) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 2; i < words.size(); ++i) {
    unsigned value = 0;
    if (words[i].size() != 2 || !ParseNumber(words[i], value, 16)) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::string ShowMessageCommand(std::string_view text) {
  // RetroArch shows a few lines at most; a longer text only hides the game.
  constexpr std::size_t kLongest = 200;
  std::string command = "SHOW_MSG ";
  for (const char c : text.substr(0, kLongest)) {
    const auto byte = static_cast<unsigned char>(c);
    command.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
  }
  return command;
}

bool ParseHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
  const std::size_t colon = text.rfind(':');
  std::string_view hostText = text.substr(0, colon);
  port = kDefaultPort;
  if (colon != std::string_view::npos) {
    unsigned value = 0;
    if (!ParseNumber(text.substr(colon + 1), value) || value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    if (hostText.empty()) hostText = "127.0.0.1";
  }
  if (hostText.empty() || hostText.find_first_of(" \t") != std::string_view::npos) return false;
  host = std::string(hostText);
  return true;
}

SlotCheck CheckSlotFile(const std::string& targetPath, const Status& status,
                        const std::optional<std::string>& stateFolder) {
  SlotCheck check;
  const std::string name = FileName(targetPath);
  const std::string stem = status.content + ".state";
  if (name.size() >= stem.size() && SameIgnoringCase(std::string_view(name).substr(0, stem.size()), stem)) {
    const std::string_view number = std::string_view(name).substr(stem.size());
    int slot = 0;
    if (number.empty()) {
      check.slot = 0;
    } else if (number.size() <= 3 && number[0] != '0' && ParseNumber(number, slot)) {
      check.slot = slot;
    }
  }
  if (!check.slot) {
    check.text = "RetroArch plays \"" + status.content + "\" and loads its slots from " + stem + " (slot 0), " +
                 stem + "1 and so on; " + name + " is none of them.";
    return check;
  }
  const std::string slotText = "slot " + std::to_string(*check.slot);
  if (!stateFolder) {
    check.text = name + " is RetroArch's " + slotText + " for \"" + status.content +
                 "\" by its name; RetroArch did not say where it keeps its states.";
    return check;
  }
  const std::filesystem::path folder = PathFromUtf8(targetPath).parent_path();
  const std::filesystem::path states = PathFromUtf8(*stateFolder);
  if (!SameFolder(folder, states) && !SameFolder(folder.parent_path(), states)) {
    check.text = name + " is RetroArch's " + slotText + " by its name, but RetroArch keeps its states in " +
                 *stateFolder + ", not in " + Utf8FromPath(folder) +
                 ": it loads this file only with Settings > Saving > Write Save States to Content Directory on.";
    return check;
  }
  check.fits = true;
  check.text = name + " is the file RetroArch loads for " + slotText + " of \"" + status.content +
               "\": keep " + slotText + " chosen in RetroArch (Quick Menu > State Slot).";
  return check;
}

}  // namespace retroarch

namespace fceux {

// Always a folder of the user's own: in a folder every user of the machine
// shares (/tmp), another user could put files or links in the place of these
// and have a write of the next file land in a file of theirs choosing.
std::string ExchangeFolder() {
  if (auto folder = EnvironmentVariable("VIVEDEZOV_FCEUX_DIR"); folder && !folder->empty()) return *folder;
  for (const char* name : {"XDG_RUNTIME_DIR", "LOCALAPPDATA"}) {
    if (auto base = EnvironmentVariable(name); base && !base->empty()) return *base + "/vivedezov-fceux";
  }
  if (auto home = EnvironmentVariable("HOME"); home && !home->empty()) return *home + "/.cache/vivedezov-fceux";
  return {};
}

std::string NextFileText(std::int64_t candidate, std::string_view statePath, std::string_view text) {
  std::string next = "vivedezov-fceux 1\ncandidate " + std::to_string(candidate) + "\nstate " +
                     std::string(statePath) + "\n";
  next += "text ";
  for (const char c : text) next.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return next + "\n";
}

std::optional<std::pair<std::int64_t, EffectAnswer>> ParseAnswer(std::string_view text) {
  text = TrimEnd(text);
  constexpr std::string_view prefix = "answer ";
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  const std::size_t space = text.find(' ');
  std::int64_t candidate = 0;
  if (space == std::string_view::npos || !ParseNumber(text.substr(0, space), candidate)) return std::nullopt;
  const std::string_view word = text.substr(space + 1);
  if (word == "yes") return std::pair{candidate, EffectAnswer::Present};
  if (word == "no") return std::pair{candidate, EffectAnswer::Absent};
  if (word == "unknown") return std::pair{candidate, EffectAnswer::Unknown};
  return std::nullopt;
}

std::optional<std::pair<std::int64_t, bool>> ParseLoaded(std::string_view text) {
  text = TrimEnd(text);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view word = text.substr(0, space);
  std::int64_t candidate = 0;
  if ((word != "loaded" && word != "missing") || !ParseNumber(text.substr(space + 1), candidate)) return std::nullopt;
  return std::pair{candidate, word == "loaded"};
}

}  // namespace fceux

std::string StepMessage(std::int64_t step, std::int64_t aboutSteps) {
  return "Step " + std::to_string(step) + " of about " + std::to_string(aboutSteps) +
         ": is the effect there? Answer in Vivedezov: Y, N or U";
}

namespace {

// Ends the line of a candidate the emulator did not take.
std::string Manual(const std::string& targetPath) { return " Load " + FileName(targetPath) + " by hand for this step."; }

// RetroArch 1.14 shows at most four notices at once, each for about 3.7 s,
// and queues the rest: a step message sent while four are on show would
// appear only after older ones, long after its candidate (every load adds its
// own "Loaded state from slot #0."). So a message that would have to wait is
// not sent; the load always is.
class RetroArchNotices {
 public:
  using Clock = std::chrono::steady_clock;

  [[nodiscard]] bool MessageShowsAtOnce() {
    const Clock::time_point now = Clock::now();
    Forget(now);
    return StartOfNext(now) <= now;
  }
  // After a load and, when `withMessage`, a step message before it.
  void Pushed(bool withMessage) {
    const Clock::time_point now = Clock::now();
    if (withMessage) Push(now);
    Push(now + kLoadDelay);  // RetroArch says "Loaded state" once the load is done
  }

 private:
  static constexpr std::size_t kOnShow = 4;
  static constexpr std::chrono::milliseconds kShown{3700};  // measured: gone between 3.6 and 3.75 s
  static constexpr std::chrono::milliseconds kLoadDelay{50};

  // A notice can show once the one four places before it has gone.
  [[nodiscard]] Clock::time_point StartOfNext(Clock::time_point pushed) const {
    if (ends_.size() < kOnShow) return pushed;
    return std::max(pushed, ends_[ends_.size() - kOnShow]);
  }
  void Push(Clock::time_point pushed) { ends_.push_back(StartOfNext(pushed) + kShown); }
  void Forget(Clock::time_point now) {
    while (!ends_.empty() && ends_.front() <= now) ends_.erase(ends_.begin());
  }

  std::vector<Clock::time_point> ends_;  // in the order shown, queued ones last
};

class RetroArchReload final : public EmulatorReload {
 public:
  RetroArchReload(UdpEndpoint endpoint, std::chrono::milliseconds wait) : endpoint_(endpoint), wait_(wait) {}

  [[nodiscard]] bool Open(std::string& error) {
    if (!socket_.Valid() || !socket_.Connect(endpoint_)) {
      error = "no socket for RetroArch: " + socket_.LastError();
      return false;
    }
    return true;
  }

  std::string Name() const override { return "RetroArch on " + EndpointText(endpoint_); }

  ReloadReport Check(const std::string& targetPath) override {
    const auto status = AskStatus();
    if (!status) return {false, NoAnswer("does not answer"), true};
    if (status->state == retroarch::Status::State::Contentless) {
      return {false, Name() + " runs no game: start the game in RetroArch."};
    }
    const auto folder = Ask("GET_CONFIG_PARAM savestate_directory");
    const auto check = retroarch::CheckSlotFile(
        targetPath, *status, folder ? retroarch::ParseConfigValue(*folder, "savestate_directory") : std::nullopt);
    ReloadReport report{check.fits, check.text};
    if (status->state == retroarch::Status::State::Paused) {
      report.loaded = false;
      report.line += " " + PausedText();
    }
    return report;
  }

  ReloadReport Announce(const std::string& targetPath, const std::string& message) override {
    // All three go at once: RetroArch handles them in the same frame, so the
    // status tells whether it was running (a paused RetroArch ignores the
    // load) without costing a frame.
    DropStaleReplies();
    const bool showMessage = notices_.MessageShowsAtOnce();
    if (!socket_.Send("LOAD_STATE") ||
        (showMessage && !socket_.Send(retroarch::ShowMessageCommand(message)))) {
      return {false, NoAnswer("cannot be reached (" + socket_.LastError() + ")") + Manual(targetPath), true};
    }
    notices_.Pushed(showMessage);
    const auto status = AskStatus();
    if (!status) return {false, NoAnswer("did not answer") + Manual(targetPath), true};
    switch (status->state) {
      case retroarch::Status::State::Playing:
        // LOAD_STATE loads the slot file of the game RetroArch plays, which
        // is TARGET only when TARGET is named as one of them.
        if (!retroarch::CheckSlotFile(targetPath, *status, std::nullopt).slot) {
          return {false, Name() + " loaded a slot file of \"" + status->content + "\", not " + FileName(targetPath) +
                             "." + Manual(targetPath)};
        }
        return {true, {}};
      case retroarch::Status::State::Paused:
        return {false, PausedText() + Manual(targetPath)};
      case retroarch::Status::State::Contentless:
        break;
    }
    return {false, Name() + " runs no game." + Manual(targetPath)};
  }

 private:
  std::string NoAnswer(const std::string& what) const {
    return Name() + " " + what +
           " (is it running, with Settings > Network > Network Commands on and this port?).";
  }
  static std::string PausedText() {
    return "RetroArch is paused, and a paused RetroArch loads nothing; it pauses whenever its window is not "
           "active, unless Settings > User Interface > Pause Content When Not Active is off.";
  }

  void DropStaleReplies() {
    while (socket_.Receive(std::chrono::milliseconds(0)).status == UdpSocket::Received::Status::Datagram) {
    }
  }

  // The reply to `command`: the first datagram that starts with the
  // command's first word, within the wait.
  std::optional<std::string> Ask(const std::string& command) {
    DropStaleReplies();
    if (!socket_.Send(command)) return std::nullopt;
    const std::string word = command.substr(0, command.find(' ')) + " ";
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) return std::nullopt;
      auto received = socket_.Receive(left);
      if (received.status != UdpSocket::Received::Status::Datagram) return std::nullopt;
      if (received.datagram.starts_with(word)) return std::move(received.datagram);
    }
  }

  std::optional<retroarch::Status> AskStatus() {
    const auto reply = Ask("GET_STATUS");
    return reply ? retroarch::ParseStatus(*reply) : std::nullopt;
  }

  UdpEndpoint endpoint_;
  std::chrono::milliseconds wait_;
  UdpSocket socket_;
  RetroArchNotices notices_;
};

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(256, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// The file's candidate number, if it holds one ("candidate N" in next.txt,
// "loaded N" or "answer N ..." in the others).
std::int64_t NumberIn(const std::filesystem::path& path) {
  const auto text = ReadSmallFile(path);
  if (!text) return 0;
  if (const auto loaded = fceux::ParseLoaded(*text)) return loaded->first;
  if (const auto answer = fceux::ParseAnswer(*text)) return answer->first;
  const std::size_t at = text->find("\ncandidate ");
  if (at == std::string::npos) return 0;
  std::int64_t number = 0;
  const std::size_t from = at + 11;
  const std::size_t end = text->find('\n', from);
  return ParseNumber(std::string_view(*text).substr(from, end - from), number) ? number : 0;
}

class FceuxReload final : public EmulatorReload {
 public:
  FceuxReload(const std::string& folder, std::chrono::milliseconds wait) : folder_(PathFromUtf8(folder)), wait_(wait) {
    // Numbers go on from the last ones in the folder, so that the script
    // (still running from an earlier search) takes the next candidate for a
    // new one, and an old answer never fits.
    for (const char* name : {"next.txt", "loaded.txt", "answer.txt"}) {
      candidate_ = std::max(candidate_, NumberIn(folder_ / name));
    }
  }

  std::string Name() const override { return "fceux"; }

  ReloadReport Check(const std::string& targetPath) override {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return {false, "The folder " + Utf8FromPath(folder_) + " that fceux's script reads cannot be made: " + error.message() + "."};
    const auto head = ReadSmallFile(PathFromUtf8(targetPath));
    if (!head || !head->starts_with("FCSX")) {
      return {false, FileName(targetPath) + " is no fceux save-state (it does not begin with FCSX), so fceux cannot load it."};
    }
    return {true, "fceux loads " + FileName(targetPath) + " at each step while " + std::string(fceux::kScriptName) +
                      " runs in it (File > Load Lua Script); its files are in " + Utf8FromPath(folder_) + "."};
  }

  ReloadReport Announce(const std::string& targetPath, const std::string& message) override {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const std::int64_t candidate = ++candidate_;
    announced_ = true;
    answered_ = false;
    // Written beside and renamed, so the script never reads half of it; the
    // old file goes first because a rename onto a file fails on Windows. The
    // script reads a missing file as "nothing new".
    const std::filesystem::path next = folder_ / "next.txt";
    const std::filesystem::path part = folder_ / "next.txt.part";
    {
      std::ofstream file(part, std::ios::binary | std::ios::trunc);
      file << fceux::NextFileText(candidate, targetPath, message);
      file.flush();
      if (!file) return {false, "fceux cannot be told: " + Utf8FromPath(part) + " cannot be written." + Manual(targetPath)};
    }
    // On Windows the script's read of the old file, once a frame, holds it
    // for a moment: a few tries get past it.
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::filesystem::remove(next, error);
      std::filesystem::rename(part, next, error);
      if (!error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (error) return {false, "fceux cannot be told: " + Utf8FromPath(next) + " cannot be written." + Manual(targetPath)};

    const auto deadline = std::chrono::steady_clock::now() + wait_;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto text = ReadSmallFile(folder_ / "loaded.txt")) {
        if (const auto loaded = fceux::ParseLoaded(*text); loaded && loaded->first == candidate) {
          if (loaded->second) return {true, {}};
          return {false, "fceux's script cannot load " + FileName(targetPath) + "." + Manual(targetPath)};
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {false, "fceux did not load the candidate: is " + std::string(fceux::kScriptName) +
                       " running in fceux (File > Load Lua Script), and the game not paused?" +
                       Manual(targetPath)};
  }

  std::optional<EffectAnswer> TakeAnswer() override {
    if (!announced_ || answered_) return std::nullopt;
    const auto text = ReadSmallFile(folder_ / "answer.txt");
    if (!text) return std::nullopt;
    const auto answer = fceux::ParseAnswer(*text);
    if (!answer || answer->first != candidate_) return std::nullopt;
    answered_ = true;
    return answer->second;
  }

 private:

  std::filesystem::path folder_;
  std::chrono::milliseconds wait_;
  std::int64_t candidate_ = 0;
  bool announced_ = false;  // answers count only for a candidate announced by this link
  bool answered_ = false;
};

}  // namespace

std::unique_ptr<EmulatorReload> ConnectRetroArch(const std::string& host, std::uint16_t port, std::string& error,
                                                 std::chrono::milliseconds wait) {
  const auto endpoint = ResolveUdpEndpoint(host, port, error);
  if (!endpoint) return nullptr;
  auto reload = std::make_unique<RetroArchReload>(*endpoint, wait);
  if (!reload->Open(error)) return nullptr;
  return reload;
}

std::unique_ptr<EmulatorReload> ConnectFceux(const std::string& folder, std::chrono::milliseconds wait) {
  return std::make_unique<FceuxReload>(folder, wait);
}

}  // namespace vivedezov
