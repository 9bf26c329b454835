// The core host as Vivedezov uses it: for each of ROUNDS candidates, the time
// from the candidate written to disk to its picture after FRAMES frames being
// in hand (the file read through its container, its core bytes sent to the
// host, unserialized, run, the frame converted and sent back). Prints
// "MEDIAN_MS HOST_PEAK_KIB" (the host's peak resident memory, from /proc).
// bench/core_host.sh runs it beside minimal_core_host.
// Usage: core_host_bench CORE GAME STATE FRAMES ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core_client.h"

namespace {

// The peak resident memory of this process's child called `name`.
long ChildPeakKib(const std::string& name) {
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, found, ppid;
    long peak = -1;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) found = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) ppid = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("VmHWM:")) peak = std::atol(line.c_str() + 6);
    }
    if (ppid == parent && name.starts_with(found)) return peak;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: core_host_bench CORE GAME STATE FRAMES ROUNDS\n");
    return 64;
  }
  using namespace vivedezov::core;
  std::ifstream stateFile(argv[3], std::ios::binary);
  const std::string state((std::istreambuf_iterator<char>(stateFile)), {});
  const std::string candidate = (std::filesystem::temp_directory_path() / ("vivedezov-bench-" + std::to_string(getpid()) + ".state")).string();
  auto started = CoreClient::Start({argv[1], argv[2], ""});
  if (auto* failure = std::get_if<CoreFailure>(&started)) {
    std::fprintf(stderr, "%s\n", failure->reason.c_str());
    return 2;
  }
  CoreClient& client = *std::get<std::unique_ptr<CoreClient>>(started);
  RunRequest request;
  request.firstFrame = static_cast<std::uint32_t>(std::atoi(argv[4]));
  const int rounds = std::atoi(argv[5]);
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::ofstream(candidate, std::ios::binary | std::ios::trunc) << state;
    auto read = ReadCoreBytesOfFile(candidate);
    if (!std::holds_alternative<CoreBytes>(read)) return 2;
    request.state = std::move(std::get<CoreBytes>(read).bytes);
    auto ran = client.Run(request);
    if (!std::holds_alternative<RunReply>(ran) || std::get<RunReply>(ran).frames.at(0).picture.Empty()) {
      std::fprintf(stderr, "no picture: %s\n",
                   std::holds_alternative<CoreFailure>(ran) ? std::get<CoreFailure>(ran).reason.c_str() : "");
      return 2;
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::filesystem::remove(candidate);
  std::sort(times.begin(), times.end());
  std::printf("%.2f %ld\n", times[times.size() / 2], ChildPeakKib("vivedezov-core-host"));
  return 0;
}
