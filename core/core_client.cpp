/*
 * Drives the core host as a child process. Start finds the host program, makes a private save
 * folder, then has StartHost launch the child, check its greeting and protocol version, and send
 * one load request. Every later message goes through Exchange, which writes a 4-byte length prefix
 * and the request, then reads a prefixed reply, all under one deadline. A timeout resets host_ and
 * reports Hung; a broken channel goes through Ended, which kills and waits for the child and
 * reports Crashed. host_ is the shared state: Run starts the host again when an earlier failure
 * left it empty, and the destructor stops the host before removing the save folder.
 */
#include "core/core_client.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/utf8_path.h"

namespace vivedezov::core {
namespace {

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
constexpr const char* kHostName = "vivedezov-core-host.exe";
#else
constexpr const char* kHostName = "vivedezov-core-host";
#endif

// An error counts as not a file, so an unreadable candidate is skipped rather than reported.
bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// A new, empty folder of this process's own in the system's temporary folder.
std::string MakePrivateFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device random;
  // create_directory returns false for a name that already exists, so a clash moves on to another
  // random name instead of reusing that folder; after 16 clashes, or without a temporary folder,
  // the empty result tells Start that no folder could be made.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder = base / ("vivedezov-core-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder, error)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
      return Utf8FromPath(folder);
    }
  }
  return {};
}

// Rounds to the nearest tenth of a second and drops a trailing ".0": 30000 ms gives (30000 + 50) /
// 100 = 300 tenths, printed "30 s"; 10250 ms gives 103 tenths, printed "10.3 s".
std::string Seconds(std::chrono::milliseconds time) {
  const long long tenths = (time.count() + 50) / 100;
  char text[32];
  if (tenths % 10 == 0) {
    std::snprintf(text, sizeof text, "%lld s", tenths / 10);
  } else {
    std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
  }
  return text;
}

}  // namespace

std::string FindCoreHost() {
  // A variable that is set but empty counts as unset, so the search beside the program goes on.
  if (auto chosen = EnvironmentVariable("VIVEDEZOV_CORE_HOST"); chosen && !chosen->empty()) return *chosen;
  const std::string self = RunningProgramPath();
  if (self.empty()) return {};
  const std::filesystem::path folder = PathFromUtf8(self).parent_path();
  // The folder of the running program is tried first, then libexec/vivedezov one level up; the
  // first regular file wins.
  for (const std::filesystem::path& candidate :
       {folder / kHostName, folder.parent_path() / "libexec" / "vivedezov" / kHostName}) {
    if (IsFile(candidate)) return Utf8FromPath(candidate);
  }
  return {};
}

CoreClient::CoreClient(CoreSetup setup, ClientOptions options)
    : setup_(std::move(setup)), options_(std::move(options)) {}

CoreClient::~CoreClient() {
  StopHost();
  if (!saveFolder_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(PathFromUtf8(saveFolder_), error);
  }
}

std::variant<std::unique_ptr<CoreClient>, CoreFailure> CoreClient::Start(const CoreSetup& setup,
                                                                        const ClientOptions& options) {
  // The constructor is private, so the client is built with new here.
  std::unique_ptr<CoreClient> client(new CoreClient(setup, options));
  // The options were copied into the client, so filling in hostProgram leaves the caller's options
  // as they were.
  if (client->options_.hostProgram.empty()) client->options_.hostProgram = FindCoreHost();
  if (client->options_.hostProgram.empty()) {
    return CoreFailure{CoreFailure::Kind::NoHost,
                       std::string("the core host program (") + kHostName + ") is not installed beside this program"};
  }
  // The folder must exist before StartHost, because the load request names it.
  client->saveFolder_ = MakePrivateFolder();
  if (client->saveFolder_.empty()) {
    return CoreFailure{CoreFailure::Kind::NoHost, "no private folder for the core's saves can be made"};
  }
  // On failure the client goes out of scope, and its destructor removes the folder just made.
  if (auto failure = client->StartHost()) return *failure;
  return client;
}

std::optional<CoreFailure> CoreClient::StartHost() {
  // Stopping first means a start from Run replaces the old process instead of adding one; starts_
  // counts every attempt, failed ones included.
  StopHost();
  ++starts_;
  std::string why;
  host_ = ChildProcess::Start(options_.hostProgram, {},
                              options_.showHostLog ? ChildProcess::ErrorOutput::Inherit
                                                   : ChildProcess::ErrorOutput::Discard,
                              why);
  if (!host_) {
    return CoreFailure{CoreFailure::Kind::NoHost,
                       "the core host program (" + options_.hostProgram + ") cannot be started: " + why};
  }
  // The host greets first, with the version of the messages it speaks.
  const auto deadline = Clock::now() + options_.loadTime;
  std::array<std::byte, 4> prefix;
  std::vector<std::byte> hello;
  std::uint32_t version = 0;
  std::optional<std::uint32_t> length;
  // The chain stops at the first failure. The length must decode and be at most 64, so a program
  // that is not a host cannot make us allocate a large buffer; the comma expression resizes hello
  // only after that check, before its body is read.
  if (host_->Read(prefix, deadline) != ChildProcess::Transfer::Done || !(length = ReadLengthPrefix(prefix)) ||
      *length > 64 || (hello.resize(*length), host_->Read(hello, deadline) != ChildProcess::Transfer::Done) ||
      !DecodeHello(hello, version)) {
    StopHost();
    return CoreFailure{CoreFailure::Kind::NoHost,
                       "the core host program (" + options_.hostProgram + ") did not start as one"};
  }
  if (version != kProtocolVersion) {
    StopHost();
    return CoreFailure{CoreFailure::Kind::NoHost, "the core host program (" + options_.hostProgram +
                                                      ") belongs to another version of Vivedezov"};
  }

  std::vector<std::byte> reply;
  // A Crashed result during the load becomes NotLoaded, since a host that dies here means the core
  // or game would not load; Hung stays Hung.
  if (auto failure = Exchange(Encode(LoadRequest{setup_.corePath, setup_.gamePath, setup_.systemFolder, saveFolder_}),
                              reply, options_.loadTime, "load the game")) {
    failure->reason = "while loading the core: " + failure->reason;
    if (failure->kind == CoreFailure::Kind::Crashed) failure->kind = CoreFailure::Kind::NotLoaded;
    return failure;
  }
  std::string refusal;
  // A refusal is checked before decoding the info, because it is a different message from the load
  // reply.
  if (DecodeRefusal(reply, refusal)) {
    StopHost();
    return CoreFailure{CoreFailure::Kind::NotLoaded, refusal};
  }
  if (!Decode(reply, info_)) {
    StopHost();
    return CoreFailure{CoreFailure::Kind::NoHost, "the core host answered with a damaged message"};
  }
  return std::nullopt;
}

void CoreClient::StopHost() {
  if (!host_) return;
  // A polite end first; a host that does not end at once is ended.
  const auto quit = EncodeQuit();
  const auto prefix = LengthPrefix(quit.size());
  // Both writes and the wait share one half-second deadline, so a host that cannot read or will
  // not end holds up StopHost only that long before reset.
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  if (host_->Write(prefix, deadline) == ChildProcess::Transfer::Done &&
      host_->Write(quit, deadline) == ChildProcess::Transfer::Done) {
    (void)host_->Wait(deadline);
  }
  host_.reset();  // kills and waits if still running
}

// Needs a live host_; it is always cleared before returning.
CoreFailure CoreClient::Ended(std::string whatFailed) {
  // The host has gone, or its channel broke: see how it ended.
  host_->Kill();
  const auto how = host_->Wait(Clock::now() + std::chrono::seconds(5));
  host_.reset();
  std::string reason = "the core crashed";
  // Wait gives nothing when the child was not reaped within 5 seconds, and then the reason has no
  // exit description, for example "the core crashed: it sent a message of a wrong length".
  if (how) reason += " (the core host ended with " + DescribeChildExit(*how) + ")";
  if (!whatFailed.empty()) reason += ": " + whatFailed;
  return CoreFailure{CoreFailure::Kind::Crashed, reason};
}

std::optional<CoreFailure> CoreClient::Exchange(const std::vector<std::byte>& request, std::vector<std::byte>& reply,
                                                std::chrono::milliseconds time, const std::string& whatTakesLong) {
  const auto deadline = Clock::now() + time;
  // Timeouts reset host_ directly; other results go through Ended, and only a Failed transfer
  // carries the channel's last error, read before Ended clears host_.
  auto failed = [&](ChildProcess::Transfer transfer) -> CoreFailure {
    if (transfer == ChildProcess::Transfer::TimedOut) {
      host_.reset();
      return CoreFailure{CoreFailure::Kind::Hung, "the core did not " + whatTakesLong + " within " + Seconds(time) +
                                                      " and was stopped"};
    }
    return Ended(transfer == ChildProcess::Transfer::Failed ? host_->LastError() : std::string());
  };
  const auto prefix = LengthPrefix(request.size());
  if (auto sent = host_->Write(prefix, deadline); sent != ChildProcess::Transfer::Done) return failed(sent);
  if (auto sent = host_->Write(request, deadline); sent != ChildProcess::Transfer::Done) return failed(sent);
  std::array<std::byte, 4> replyPrefix;
  if (auto got = host_->Read(replyPrefix, deadline); got != ChildProcess::Transfer::Done) return failed(got);
  const auto length = ReadLengthPrefix(replyPrefix);
  // A prefix that ReadLengthPrefix does not accept is treated like a broken host, which is killed.
  if (!length) return Ended("it sent a message of a wrong length");
  // The buffer takes exactly the announced length, so on success reply holds only that message.
  reply.resize(*length);
  if (auto got = host_->Read(reply, deadline); got != ChildProcess::Transfer::Done) return failed(got);
  return std::nullopt;
}

std::variant<RunReply, CoreFailure> CoreClient::Run(const RunRequest& request) {
  // host_ is empty after a crash, a hang or a damaged reply, so the next run reloads the core and
  // game first, and hostStarts grows by one.
  if (!host_) {
    if (auto failure = StartHost()) {
      failure->reason = "the core host could not be started again: " + failure->reason;
      return *failure;
    }
  }
  // The last frame number the run reaches: firstFrame 10 with frameCount 5 gives 14; frameCount 0
  // only takes the state and counts as 0 frames.
  const std::uint64_t frames =
      request.frameCount == 0 ? 0 : std::uint64_t{request.firstFrame} + request.frameCount - 1;
  // The frame count is capped at kMostFramesPerRun; with the default times, 14 frames allow 10000
  // + 100 × 14 = 11400 ms, shown as "11.4 s" in a hang message.
  const auto time = options_.runTime + options_.frameTime * static_cast<long long>(std::min<std::uint64_t>(frames, kMostFramesPerRun));
  std::vector<std::byte> reply;
  const std::string what = frames == 0 ? std::string("take the state") : "run " + std::to_string(frames) + " frames";
  if (auto failure = Exchange(Encode(request), reply, time, what)) return *failure;
  std::string refusal;
  // A refused state leaves the host running for the next run.
  if (DecodeRefusal(reply, refusal)) return CoreFailure{CoreFailure::Kind::StateRefused, refusal};
  RunReply ran;
  if (!Decode(reply, ran)) {
    // A damaged reply stops the host, so the next run starts it again.
    StopHost();
    return CoreFailure{CoreFailure::Kind::Crashed, "the core host answered with a damaged message"};
  }
  return ran;
}

// Only a state larger than serializeSize is refused; a smaller one passes, and a core with
// serializeSize 0 takes no state at all.
std::optional<std::string> CoreClient::WhyNotThisCore(const CoreBytes& bytes) const {
  if (info_.serializeSize == 0) return "the core '" + info_.name + "' saves no states";
  if (bytes.bytes.size() > info_.serializeSize) {
    return "the state holds " + std::to_string(bytes.bytes.size()) + " bytes of the core's, more than the " +
           std::to_string(info_.serializeSize) + " that " + info_.name +
           " saves with this game: it was made with another core or another game";
  }
  return std::nullopt;
}

}  // namespace vivedezov::core
