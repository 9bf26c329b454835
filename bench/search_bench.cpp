// Benchmarks for vivedezov-cli bisect and diff, run by hand.
//
//   search_bench steps [PLACEMENTS]
//     Test runs needed to find the bytes an effect needs, for 1,000, 10,000
//     and 100,000 differing bytes and 1, 2 and 4 needed bytes, each over
//     PLACEMENTS (default 101) random placements of the needed bytes: the
//     group search against the delta-debugging search (ddmin) on the same
//     placements. Counts include the two checks the bisect command runs
//     before the search (the target as it is, and with every differing byte).
//     Then the same with 10% of answers Unknown, and effects that need one
//     whole differing range of 2 or 4 bytes.
//   search_bench replay
//     Time to resume a search by replaying its answers (about 300 over
//     100,000 ranges) against the time of the search itself.
//   search_bench make-files DIR MIB sparse|dense
//     Writes DIR/a.bin (random) and DIR/b.bin (a.bin with some bytes changed)
//     for bench/diff_vs_cmp.sh.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "search/ddmin.h"
#include "search/group_search.h"
#include "search/tests/stand_in_effect.h"

namespace {

using vivedezov::ByteRange;
using vivedezov::ByteRanges;
using vivedezov::EffectAnswer;
using vivedezov::stand_in::AsRanges;
using vivedezov::stand_in::NeedsAll;
using vivedezov::stand_in::Oracle;

constexpr std::int64_t kChecks = 2;  // run by bisect before either search

// `bytes` differing bytes as a diff shows them: ranges of `minLength` to
// `maxLength` bytes with 1 to 16 equal bytes between them.
ByteRanges Layout(std::int64_t bytes, std::int64_t minLength, std::int64_t maxLength, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  ByteRanges ranges;
  std::int64_t at = 0x100;
  while (bytes > 0) {
    const std::int64_t length =
        std::min<std::int64_t>(bytes, minLength + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(
                                                                              maxLength - minLength + 1)));
    ranges.push_back({at, at + length - 1});
    at += length + 1 + static_cast<std::int64_t>(random() % 16);
    bytes -= length;
  }
  return ranges;
}

// The offset of the differing byte numbered `number`, counted through the ranges.
std::int64_t ByteNumber(const ByteRanges& ranges, std::int64_t number) {
  for (const ByteRange& range : ranges) {
    if (number < range.Length()) return range.first + number;
    number -= range.Length();
  }
  return -1;
}

struct Run {
  std::int64_t runs = 0;
  bool exact = false;  // found exactly the needed bytes
};

Run GroupRun(const ByteRanges& differing, const Oracle& oracle, const ByteRanges& needed) {
  vivedezov::GroupSearch search(differing);
  while (!search.Done()) search.Record(oracle(search.Candidate()));
  return {search.Steps() + kChecks, search.Found() == needed};
}

Run DdminRun(const ByteRanges& differing, const Oracle& oracle, const ByteRanges& needed) {
  std::int64_t steps = 0;
  const ByteRanges found = vivedezov::Minimize(differing, oracle, &steps);
  return {steps + kChecks, vivedezov::JoinTouching(found) == needed};
}

struct Summary {
  std::int64_t median = 0;
  std::int64_t worst = 0;
  int exact = 0;
  int total = 0;
};

Summary Summarize(std::vector<Run> runs) {
  Summary s;
  s.total = static_cast<int>(runs.size());
  std::vector<std::int64_t> counts;
  for (const Run& run : runs) {
    counts.push_back(run.runs);
    s.exact += run.exact ? 1 : 0;
  }
  std::sort(counts.begin(), counts.end());
  s.median = counts[counts.size() / 2];
  s.worst = counts.back();
  return s;
}

std::int64_t Floor(std::int64_t n, std::int64_t k) {
  const double bits = (std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(k) + 1) -
                       std::lgamma(static_cast<double>(n - k) + 1)) /
                      std::log(2.0);
  return static_cast<std::int64_t>(std::ceil(bits - 1e-9));
}

std::string Ratio(double a, double b) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << a / b;
  return text.str();
}

std::string Found(const Summary& s) { return std::to_string(s.exact) + "/" + std::to_string(s.total); }

void Row(const std::string& layout, std::int64_t n, std::int64_t k, const Summary& group, const Summary& ddmin) {
  const std::int64_t floor = Floor(n, k);
  std::cout << std::left << std::setw(8) << layout << std::right << std::setw(7) << n << std::setw(3) << k
            << std::setw(7) << floor << std::setw(6) << floor + k + 2 << std::setw(7) << group.median
            << std::setw(7) << group.worst << std::setw(7) << Ratio(static_cast<double>(group.median), static_cast<double>(floor))
            << std::setw(9) << Found(group) << std::setw(7) << ddmin.median << std::setw(7) << ddmin.worst
            << std::setw(9) << Found(ddmin) << std::setw(13)
            << Ratio(static_cast<double>(ddmin.median), static_cast<double>(group.median)) << "\n";
}

void Header(const std::string& title) {
  std::cout << "\n" << title << "\n"
            << "layout        n  k  floor  goal  g-med g-worst g/floor g-found d-med d-worst d-found  ddmin/group\n";
}

// The answers of `oracle`, each replaced by Unknown with chance `share`.
Oracle Unreliable(Oracle oracle, double share, std::uint64_t seed) {
  auto random = std::make_shared<std::mt19937_64>(seed);
  return [oracle = std::move(oracle), share, random](const ByteRanges& candidate) {
    if (std::uniform_real_distribution<double>(0, 1)(*random) < share) return EffectAnswer::Unknown;
    return oracle(candidate);
  };
}

int Steps(int placements) {
  std::cout << "Test runs to find k needed bytes among n differing bytes, " << placements
            << " random placements each;\n"
            << "counts include the 2 checks. floor = ceil(log2 C(n,k)), goal = floor + k + 2,\n"
            << "g = group search, d = ddmin, found = placements where exactly the needed bytes were found.\n"
            << "Layouts: ranges = differing ranges of 1 to 4 bytes (uniform) with 1 to 16 equal bytes between;\n"
            << "bytes = single-byte ranges with 1 to 16 equal bytes between.\n";
  struct Layouts {
    const char* name;
    std::int64_t minLength, maxLength;
  };
  const Layouts layouts[] = {{"ranges", 1, 4}, {"bytes", 1, 1}};
  for (const double unknownShare : {0.0, 0.1}) {
    Header(unknownShare == 0 ? "Every answer known" : "10% of answers Unknown at random");
    for (const Layouts& layout : layouts) {
      for (const std::int64_t n : {std::int64_t{1'000}, std::int64_t{10'000}, std::int64_t{100'000}}) {
        const ByteRanges differing = Layout(n, layout.minLength, layout.maxLength, static_cast<std::uint64_t>(n));
        for (const std::int64_t k : {1, 2, 4}) {
          std::mt19937_64 random(static_cast<std::uint64_t>(n * 10 + k));
          std::vector<Run> group, ddmin;
          for (int p = 0; p < placements; ++p) {
            std::set<std::int64_t> picked;
            while (static_cast<std::int64_t>(picked.size()) < k) {
              picked.insert(ByteNumber(differing, static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n))));
            }
            const std::vector<std::int64_t> needed(picked.begin(), picked.end());
            const ByteRanges expected = AsRanges(needed);
            Oracle oracle = NeedsAll(needed);
            const auto seed = static_cast<std::uint64_t>(p) * 7919 + static_cast<std::uint64_t>(k);
            if (unknownShare > 0) oracle = Unreliable(oracle, unknownShare, seed);
            group.push_back(GroupRun(differing, oracle, expected));
            if (unknownShare > 0) oracle = Unreliable(NeedsAll(needed), unknownShare, seed);
            ddmin.push_back(DdminRun(differing, oracle, expected));
          }
          Row(layout.name, n, k, Summarize(group), Summarize(ddmin));
        }
      }
    }
  }

  const ByteRanges differing = Layout(5'000, 1, 4, 2'000);  // about 2,000 ranges
  Header("One whole differing range needed, among " + std::to_string(differing.size()) +
         " ranges of 1 to 4 bytes (floor and goal as if the bytes were placed at random)");
  for (const std::int64_t length : {2, 4}) {
    std::vector<ByteRange> wanted;
    for (const ByteRange& range : differing) {
      if (range.Length() == length) wanted.push_back(range);
    }
    std::mt19937_64 random(static_cast<std::uint64_t>(length));
    std::vector<Run> group, ddmin;
    for (int p = 0; p < placements; ++p) {
      const ByteRange range = wanted[random() % wanted.size()];
      std::vector<std::int64_t> needed;
      for (std::int64_t o = range.first; o <= range.last; ++o) needed.push_back(o);
      const ByteRanges expected{range};
      group.push_back(GroupRun(differing, NeedsAll(needed), expected));
      ddmin.push_back(DdminRun(differing, NeedsAll(needed), expected));
    }
    Row("whole", vivedezov::CountBytes(differing), length, Summarize(group), Summarize(ddmin));
  }
  return 0;
}

int Replay() {
  // The bisect command resumes by replaying the stored answers into a fresh
  // search: the time for that against the time of the search itself.
  const ByteRanges many = Layout(250'000, 1, 4, 9);  // about 100,000 ranges
  std::mt19937_64 random(5);
  std::vector<std::int64_t> needed;
  for (int i = 0; i < 16; ++i) needed.push_back(ByteNumber(many, static_cast<std::int64_t>(random() % 250'000)));
  const Oracle oracle = Unreliable(NeedsAll(needed), 0.1, 5);
  std::vector<EffectAnswer> answers;
  const auto searchStart = std::chrono::steady_clock::now();
  vivedezov::GroupSearch search(many);
  while (!search.Done()) {
    answers.push_back(oracle(search.Candidate()));
    search.Record(answers.back());
  }
  const auto replayStart = std::chrono::steady_clock::now();
  vivedezov::GroupSearch replayed(many);
  for (const EffectAnswer answer : answers) replayed.Record(answer);
  const auto replayEnd = std::chrono::steady_clock::now();
  const auto ms = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
  std::cout << "Replaying " << answers.size() << " answers over " << many.size()
            << " ranges (16 needed bytes, 10% unknown): " << ms(replayEnd - replayStart)
            << " ms; the search with its candidates: " << ms(replayStart - searchStart)
            << " ms; replay/search " << Ratio(ms(replayEnd - replayStart), ms(replayStart - searchStart)) << "\n";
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
  if (!args.empty() && args.size() <= 2 && args[0] == "steps") {
    return Steps(args.size() == 2 ? std::max(1, std::stoi(args[1])) : 101);
  }
  if (args.size() == 1 && args[0] == "replay") return Replay();
  if (args.size() == 4 && args[0] == "make-files") return MakeFiles(args[1], std::stoll(args[2]), args[3]);
  std::cerr << "usage: search_bench steps [PLACEMENTS] | replay | make-files DIR MIB sparse|dense\n";
  return 64;
}
