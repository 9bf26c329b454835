#include "search/bisect_questions.h"

#include <algorithm>

#include "search/bisect_state.h"

namespace vivedezov {

BisectQuestion NextQuestion(BisectQuestion asked, EffectAnswer answer, GroupSearch& search) {
  BisectQuestion next = asked;
  switch (asked) {
    case BisectQuestion::WithoutAny:
      if (answer == EffectAnswer::Absent) next = BisectQuestion::WithAll;
      break;
    case BisectQuestion::WithAll:
      if (answer == EffectAnswer::Present) next = BisectQuestion::Search;
      break;
    case BisectQuestion::Search:
      search.Record(answer);
      break;
    case BisectQuestion::None:
      break;
  }
  if (next == BisectQuestion::Search && search.Done()) next = BisectQuestion::None;
  return next;
}

Replayed ReplayAnswers(std::span<const EffectAnswer> answers, GroupSearch& search) {
  Replayed r;
  for (const EffectAnswer answer : answers) {
    // A failed check ends the search, so it is never stored.
    const bool failedCheck = (r.question == BisectQuestion::WithoutAny && answer == EffectAnswer::Present) ||
                             (r.question == BisectQuestion::WithAll && answer == EffectAnswer::Absent);
    // NextQuestion ends a finished search, so None is the only question after the end.
    if (failedCheck || r.question == BisectQuestion::None) return {r.question, false};
    r.question = NextQuestion(r.question, answer, search);
  }
  return r;
}

void UnknownAnswers::Add(EffectAnswer answer) {
  recent_.push_back(answer);
  if (recent_.size() > kWindow) recent_.pop_front();
}

std::optional<std::string> UnknownAnswers::StopReason() const {
  std::size_t inARow = 0;
  for (auto it = recent_.rbegin(); it != recent_.rend() && *it == EffectAnswer::Unknown; ++it) ++inARow;
  const auto unknowns = static_cast<std::size_t>(std::count(recent_.begin(), recent_.end(), EffectAnswer::Unknown));
  if (inARow < kRun && unknowns * 3 <= kWindow * 2) return std::nullopt;
  return inARow >= kRun ? "the last " + std::to_string(inARow) + " answers were"
                        : std::to_string(unknowns) + " of the last " + std::to_string(recent_.size()) +
                              " answers were";
}

std::optional<std::string> CheckStoredSearch(std::string_view text) {
  LoadedState loaded = ParseBisectState(text);
  if (!loaded.state) return loaded.problem;
  if (loaded.earlierFormat || loaded.state->searchVersion != kGroupSearchVersion) return "another search's state";
  GroupSearch search(loaded.state->differing);
  if (!ReplayAnswers(loaded.state->answers, search).valid) return "its answers do not fit the search";
  return std::nullopt;
}

}  // namespace vivedezov
