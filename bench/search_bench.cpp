// Benchmarks for vivedezov-cli bisect and diff, run by hand.
//
//   search_bench steps
//     Questions needed to isolate effects of 1, 2 and 4 bytes among 10,000
//     differing bytes: the bisect search against halving by hand with copy.
//   search_bench make-files DIR MIB sparse|dense
//     Writes DIR/a.bin (random) and DIR/b.bin (a.bin with some bytes changed)
//     for bench/diff_vs_cmp.sh.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "search/ddmin.h"

namespace {

using vivedezov::ByteRange;
using vivedezov::ByteRanges;
using vivedezov::EffectAnswer;

struct HandResult {
  std::int64_t steps = 0;
  std::int64_t bytesLeft = 0;
};

// What a user does with copy, as the Instructions describe it: copy one half
// of the range into the original target; if the effect shows, keep that half,
// else try the other half. When neither half shows it alone, the effect needs
// bytes on both sides, and the user narrows the lowest and the highest
// address the copy must span (two binary searches). Each copy is one question.
HandResult HalveByHand(std::int64_t n, const std::vector<std::int64_t>& needed) {
  HandResult result;
  const auto present = [&](std::int64_t first, std::int64_t last) {
    ++result.steps;
    return std::all_of(needed.begin(), needed.end(), [&](std::int64_t o) { return first <= o && o <= last; });
  };
  std::int64_t lo = 0, hi = n - 1;
  while (hi > lo) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (present(lo, mid)) {
      hi = mid;
    } else if (present(mid + 1, hi)) {
      lo = mid + 1;
    } else {
      break;
    }
  }
  if (hi > lo) {
    std::int64_t low = lo, high = hi;  // smallest end that still shows the effect
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (present(lo, mid)) high = mid; else low = mid + 1;
    }
    hi = low;
    low = lo;
    high = hi;  // largest start that still shows it
    while (low < high) {
      const std::int64_t mid = low + (high - low + 1) / 2;
      if (present(mid, hi)) low = mid; else high = mid - 1;
    }
    lo = low;
  }
  result.bytesLeft = hi - lo + 1;
  return result;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Steps() {
  constexpr std::int64_t n = 10'000;
  constexpr int trials = 101;
  std::cout << "Questions to isolate an effect among " << n << " differing bytes (median of " << trials
            << " random placements)\n"
            << "k  bisect-steps  bisect-bytes-left  hand-steps  hand-bytes-left  hand/bisect-steps  2*k*log2(n)\n";
  for (const int k : {1, 2, 4}) {
    std::vector<std::int64_t> ddminSteps, handSteps, handBytes;
    std::mt19937_64 random(static_cast<std::uint64_t>(k));
    for (int trial = 0; trial < trials; ++trial) {
      std::set<std::int64_t> picked;
      while (static_cast<int>(picked.size()) < k) picked.insert(static_cast<std::int64_t>(random() % n));
      const std::vector<std::int64_t> needed(picked.begin(), picked.end());
      std::int64_t steps = 0;
      const ByteRanges result = vivedezov::Minimize(
          {{0, n - 1}},
          [&](const ByteRanges& candidate) {
            const bool all = std::all_of(needed.begin(), needed.end(), [&](std::int64_t o) {
              return std::any_of(candidate.begin(), candidate.end(),
                                 [&](const ByteRange& r) { return r.first <= o && o <= r.last; });
            });
            return all ? EffectAnswer::Present : EffectAnswer::Absent;
          },
          &steps);
      if (vivedezov::CountBytes(result) != k) std::cerr << "bisect missed the needed bytes\n";
      ddminSteps.push_back(steps);
      const HandResult hand = HalveByHand(n, needed);
      handSteps.push_back(hand.steps);
      handBytes.push_back(hand.bytesLeft);
    }
    const double ratio = static_cast<double>(Median(handSteps)) / static_cast<double>(Median(ddminSteps));
    std::cout << k << "  " << Median(ddminSteps) << "  " << k << "  " << Median(handSteps) << "  "
              << Median(handBytes) << "  " << ratio << "  " << 2 * k * std::log2(static_cast<double>(n)) << "\n";
  }
  return 0;
}

int MakeFiles(const std::string& folder, std::int64_t mib, const std::string& pattern) {
  const std::int64_t size = mib << 20;
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> words(static_cast<std::size_t>(size / 8));
  for (auto& w : words) w = random();
  std::ofstream(folder + "/a.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
  auto* bytes = reinterpret_cast<unsigned char*>(words.data());
  if (pattern == "sparse") {
    for (int i = 0; i < 1000; ++i) bytes[random() % static_cast<std::uint64_t>(size)] ^= 0xFF;
  } else {  // dense: about 1% of the bytes, in clusters of 1 to 16
    for (std::int64_t i = 0; i < size / 850; ++i) {
      const auto at = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size - 16));
      const auto length = static_cast<std::int64_t>(1 + random() % 16);
      for (std::int64_t j = 0; j < length; ++j) bytes[at + j] ^= 0xFF;
    }
  }
  std::ofstream(folder + "/b.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "steps") return Steps();
  if (args.size() == 4 && args[0] == "make-files") return MakeFiles(args[1], std::stoll(args[2]), args[3]);
  std::cerr << "usage: search_bench steps | make-files DIR MIB sparse|dense\n";
  return 64;
}
