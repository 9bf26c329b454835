// Writes every address 0..2147483647 under both options and reads it back;
// prints the first value that does not come back and how long the check took.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "copy/address.h"

int main() {
  constexpr std::int64_t kCount = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::int64_t> firstFailure = kCount;
  const auto started = std::chrono::steady_clock::now();

  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const std::int64_t begin = kCount * t / threads;
      const std::int64_t end = kCount * (t + 1) / threads;
      for (std::int64_t v = begin; v < end; ++v) {
        const auto value = static_cast<std::int32_t>(v);
        for (const bool useHex : {false, true}) {
          if (vivedezov::ReadAddress(vivedezov::WriteAddress(value, useHex), useHex) != value) {
            std::int64_t seen = firstFailure.load();
            while (v < seen && !firstFailure.compare_exchange_weak(seen, v)) {
            }
            return;
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (firstFailure.load() != kCount) {
    std::printf("round trip FAILED at %lld\n", static_cast<long long>(firstFailure.load()));
    return 1;
  }
  std::printf("round trip ok: every value 0..2147483647, hex and decimal, %u threads, %.1f s\n", threads,
              took.count());
  return 0;
}
