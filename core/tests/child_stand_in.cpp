// The child of the ChildProcess tests: `echo` sends back every message it
// reads (4-byte length, then the body); `noisy-echo` prints to its standard
// output after taking the channel and then echoes; `exit N` ends
// with status N; `crash` writes through a null pointer; `hang` takes the
// channel and spins; `hold LOCK` takes the lock file LOCK and spins;
// `abandon LOCK` starts a child that holds LOCK and ends at once, without
// ending that child itself.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "platform/child_process.h"
#include "platform/exclusive_lock.h"

namespace {

int* volatile nowhere = nullptr;

int Echo(vivedezov::ParentChannel& channel) {
  while (true) {
    std::array<std::byte, 4> prefix;
    if (!channel.Read(prefix)) return 0;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::to_integer<std::uint32_t>(prefix[i]) << (8 * i);
    std::vector<std::byte> body(length);
    if (!channel.Read(body) || !channel.Write(prefix) || !channel.Write(body)) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode != "echo" && mode != "noisy-echo" && mode != "crash" && mode != "hang" && mode != "hold" &&
      mode != "abandon") {
    return 5;
  }
  vivedezov::EndQuietlyOnCrashAndWithParent();
  if ((mode == "hold" || mode == "abandon") && argc > 2) {
    using vivedezov::ExclusiveLock;
    ExclusiveLock::Outcome outcome;
    std::string holder;
    if (mode == "hold") {
      auto lock = ExclusiveLock::Take(argv[2], outcome, holder);
      if (!lock) return 4;
      volatile unsigned spin = 0;
      while (true) spin = 1 + spin;
    }
    std::string why;
    auto child = vivedezov::ChildProcess::Start(argv[0], {"hold", argv[2]}, vivedezov::ChildProcess::ErrorOutput::Discard, why);
    if (!child) return 4;
    // Once the child holds the lock, end without the destructor that would end it.
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (!ExclusiveLock::Take(argv[2], outcome, holder) && outcome == ExclusiveLock::Outcome::Busy) std::_Exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 4;
  }
  if (mode == "crash") *nowhere = 1;
  std::string why;
  auto channel = vivedezov::ParentChannel::Take(why);
  if (!channel) return 3;
  if (mode == "noisy-echo") {
    std::printf("noise after\n");
    std::fflush(stdout);
  }
  if (mode == "hang") {
    volatile unsigned spin = 0;
    while (true) spin = 1 + spin;
  }
  return Echo(*channel);
}
