#include "bisect_session.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <system_error>
#include <utility>

#include "bisect_files.h"
#include "file_scan.h"
#include "group_search.h"
#include "par_address.h"
#include "range_text.h"
#include "state_places.h"

namespace vivedezov {
namespace {


// A run of Unknown answers this long, or more than two thirds of this many
// recent ones, means the emulator cannot load the candidates at all.
constexpr std::size_t kUnknownRun = 8;
constexpr std::size_t kRecentWindow = 12;

std::string Plural(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Bytes(std::int64_t count) { return Plural(count, "byte", "bytes"); }

// The state of a replay: which question comes next, given the answers.
struct Replayed {
  BisectQuestion question = BisectQuestion::WithoutAny;
  bool valid = true;
};

Replayed ReplayAnswers(const std::vector<EffectAnswer>& answers, GroupSearch& search) {
  Replayed r;
  for (const EffectAnswer answer : answers) {
    switch (r.question) {
      case BisectQuestion::WithoutAny:
        // A failed check ends the search, so it is never stored.
        if (answer == EffectAnswer::Present) return {r.question, false};
        if (answer == EffectAnswer::Absent) r.question = BisectQuestion::WithAll;
        break;
      case BisectQuestion::WithAll:
        if (answer == EffectAnswer::Absent) return {r.question, false};
        if (answer == EffectAnswer::Present) r.question = BisectQuestion::Search;
        break;
      case BisectQuestion::Search:
        if (search.Done()) return {r.question, false};
        search.Record(answer);
        break;
      case BisectQuestion::None:
        return {r.question, false};
    }
    if (r.question == BisectQuestion::Search && search.Done()) r.question = BisectQuestion::None;
  }
  if (r.question == BisectQuestion::Search && search.Done()) r.question = BisectQuestion::None;
  return r;
}

// What TARGET holds at the differing positions after WriteCandidate.
std::uint64_t ChecksumOfCandidate(const BisectState& state, const ByteRanges& candidate) {
  Checksum checksum;
  (void)ForEachCandidatePiece(state, candidate, [&](std::int64_t, std::span<const std::byte> bytes) {
    checksum.Add(bytes);
    return true;
  });
  return checksum.value();
}

// What TARGET holds at the differing positions now.
std::optional<std::uint64_t> ChecksumOfTarget(RandomAccessFile& file, const ByteRanges& differing) {
  Checksum checksum;
  std::vector<std::byte> buffer;
  for (const ByteRange& range : differing) {
    for (std::int64_t offset = range.first; offset <= range.last;) {
      const std::int64_t length = std::min<std::int64_t>(range.last - offset + 1, 1 << 16);
      buffer.resize(static_cast<std::size_t>(length));
      if (!file.ReadAt(offset, buffer)) return std::nullopt;
      checksum.Add(buffer);
      offset += length;
    }
  }
  return checksum.value();
}

std::string KindOfPathText(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "a folder";
    case std::filesystem::file_type::fifo:
      return "a FIFO";
    case std::filesystem::file_type::socket:
      return "a socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
      return "a device";
    default:
      return "not a regular file";
  }
}

// A state path must be a regular file or not exist: anything else is refused
// before it is opened (opening a FIFO would block).
std::optional<Problem> CheckStatePath(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(PathFromUtf8(path), error);
  if (status.type() == std::filesystem::file_type::not_found ||
      status.type() == std::filesystem::file_type::regular) {
    return std::nullopt;
  }
  if (error) return Problem{ProblemKind::Failed, "the search state file " + path + " cannot be examined"};
  return Problem{ProblemKind::Refused, "the search state file " + path + " is " + KindOfPathText(status.type()) +
                                           "; it must be a regular file or not exist"};
}

bool StateExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(PathFromUtf8(path), error);
}

// Under the lock no one else writes the temporary file, and the rename is
// what commits a state: a temporary file left by a killed run is never the
// truth (at most one answer newer than the state, which is then asked
// again), so it goes.
void RemoveLeftoverTemporary(const std::string& statePath) {
  std::error_code ignored;
  std::filesystem::remove(PathFromUtf8(statePath + ".tmp"), ignored);
}

std::optional<Problem> LockStatePath(const std::string& statePath, std::unique_ptr<ExclusiveLock>& lock) {
  if (auto problem = CheckStatePath(statePath)) return problem;
  ExclusiveLock::Outcome outcome{};
  std::string holder;
  lock = ExclusiveLock::Take(statePath + ".lock", outcome, holder);
  if (outcome == ExclusiveLock::Outcome::Busy) {
    return Problem{ProblemKind::Refused,
                   "another search is running on the state file " + statePath +
                       (holder.empty() ? std::string() : " (process " + holder + ")") +
                       "; let it finish or stop it first"};
  }
  if (outcome == ExclusiveLock::Outcome::Failed) {
    return Problem{ProblemKind::Failed, "the search state cannot be stored (its lock file " + statePath +
                                            ".lock cannot be made: " + holder + "); nothing was changed"};
  }
  RemoveLeftoverTemporary(statePath);
  return std::nullopt;
}

}  // namespace

class BisectSession::Search : public GroupSearch {
 public:
  using GroupSearch::GroupSearch;
};

BisectSession::BisectSession(BisectPaths paths) : paths_(std::move(paths)) {}
BisectSession::~BisectSession() = default;

void BisectSession::Pause() {
  source_ = {};
  target_ = {};
  lock_.reset();
  started_ = false;
}

// Any problem ends this run: TARGET may not hold the candidate the session
// would ask about next, so the only way on is a new Open.
std::optional<Problem> BisectSession::PauseOn(std::optional<Problem> problem) {
  if (problem) Pause();
  return problem;
}

std::optional<Problem> BisectSession::Start(bool startOver, const ReadProgress& progress) {
  return PauseOn(Begin(startOver, progress));
}

std::optional<Problem> BisectSession::Answer(EffectAnswer answer) { return PauseOn(RecordAndWrite(answer)); }

std::optional<Problem> BisectSession::Finish(Ending ending) { return PauseOn(WriteEnding(ending)); }

std::optional<Problem> BisectSession::OpenTarget() {
  if (auto problem = OpenInput(paths_.target, "TARGET", RandomAccessFile::Mode::ReadWrite, target_)) return problem;
  const auto identity = IdentifyFile(paths_.target);
  if (!identity) return Problem{ProblemKind::Failed, target_.Name() + " cannot be examined"};
  identity_ = *identity;
  return std::nullopt;
}

namespace {

// Reads through `inner`, telling `progress` how far the reading has got; once
// progress asks to stop, every read fails.
class ReportingFile final : public RandomAccessFile {
 public:
  struct Tally {
    const ReadProgress& progress;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool stopped = false;
  };
  ReportingFile(RandomAccessFile& inner, Tally& tally) : inner_(inner), tally_(tally) {}
  std::optional<std::int64_t> Size() override { return inner_.Size(); }
  bool ReadAt(std::int64_t offset, std::span<std::byte> buffer) override {
    if (tally_.stopped || !inner_.ReadAt(offset, buffer)) return false;
    tally_.done = std::min(tally_.total, tally_.done + static_cast<std::int64_t>(buffer.size()));
    if (tally_.progress && !tally_.progress(tally_.done, tally_.total)) tally_.stopped = true;
    return true;
  }
  bool WriteAt(std::int64_t offset, std::span<const std::byte> data) override { return inner_.WriteAt(offset, data); }
  std::string LastError() const override { return tally_.stopped ? "the reading was stopped" : inner_.LastError(); }

 private:
  RandomAccessFile& inner_;
  Tally& tally_;
};

}  // namespace

std::optional<Problem> BisectSession::Open(const ReadProgress& progress) {
  if (auto problem = LockStatePath(paths_.state, lock_)) return problem;
  if (auto problem = OpenInput(paths_.source, "SOURCE", RandomAccessFile::Mode::Read, source_)) return problem;
  if (auto problem = OpenTarget()) return problem;
  // A new search reads both files twice (the comparison, then their bytes and
  // checksums); a stored one reads each once to recognise it.
  ReportingFile::Tally tally{progress, 0, (source_.size + target_.size) * (StateExists(paths_.state) ? 1 : 2)};
  ReportingFile reportingSource(*source_.file, tally), reportingTarget(*target_.file, tally);
  RandomAccessFile* const sourceFile = std::exchange(source_.file, &reportingSource);
  RandomAccessFile* const targetFile = std::exchange(target_.file, &reportingTarget);
  auto problem = ReadForOpen();
  source_.file = sourceFile;
  target_.file = targetFile;
  if (tally.stopped) return Problem{ProblemKind::Refused, "the reading of the files was stopped; nothing was changed"};
  if (problem) return problem;
  if (progress) progress(tally.total, tally.total);
  return std::nullopt;
}

std::optional<Problem> BisectSession::ReadForOpen() {
  preview_ = {};
  const auto cannotUse = [&](const std::string& why) {
    return Problem{ProblemKind::Refused, "the search state file " + paths_.state + " cannot be used: " + why};
  };
  if (StateExists(paths_.state)) {
    LoadedState loaded = LoadBisectState(paths_.state);
    if (!loaded.state) return cannotUse(loaded.problem);
    if (loaded.earlierFormat || loaded.state->searchVersion != kGroupSearchVersion) {
      return cannotUse(
          "it was made by an earlier version of the search, which cannot resume it; run the same command with "
          "--reset to put TARGET's original bytes back, then start again");
    }
    state_ = std::move(*loaded.state);
    if (auto problem = CheckTargetMatchesState(state_, target_)) {
      return cannotUse(problem->message + "; --reset says how to put TARGET's original bytes back");
    }
    if (auto problem = CheckSourceMatchesState(state_, source_)) {
      return cannotUse(problem->message + "; --reset puts TARGET's original bytes back");
    }
    if (auto problem = Replay()) return cannotUse(problem->message);
    preview_.stored = true;
    preview_.storedAnswers = AnsweredSteps();
  } else {
    if (auto problem = BeginBisect(source_, target_, state_)) return problem;
    state_.searchVersion = kGroupSearchVersion;
    search_ = std::make_unique<Search>(state_.differing);
    question_ = BisectQuestion::WithoutAny;
  }
  const auto held = ChecksumOfTarget(*target_.file, state_.differing);
  if (!held) return Problem{ProblemKind::Failed, target_.Name() + " cannot be read"};
  writtenChecksum_ = *held;
  map_ = MapOfState(*target_.file, target_.size, GuessSaveStateKind(paths_.target));

  preview_.fileSize = state_.fileSize;
  preview_.sourceContainer = ContainerName(source_.state->container());
  preview_.targetContainer = ContainerName(target_.state->container());
  preview_.differing = state_.differing;
  preview_.differingBytes = CountBytes(state_.differing);
  preview_.expectedSteps = ExpectedSteps();
  return std::nullopt;
}

std::optional<Problem> BisectSession::Replay() {
  search_ = std::make_unique<Search>(state_.differing);
  const Replayed replayed = ReplayAnswers(state_.answers, *search_);
  if (!replayed.valid) return Problem{ProblemKind::Refused, "its answers do not fit the search"};
  question_ = replayed.question;
  return std::nullopt;
}

std::optional<Problem> BisectSession::Begin(bool startOver, const ReadProgress& progress) {
  if (!lock_ || !search_) return Problem{ProblemKind::Refused, "the search is not open"};
  if (preview_.stored && startOver) {
    if (auto problem = CheckTargetUnchanged()) return problem;
    if (auto problem = WriteCandidate({})) return problem;
    if (auto problem = RemoveStateFile()) return problem;
    if (auto problem = BeginBisect(source_, target_, state_)) return problem;
    if (progress) progress(source_.size + target_.size, source_.size + target_.size);  // for a face's progress bar
    state_.searchVersion = kGroupSearchVersion;
    search_ = std::make_unique<Search>(state_.differing);
    question_ = BisectQuestion::WithoutAny;
    preview_.stored = false;
  }
  if (!preview_.stored) {
    // TARGET's original bytes are stored before anything is written to it.
    if (auto problem = Store("; nothing was changed")) return problem;
    preview_.stored = true;
  }
  started_ = true;
  if (Done()) return std::nullopt;
  if (auto problem = CheckTargetUnchanged()) return problem;
  return WriteCandidate(Candidate());
}

ByteRanges BisectSession::Candidate() const {
  switch (question_) {
    case BisectQuestion::WithoutAny:
      return {};
    case BisectQuestion::WithAll:
      return state_.differing;
    case BisectQuestion::Search:
      return search_->Candidate();
    case BisectQuestion::None:
      break;
  }
  return search_->Found();
}

ByteRanges BisectSession::Undecided() const {
  if (question_ == BisectQuestion::None) return {};
  if (question_ != BisectQuestion::Search) return state_.differing;
  return search_->Undecided();
}

std::int64_t BisectSession::ExpectedSteps() const {
  const std::int64_t checks = 2;
  return std::max(checks + (search_ ? search_->ExpectedTotalSteps() : 0), AnsweredSteps() + (Done() ? 0 : 1));
}

const ByteRanges& BisectSession::Found() const { return search_->Found(); }

std::optional<Problem> BisectSession::Store(const std::string& whenFailed) {
  if (auto problem = SaveBisectState(state_, paths_.state)) {
    return Problem{ProblemKind::Failed, "the search state cannot be stored (" + *problem + ")" + whenFailed};
  }
  return std::nullopt;
}

Problem BisectSession::Changed(const std::string& what) const {
  return {ProblemKind::Refused,
          target_.Name() + " changed since the last step: " + what +
              ". Nothing more was written to it. " + ResumeHint()};
}

std::optional<Problem> BisectSession::CheckTargetUnchanged() {
  // A packed TARGET's plain bytes live in memory: read the file on disk
  // afresh, so that what another program wrote into it is seen.
  if (target_.Packed()) {
    if (auto problem = OpenInput(paths_.target, "TARGET", RandomAccessFile::Mode::ReadWrite, target_)) {
      return Changed("it cannot be opened as the save-state it was (" + problem->message + ")");
    }
  }
  const auto now = IdentifyFile(paths_.target);
  if (!now) return Changed("it is no longer there (removed or renamed)");
  if (now->device != identity_.device || now->index != identity_.index) {
    return Changed("another file has taken its place (a program saved over it by replacing the file)");
  }
  if (now->size != identity_.size) {
    return Changed("its size went from " + std::to_string(identity_.size) + " to " + std::to_string(now->size) +
                   " bytes");
  }
  const auto held = ChecksumOfTarget(*target_.file, state_.differing);
  if (!held) return Problem{ProblemKind::Failed, target_.Name() + " cannot be read"};
  if (*held != writtenChecksum_) {
    return Changed("its bytes at the searched positions are not the ones the last step wrote (another program "
                   "wrote into it)");
  }
  return std::nullopt;
}

// The seam for writing TARGET: a plain file is written in place; a file that
// is replaced as a whole gets a new identity, so the identity is taken again
// after every write.
std::optional<Problem> BisectSession::WriteCandidate(const ByteRanges& candidate) {
  if (!vivedezov::WriteCandidate(*target_.file, state_, candidate)) {
    return Problem{ProblemKind::Failed, target_.Name() + " cannot be written. " + ResumeHint()};
  }
  if (auto problem = target_.Commit()) return Problem{ProblemKind::Failed, problem->message + ". " + ResumeHint()};
  const auto identity = IdentifyFile(paths_.target);
  if (!identity) return Problem{ProblemKind::Failed, target_.Name() + " cannot be examined"};
  identity_ = *identity;
  writtenChecksum_ = ChecksumOfCandidate(state_, candidate);
  return std::nullopt;
}

std::optional<Problem> BisectSession::RemoveStateFile() {
  std::error_code error;
  std::filesystem::remove(PathFromUtf8(paths_.state), error);
  RemoveLeftoverTemporary(paths_.state);
  if (!error) return std::nullopt;
  return Problem{ProblemKind::Failed, "the search is over, but its state file " + paths_.state +
                                          " cannot be removed: " + error.message()};
}

std::optional<Problem> BisectSession::EndAfterFailedCheck(const std::string& what) {
  if (auto problem = CheckTargetUnchanged()) return problem;
  if (auto problem = WriteCandidate({})) return problem;
  if (auto problem = RemoveStateFile()) return problem;
  Pause();
  question_ = BisectQuestion::None;
  return Problem{ProblemKind::Refused, what + " The search ends here; TARGET's original bytes are back."};
}

std::optional<Problem> BisectSession::StopOnUnknownRun() {
  std::size_t inARow = 0;
  for (auto it = recent_.rbegin(); it != recent_.rend() && *it == EffectAnswer::Unknown; ++it) ++inARow;
  const auto unknowns = static_cast<std::size_t>(std::count(recent_.begin(), recent_.end(), EffectAnswer::Unknown));
  if (inARow < kUnknownRun && unknowns * 3 <= kRecentWindow * 2) return std::nullopt;
  const std::string count = inARow >= kUnknownRun ? "the last " + std::to_string(inARow) + " answers were"
                                                  : std::to_string(unknowns) + " of the last " +
                                                        std::to_string(recent_.size()) + " answers were";
  return Problem{ProblemKind::Refused, count + " \"unknown\": the emulator seems unable to load the candidates. " +
                                           ResumeHint()};
}

std::optional<Problem> BisectSession::RecordAndWrite(EffectAnswer answer) {
  if (!started_ || Done()) return Problem{ProblemKind::Refused, "there is no question to answer"};
  const BisectQuestion asked = question_;
  if (asked == BisectQuestion::WithoutAny && answer == EffectAnswer::Present) {
    return EndAfterFailedCheck(
        "TARGET as it is already shows the effect (the first check said \"present\"): the test cannot tell the "
        "two states apart.");
  }
  if (asked == BisectQuestion::WithAll && answer == EffectAnswer::Absent) {
    return EndAfterFailedCheck("TARGET with all " + Bytes(CountBytes(state_.differing)) +
                               " where SOURCE differs still lacks the effect (the second check said \"absent\"): "
                               "the effect is not carried by these bytes.");
  }
  state_.answers.push_back(answer);
  if (asked == BisectQuestion::Search) search_->Record(answer);
  if (asked == BisectQuestion::WithoutAny && answer == EffectAnswer::Absent) question_ = BisectQuestion::WithAll;
  if (asked == BisectQuestion::WithAll && answer == EffectAnswer::Present) question_ = BisectQuestion::Search;
  if (question_ == BisectQuestion::Search && search_->Done()) question_ = BisectQuestion::None;
  recent_.push_back(answer);
  if (recent_.size() > kRecentWindow) recent_.pop_front();

  if (auto problem = Store("; the last answer is lost, and the same command asks it again")) {
    state_.answers.pop_back();
    (void)Replay();  // back to the question before the answer
    return problem;
  }
  if (auto problem = StopOnUnknownRun()) return problem;
  if (Done()) return std::nullopt;
  if (auto problem = CheckTargetUnchanged()) return problem;
  return WriteCandidate(Candidate());
}

std::optional<Problem> BisectSession::WriteEnding(Ending ending) {
  if (!Done() || !lock_) return Problem{ProblemKind::Refused, "the search is not finished"};
  if (auto problem = CheckTargetUnchanged()) return problem;
  if (auto problem = WriteCandidate(ending == Ending::KeepFound ? Found() : ByteRanges{})) return problem;
  if (auto problem = RemoveStateFile()) return problem;
  Pause();
  return std::nullopt;
}

std::string_view BisectSession::EndingText(Ending ending) {
  return ending == Ending::KeepFound ? "TARGET keeps SOURCE's bytes at these ranges; all its other bytes are its own."
                                     : "TARGET's original bytes are back.";
}

std::string BisectSession::ResumeHint() const {
  return "The search state is kept in " + paths_.state +
         "; run the same command to resume (or add --reset to put TARGET's original bytes back).";
}

std::string BisectSession::StepText() const {
  std::string text = "Step " + std::to_string(Step()) + " of about " + std::to_string(ExpectedSteps()) + ": ";
  switch (question_) {
    case BisectQuestion::WithoutAny:
      return text + "TARGET as it is (a check: the effect must be absent).";
    case BisectQuestion::WithAll:
      return text + "TARGET with all " + Bytes(CountBytes(state_.differing)) +
             " from SOURCE (a check: the effect must be present).";
    case BisectQuestion::Search:
      return text + std::to_string(CountBytes(Undecided())) + " candidate bytes remain; TARGET now holds " +
             std::to_string(CountBytes(Candidate())) + " of them from SOURCE.";
    case BisectQuestion::None:
      break;
  }
  return "The search is finished.";
}

std::string BisectSession::ResultText(bool useHex, bool startAtZero, std::optional<SaveStateKind> kind) const {
  const ByteRanges& found = Found();
  const std::int64_t count = CountBytes(found);
  std::string text = "Search finished after " + Plural(AnsweredSteps(), "step", "steps") + ". The effect needs " +
                     (count == 1 ? std::string("this 1 byte") : "these " + Bytes(count)) +
                     " (START END LENGTH):\n";
  for (const ByteRange& range : JoinTouching(found)) {
    for (const PlacedRange& piece : PlaceRange(range, Map(), useHex)) {
      text += "  ";
      AppendRangeText(text, piece.offsets, useHex, startAtZero);
      if (!piece.place.empty()) text += ' ' + piece.place;
      if (kind) text += ParAddressesText(piece.offsets, *kind);
      text += "\n";
    }
  }
  if (!kind && !map_) {
    text += "No PAR addresses: TARGET's name does not tell the kind of save-state; give --kind zsnes or "
            "--kind fusion.\n";
  }
  if (found == state_.differing && count > 1) text += "Every differing byte is needed: no smaller set kept the effect.\n";
  return text;
}

std::optional<Problem> BisectSession::Reset(const BisectPaths& paths, bool force, std::string& done) {
  std::unique_ptr<ExclusiveLock> lock;
  if (auto problem = LockStatePath(paths.state, lock)) return problem;
  if (!StateExists(paths.state)) {
    return Problem{ProblemKind::Refused, "there is no stored search in " + paths.state};
  }
  const LoadedState loaded = LoadBisectState(paths.state);
  if (!loaded.state) {
    return Problem{ProblemKind::Refused, "the search state file " + paths.state + " cannot be used: " + loaded.problem};
  }
  const BisectState& state = *loaded.state;
  InputFile target;
  if (auto problem = OpenInput(paths.target, "TARGET", RandomAccessFile::Mode::ReadWrite, target)) return problem;
  const std::string kept = "; TARGET's original bytes stay in " + paths.state;
  if (target.size != state.fileSize) {
    return Problem{ProblemKind::Refused, target.Name() + " has " + std::to_string(target.size) +
                                             " bytes, but the search began with " + std::to_string(state.fileSize) +
                                             ": it is not the same file, and nothing was written" + kept};
  }
  bool forced = false;
  if (CheckTargetMatchesState(state, target)) {
    if (!force) {
      return Problem{ProblemKind::Refused,
                     target.Name() + " has changed outside the " + Bytes(CountBytes(state.differing)) +
                         " the search writes since it began (a program saved over it?), so it is not quite the "
                         "file the search began with" + kept +
                         ". To write them back at their positions and keep every other byte as it is now, run the "
                         "same command with --force."};
    }
    forced = true;
  }
  if (!vivedezov::WriteCandidate(*target.file, state, {})) {
    return Problem{ProblemKind::Failed, target.Name() + " cannot be written" + kept};
  }
  if (auto problem = target.Commit()) return Problem{ProblemKind::Failed, problem->message + kept};
  std::error_code error;
  std::filesystem::remove(PathFromUtf8(paths.state), error);
  RemoveLeftoverTemporary(paths.state);
  if (error) {
    return Problem{ProblemKind::Failed, "TARGET's original bytes are back, but the state file " + paths.state +
                                            " cannot be removed: " + error.message()};
  }
  done = forced ? "TARGET's original bytes are back at the " + Bytes(CountBytes(state.differing)) +
                      " the search wrote; its other bytes stay as they are now. The search state " + paths.state +
                      " is removed."
                : "TARGET's original bytes are back; the search state " + paths.state + " is removed.";
  return std::nullopt;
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
