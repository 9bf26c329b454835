// Vivedezov's side of the core host: starts the host program, has it load
// the player's core and game once, and runs candidate states in it. Whatever
// the core does with a state (crash, hang, refuse it), the caller gets a
// reply or a reason within the time allowed; the host is ended when it
// misbehaves and started again for the next state. Nothing here writes to
// the player's files: the core saves into a private folder that is removed
// at the end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/core_state.h"
#include "core/protocol.h"

namespace vivedezov {
class ChildProcess;
}

namespace vivedezov::core {

struct CoreFailure {
  enum class Kind {
    NoHost,        // the host program is missing or of another version
    NotLoaded,     // the core or the game would not load (a library that is no core, the wrong game, ...)
    StateRefused,  // the core refused the state
    Crashed,       // the core ended the host
    Hung,          // the core ran past its time and was stopped
  };
  Kind kind = Kind::Crashed;
  std::string reason;  // a sentence's worth, without the state's name
};

struct CoreSetup {
  std::string corePath;
  std::string gamePath;
  std::string systemFolder;  // the player's RetroArch system folder; empty for none
};

struct ClientOptions {
  std::string hostProgram;  // empty: FindCoreHost()
  std::chrono::milliseconds loadTime{30'000};
  // A run may take runTime plus frameTime for each frame it runs.
  std::chrono::milliseconds runTime{10'000};
  std::chrono::milliseconds frameTime{100};
  bool showHostLog = false;  // the host's standard error (the core's log) goes to ours
};

// The host program: $VIVEDEZOV_CORE_HOST when set, otherwise
// vivedezov-core-host beside the running program, or in
// ../libexec/vivedezov/ from it (the Linux install). Empty when none is found.
[[nodiscard]] std::string FindCoreHost();

class CoreClient {
 public:
  // Starts the host and loads the core and the game.
  [[nodiscard]] static std::variant<std::unique_ptr<CoreClient>, CoreFailure> Start(const CoreSetup& setup,
                                                                                   const ClientOptions& options = {});
  ~CoreClient();
  CoreClient(const CoreClient&) = delete;
  CoreClient& operator=(const CoreClient&) = delete;

  // What the core said about itself when it was loaded.
  [[nodiscard]] const CoreInfo& info() const { return info_; }

  // Runs one state. After a crash or a hang the next call starts the host
  // again (and loads the core and game again) first.
  [[nodiscard]] std::variant<RunReply, CoreFailure> Run(const RunRequest& request);

  // A reason when `bytes` cannot be a state of this core with this game: more
  // bytes than the core saves (the state was made with another core or game).
  [[nodiscard]] std::optional<std::string> WhyNotThisCore(const CoreBytes& bytes) const;

  // The folder the core saves into, removed with the client.
  [[nodiscard]] const std::string& saveFolder() const { return saveFolder_; }

  // How many times the host was started, the first one included.
  [[nodiscard]] int hostStarts() const { return starts_; }

 private:
  CoreClient(CoreSetup setup, ClientOptions options);
  std::optional<CoreFailure> StartHost();
  std::optional<CoreFailure> Exchange(const std::vector<std::byte>& request, std::vector<std::byte>& reply,
                                      std::chrono::milliseconds time, const std::string& whatTakesLong);
  CoreFailure Ended(std::string whatFailed);
  void StopHost();

  CoreSetup setup_;
  ClientOptions options_;
  std::string saveFolder_;
  std::unique_ptr<ChildProcess> host_;
  CoreInfo info_;
  int starts_ = 0;
};

}  // namespace vivedezov::core
