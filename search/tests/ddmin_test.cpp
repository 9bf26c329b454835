#include "search/ddmin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace vivedezov {
namespace {

bool Holds(const ByteRanges& ranges, std::int64_t offset) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const ByteRange& r) { return r.first <= offset && offset <= r.last; });
}

bool HoldsAll(const ByteRanges& ranges, const std::vector<std::int64_t>& offsets) {
  return std::all_of(offsets.begin(), offsets.end(), [&](std::int64_t o) { return Holds(ranges, o); });
}

// The effect is present exactly when every needed byte is in the candidate.
auto NeedsAll(std::vector<std::int64_t> needed) {
  return [needed](const ByteRanges& candidate) {
    return HoldsAll(candidate, needed) ? EffectAnswer::Present : EffectAnswer::Absent;
  };
}

ByteRanges SingleBytes(std::vector<std::int64_t> offsets) {
  std::sort(offsets.begin(), offsets.end());
  ByteRanges ranges;
  for (std::int64_t o : offsets) ranges.push_back({o, o});
  return ranges;
}

// About 2*k*log2(n) questions, plus one confirming pass over the k bytes.
std::int64_t StepBound(std::int64_t k, std::int64_t n) {
  return 2 * k * static_cast<std::int64_t>(std::ceil(std::log2(static_cast<double>(n)))) + 2 * k;
}

TEST(DdminTest, findsNeededBytesWithinTheStepBound) {
  for (const std::int64_t n : {std::int64_t{10'000}, std::int64_t{1} << 20}) {
    for (const std::int64_t k : {1, 2, 4, 8}) {
      for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " k=" << k << " seed=" << seed);
        std::mt19937_64 random(seed);
        std::set<std::int64_t> picked;
        while (static_cast<std::int64_t>(picked.size()) < k) {
          picked.insert(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n)));
        }
        const std::vector<std::int64_t> needed(picked.begin(), picked.end());
        std::int64_t steps = 0;
        const ByteRanges result = Minimize({{0, n - 1}}, NeedsAll(needed), &steps);
        EXPECT_EQ(result, SingleBytes(needed));
        EXPECT_LE(steps, StepBound(k, n));
      }
    }
  }
}

TEST(DdminTest, splitsDifferingRangesIntoBytesAcrossGaps) {
  // 100 ranges of 7 bytes with equal bytes between; two needed bytes far apart.
  ByteRanges differing;
  for (std::int64_t i = 0; i < 100; ++i) differing.push_back({i * 20 + 3, i * 20 + 9});
  const std::vector<std::int64_t> needed{5 * 20 + 3, 97 * 20 + 9};
  std::int64_t steps = 0;
  EXPECT_EQ(Minimize(differing, NeedsAll(needed), &steps), SingleBytes(needed));
  EXPECT_LE(steps, StepBound(2, 700));
}

TEST(DdminTest, unknownAnswerKeepsTheChunkWithoutLosingTheResult) {
  // The first three answers are unknown: those chunks stay in and are
  // tried again, cut finer, in the following passes.
  const std::vector<std::int64_t> needed{123, 4567};
  int answered = 0;
  const auto answer = [&](const ByteRanges& candidate) {
    return ++answered <= 3 ? EffectAnswer::Unknown : NeedsAll(needed)(candidate);
  };
  EXPECT_EQ(Minimize({{0, 9999}}, answer), SingleBytes(needed));

  // A byte whose removal is always unresolved stays in the result: ddmin
  // does not drop what it could not test.
  const std::int64_t undecided = 777;
  const auto stubborn = [&](const ByteRanges& candidate) {
    if (!Holds(candidate, undecided)) return EffectAnswer::Unknown;
    return NeedsAll(needed)(candidate);
  };
  EXPECT_EQ(Minimize({{0, 9999}}, stubborn), SingleBytes({123, 777, 4567}));
}

TEST(DdminTest, resultIsOneMinimalForAnEffectWithTwoCauses) {
  // Present with bytes 10 and 20 together, or with byte 30 alone.
  const auto answer = [](const ByteRanges& c) {
    return (Holds(c, 10) && Holds(c, 20)) || Holds(c, 30) ? EffectAnswer::Present : EffectAnswer::Absent;
  };
  const ByteRanges result = Minimize({{0, 63}}, answer);
  EXPECT_EQ(answer(result), EffectAnswer::Present);
  for (std::size_t i = 0; i < result.size(); ++i) {
    SCOPED_TRACE(result[i].first);
    ByteRanges without = result;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(answer(without), EffectAnswer::Absent);
  }
}

TEST(DdminTest, effectThatNeedsEverythingKeepsEverything) {
  std::int64_t steps = 0;
  const auto never = [](const ByteRanges&) { return EffectAnswer::Absent; };
  EXPECT_EQ(Minimize({{0, 7}, {10, 11}}, never, &steps), (ByteRanges{{0, 7}, {10, 11}}));
  EXPECT_GT(steps, 0);

  // One differing byte: nothing to ask.
  EXPECT_EQ(Minimize({{42, 42}}, never, &steps), (ByteRanges{{42, 42}}));
  EXPECT_EQ(steps, 0);
}

TEST(DdminTest, resumingFromStoredProgressAsksTheSameQuestions) {
  const auto answer = NeedsAll({300, 301, 9000});
  std::int64_t uninterruptedSteps = 0;
  const ByteRanges expected = Minimize({{0, 9999}}, answer, &uninterruptedSteps);

  DdminSearch search({{0, 9999}});
  for (int i = 0; i < 7; ++i) search.Record(answer(search.Candidate()));
  auto resumed = DdminSearch::Resume(search.progress());
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(resumed->progress(), search.progress());
  while (!resumed->Done()) resumed->Record(answer(resumed->Candidate()));
  EXPECT_EQ(resumed->Current(), expected);
  EXPECT_EQ(resumed->progress().steps, uninterruptedSteps);
}

TEST(DdminTest, resumeRejectsProgressNoSearchCanReach) {
  const DdminSearch::Progress good{{{0, 9}}, 4, 0, -1, -1, 0};
  EXPECT_TRUE(DdminSearch::Resume(good).has_value());
  struct Case {
    const char* name;
    DdminSearch::Progress progress;
  };
  const Case cases[] = {
      {"chunk size not a power of two", {{{0, 9}}, 3, 0, -1, -1, 0}},
      {"chunk size zero", {{{0, 9}}, 0, 0, -1, -1, 0}},
      {"overlapping ranges", {{{0, 9}, {5, 12}}, 4, 0, -1, -1, 0}},
      {"no bytes", {{}, 4, 0, -1, -1, 0}},
      {"negative cursor", {{{0, 9}}, 4, -4, -1, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DdminSearch::Resume(c.progress).has_value());
  }
}

}  // namespace
}  // namespace vivedezov
