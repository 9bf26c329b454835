// vivedezov-cli bisect: the face of the bisect engine (search/bisect_session.h)
// on a terminal. It parses the arguments, asks each question on the terminal
// or runs --test, and prints what the engine says; every check, write and
// stored state is the engine's.
#include <algorithm>
#include <array>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "cli.h"
#include "commands.h"
#include "numbering_options.h"
#include "search/bisect_session.h"
#include "search/emulator_reload.h"
#include "places/par_address.h"
#include "platform/process.h"
#include "search_support.h"

namespace vivedezov::cli {
namespace {

// Two forms. A search needs SOURCE and TARGET. --reset needs only TARGET, with SOURCE optional.
constexpr std::string_view kUsage =
    "Usage: vivedezov-cli bisect [--state FILE] [--test CMD [--timeout SECONDS]] [--keep]\n"
    "                            [--reload retroarch[=HOST:PORT] | --reload fceux]\n"
    "                            [--kind zsnes|fusion] [--hex | --decimal] [--zero-based | --one-based]\n"
    "                            [--] SOURCE TARGET\n"
    "       vivedezov-cli bisect --reset [--force] [--state FILE] [--] [SOURCE] TARGET\n";

// Options whose next argument is their value, so ParseArguments does not take that argument as a
// path.
constexpr std::array<std::string_view, 5> kValueOptions{"--state", "--test", "--kind", "--timeout", "--reload"};

void PrintBisectHelp(Output& out) {
  out << kUsage
      << "\n"
         "Finds a smallest set of bytes that carries an effect from SOURCE (a save-state\n"
         "that shows it) into TARGET (one that lacks it). Each step writes a candidate into\n"
         "TARGET in place: TARGET's original bytes plus some of the bytes where SOURCE\n"
         "differs, nothing else changed, length unchanged. Then it asks\n"
         "  Load TARGET in the emulator. Effect present? [y]es/[n]o/[u]nknown/[q]uit\n"
         "with TARGET replaced by the file's name. Answer u when the emulator could not\n"
         "tell; that part is kept and tried again in smaller pieces. A long run of u\n"
         "answers (8 in a row, or more than 8 of the last 12) stops the search; its\n"
         "state is kept.\n"
         "\n"
         "The first two steps are checks: TARGET as it is must lack the effect, and TARGET\n"
         "with every differing byte must show it; if either fails the search ends there\n"
         "with TARGET's original bytes back. At the end it prints the ranges found\n"
         "(START END LENGTH, as 'diff' writes them) with their PAR addresses, and the\n"
         "cheat codes that set them to SOURCE's values where they lie in the console's\n"
         "memory (see 'vivedezov-cli cheat'), puts TARGET's original bytes back (or, with\n"
         "--keep, leaves TARGET holding just the bytes found) and removes the state file.\n"
         "\n"
         "Before the first step, TARGET's original bytes and the search are stored in a\n"
         "state file (by default TARGET's name followed by .vivedezov-bisect), and again\n"
         "after every answer. After q, Ctrl+C or the end of the input, run the same\n"
         "command to resume. While a search runs, its state file is locked: a second\n"
         "run on it is refused. Before every write TARGET is checked to be the same file\n"
         "holding what the last step wrote; if another program changed or replaced it,\n"
         "the search stops with the state kept.\n"
         "\n"
         "Options:\n"
         "  --state FILE   the state file to use instead of TARGET.vivedezov-bisect\n"
         "  --test CMD     answer each step by running CMD through the shell, with the\n"
         "                 paths in VIVEDEZOV_SOURCE and VIVEDEZOV_TARGET: exit status\n"
         "                 0 = effect present, 1 = absent, 125 = unknown; any other status\n"
         "                 stops the search (the state is kept)\n"
         "  --timeout SECONDS  a test command still running after this long is ended\n"
         "                 (with everything it started) and the answer is unknown\n"
         "  --reload retroarch[=HOST:PORT]\n"
         "                 after each write RetroArch loads TARGET by itself and shows the\n"
         "                 step, over its network command port (127.0.0.1:55355 unless\n"
         "                 given; Settings > Network > Network Commands on); TARGET must\n"
         "                 be the slot file it loads (checked at the start)\n"
         "  --reload fceux after each write fceux loads TARGET by itself, through the\n"
         "                 script vivedezov-fceux.lua running in it (see fceux-script),\n"
         "                 which also takes the answer from the keys Y, N and U in fceux.\n"
         "                 When the emulator does not answer, one line says so and the\n"
         "                 step is answered as usual; r asks it to load TARGET again\n"
         "  --keep         at the end leave TARGET with SOURCE's bytes at the ranges found\n"
         "  --kind KIND    zsnes or fusion, for the PAR addresses; by default taken from\n"
         "                 the file name (*.ZS? is zsnes, *.GS? is fusion)\n"
         "  --reset        end a stored search without finishing it: put TARGET's\n"
         "                 original bytes back and remove the state file\n"
         "  --force        with --reset, when TARGET changed outside the searched bytes:\n"
         "                 write the original bytes back at their positions anyway and\n"
         "                 keep every other byte as it now is\n"
         "  --hex, --decimal, --zero-based, --one-based   how the results are written\n"
         "  --             end of options\n"
         "  -h, --help     show this help\n"
         "\n"
         "Exit status: 0 the search finished (or q stopped it, state kept), 1 refused or\n"
         "stopped without an answer (state kept), 2 a file could not be read or written,\n"
         "64 wrong usage.\n"
         "\n"
         "Example:\n"
         "  vivedezov-cli bisect after.zs1 before.zs1\n";
}

// A result of thousands of bytes is one the effect needs all of; its codes
// are for 'vivedezov-cli cheat', not for the terminal.
constexpr std::size_t kMostCodes = 64;

// Present, Absent and Unknown become answers to the engine. Every other reply ends the step
// without an answer. Reload is only produced where ReplyFor is told reloading is offered.
enum class Reply { Present, Absent, Unknown, Quit, EndOfInput, Interrupted, TestStopped, Reload };

// Everything RunBisect reads from the arguments. retroArchHost and retroArchPort are used only
// when reload is RetroArch.
struct Options {
  BisectPaths paths;
  NumberingOptions numbering;
  std::optional<SaveStateKind> kind;
  std::optional<std::string> testCommand;
  std::optional<double> timeoutSeconds;
  bool keep = false;
  ReloadWay reload = ReloadWay::ByHand;
  std::string retroArchHost;
  std::uint16_t retroArchPort = retroarch::kDefaultPort;
};

// The reply a typed line gives: a word or its first letter, in any case,
// blanks aside; "r" only where reloading is offered.
std::optional<Reply> ReplyFor(std::string_view line, bool reloadOffered) {
  // Drops spaces, tabs and carriage returns anywhere in the line and lowercases ASCII letters, so
  // " Y e s\r" becomes "yes".
  std::string word;
  for (const char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (word == "y" || word == "yes") return Reply::Present;
  if (word == "n" || word == "no") return Reply::Absent;
  if (word == "u" || word == "unknown") return Reply::Unknown;
  if (word == "q" || word == "quit") return Reply::Quit;
  if (reloadOffered && (word == "r" || word == "reload")) return Reply::Reload;
  return std::nullopt;
}

// Asks again until a line gives a reply. Reloading is not offered here, so "r" gets the reminder
// too. When no line can be read, the Ctrl+C flag decides between Interrupted and EndOfInput.
Reply AskUser(Input& in, Output& out, const std::string& targetPath) {
  while (true) {
    out << "Load " << targetPath << " in the emulator. Effect present? [y]es/[n]o/[u]nknown/[q]uit ";
    out.Flush();
    std::string line;
    if (!in.ReadLine(line)) {
      out << "\n";
      return InterruptWatch::Interrupted() ? Reply::Interrupted : Reply::EndOfInput;
    }
    if (const auto reply = ReplyFor(line, false)) return *reply;
    out << "Please answer y, n, u or q.\n";
  }
}

// --- The emulator in the loop (--reload) ---------------------------------

// The terminal's lines, read on a thread of their own, so that an answer
// given in the emulator (fceux's keys) can be taken while a line is awaited.
// One line is read at a time, when asked for; each keeps the time it was
// finished, so a line typed for a step that fceux answered meanwhile is not
// taken for the next step.
class TerminalLines {
 public:
  using Clock = std::chrono::steady_clock;
  // Nothing means the wait ran out with no line finished and no end of input.
  enum class Got { Line, End, Nothing };

  // The thread holds its own copy of the shared state, so that state outlives this object when the
  // thread is detached. The lock is released around ReadLine so Next can time out while a read is
  // blocked. At the end of input the thread returns for good.
  explicit TerminalLines(Input& in) : shared_(std::make_shared<Shared>()) {
    reader_ = std::thread([shared = shared_, &in] {
      std::unique_lock lock(shared->mutex);
      while (true) {
        shared->changed.wait(lock, [&] { return shared->wanted || shared->stop; });
        if (shared->stop) return;
        lock.unlock();
        std::string line;
        const bool got = in.ReadLine(line);
        lock.lock();
        shared->wanted = false;
        shared->ready = got;
        shared->ended = !got;
        shared->line = std::move(line);
        shared->finished = Clock::now();
        shared->changed.notify_all();
        if (!got) return;
      }
    });
  }

  // A reader still waiting for the terminal when the search ends is left to
  // the end of the program (the terminal's input lives as long).
  ~TerminalLines() {
    // If a read was requested and not finished, the thread is blocked in ReadLine and a join would
    // wait for the terminal, so it is detached. Otherwise it is waiting on the condition or has
    // returned, so stop lets it be joined at once.
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->changed.notify_all();
    const bool reading = shared_->wanted;
    lock.unlock();
    if (reading) {
      reader_.detach();
    } else {
      reader_.join();
    }
  }

  // The next line, waiting at most `wait`. A line finished before
  // `notBefore` is dropped (it was typed for an earlier question).
  Got Next(std::string& line, std::chrono::milliseconds wait, Clock::time_point notBefore) {
    // A read is requested only when no line is waiting, none is already requested and the input
    // has not ended. A request left open by a timed-out call is therefore not repeated.
    std::unique_lock lock(shared_->mutex);
    while (true) {
      if (!shared_->ready && !shared_->wanted && !shared_->ended) {
        shared_->wanted = true;
        shared_->changed.notify_all();
      }
      // A timeout leaves the request standing, so the line still being typed is kept for a later
      // call.
      if (!shared_->changed.wait_for(lock, wait, [&] { return shared_->ready || shared_->ended; })) return Got::Nothing;
      // Only a line finished at or after `notBefore` answers the current question.
      if (shared_->ready && shared_->finished >= notBefore) {
        shared_->ready = false;
        line = std::move(shared_->line);
        return Got::Line;
      }
      // The end is reported only once any waiting line has been handled. A stale line found
      // together with the end is dropped just below, and End follows.
      if (shared_->ended && !shared_->ready) return Got::End;
      shared_->ready = false;  // typed for an earlier question: read the next one
      if (shared_->ended) return Got::End;
    }
  }

 private:
  // wanted: Next has asked the thread for a line. ready: a line is waiting to be taken. ended: the
  // input is over. stop: the destructor asks the thread to quit. finished: when the last read
  // completed. All of these are guarded by mutex.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false, ready = false, ended = false, stop = false;
    std::string line;
    Clock::time_point finished;
  };
  std::shared_ptr<Shared> shared_;
  std::thread reader_;
};

// State kept across steps while an emulator reloads TARGET. It exists even without --reload, but
// then stays empty.
struct Loop {
  std::unique_ptr<EmulatorReload> emulator;
  std::unique_ptr<TerminalLines> lines;
  bool loaded = false;      // the emulator took the current candidate
  bool inputEnded = false;  // the terminal's input is over (fceux may still answer)
};

// Tells the emulator to load the candidate now in TARGET; one line when it
// does not take it.
void Announce(Loop& loop, const BisectSession& session, const Options& options, Output& out) {
  // Sends TARGET's path with the step message. `loaded` decides whether the next prompt says the
  // emulator has loaded TARGET or asks for it to be loaded by hand.
  const ReloadReport report =
      loop.emulator->Announce(options.paths.target, StepMessage(session.Step(), session.ExpectedSteps()));
  loop.loaded = report.loaded;
  if (!report.loaded) out << report.line << "\n";
}

Reply AskWithEmulator(Loop& loop, Input& in, Output& out, const Options& options) {
  // The reader thread starts with the first question and then serves every later one.
  if (!loop.lines) loop.lines = std::make_unique<TerminalLines>(in);
  while (true) {
    if (loop.loaded) {
      out << (options.reload == ReloadWay::Fceux ? "fceux" : "RetroArch") << " has loaded " << options.paths.target;
    } else {
      out << "Load " << options.paths.target << " in the emulator";
    }
    out << ". Effect present? [y]es/[n]o/[u]nknown/[r]eload/[q]uit ";
    if (options.reload == ReloadWay::Fceux) out << "(or Y, N, U in fceux) ";
    out.Flush();
    // Lines finished before this moment were typed for an earlier prompt and are skipped by Next.
    const auto asked = TerminalLines::Clock::now();
    std::string line;
    while (true) {
      // The emulator is checked before each 20 ms wait for a line, so an answer given in fceux
      // takes the step even while a line is being typed.
      if (const auto answer = loop.emulator->TakeAnswer()) {
        const char* word = *answer == EffectAnswer::Present ? "yes" : *answer == EffectAnswer::Absent ? "no" : "unknown";
        out << word << " (in fceux)\n";
        return *answer == EffectAnswer::Present ? Reply::Present
               : *answer == EffectAnswer::Absent ? Reply::Absent
                                                 : Reply::Unknown;
      }
      // Short waits let the emulator's answer and Ctrl+C be checked between them.
      const auto got = loop.lines->Next(line, std::chrono::milliseconds(20), asked);
      if (got == TerminalLines::Got::Line) break;
      if (InterruptWatch::Interrupted()) return Reply::Interrupted;
      if (got == TerminalLines::Got::End) {
        // fceux's keys can still answer; anything else cannot.
        if (options.reload != ReloadWay::Fceux) {
          out << "\n";
          return Reply::EndOfInput;
        }
        // The notice is printed once. The sleep keeps the loop from spinning, since Next returns
        // End at once from now on.
        if (!loop.inputEnded) out << "\nThe input has ended: the answers now come from the keys in fceux (Ctrl+C stops).\n";
        loop.inputEnded = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // Reloading is offered here, so "r" yields Reload.
    if (const auto reply = ReplyFor(line, true)) return *reply;
    out << "Please answer y, n, u, r or q.\n";
  }
}

// The emulator named by --reload; nullptr (and a line on `err`) when it
// cannot be reached at all.
std::unique_ptr<EmulatorReload> ConnectEmulator(const Options& options, Output& err) {
  // The fceux connection goes through its exchange folder. Only the RetroArch path writes a line
  // to `err` when no connection is made.
  if (options.reload == ReloadWay::Fceux) return ConnectFceux(fceux::ExchangeFolder());
  std::string error;
  auto emulator = ConnectRetroArch(options.retroArchHost, options.retroArchPort, error);
  if (!emulator) err << "vivedezov-cli bisect: RetroArch cannot be reached: " << error << "\n";
  return emulator;
}

// --- end of the emulator in the loop -----------------------------------

Reply RunTest(const Options& options, Output& out, Output& err) {
  // Flushing first keeps this program's pending output ahead of whatever the command prints.
  out.Flush();  // the command writes to the same terminal
  const ShellOutcome outcome =
      RunThroughShell(*options.testCommand,
                      {{"VIVEDEZOV_SOURCE", options.paths.source}, {"VIVEDEZOV_TARGET", options.paths.target}},
                      options.timeoutSeconds);
  // A timed-out command counts as Unknown, so that part is tried again in smaller pieces instead
  // of stopping the search.
  if (outcome.timedOut) {
    out << "  The test command ran longer than " << *options.timeoutSeconds << " seconds and was ended.\n";
    return Reply::Unknown;
  }
  if (outcome.exited && outcome.exitCode == 0) return Reply::Present;
  if (outcome.exited && outcome.exitCode == 1) return Reply::Absent;
  if (outcome.exited && outcome.exitCode == 125) return Reply::Unknown;
  // Any other outcome while the Ctrl+C flag is set is taken as the interrupt rather than reported
  // as a test failure.
  if (InterruptWatch::Interrupted()) return Reply::Interrupted;
  err << "vivedezov-cli bisect: the test command ";
  if (outcome.exited) {
    err << "exited with status " << outcome.exitCode;
  } else {
    err << "could not run or was ended by a signal";
  }
  err << " (0 = effect present, 1 = absent, 125 = unknown); stopping\n";
  return Reply::TestStopped;
}

// Every way of stopping prints how to resume. Only q exits with status 0; the others exit as
// refused. TestStopped has already printed its reason, so only the hint follows.
int Stopped(Reply reply, const BisectSession& session, Output& out, Output& err) {
  const std::string resume = session.ResumeHint() + "\n";
  switch (reply) {
    case Reply::Quit:
      out << "Stopped. " << resume;
      return kExitOk;
    case Reply::EndOfInput:
      err << "vivedezov-cli bisect: the input ended before an answer. " << resume;
      return kExitRefused;
    case Reply::Interrupted:
      err << "vivedezov-cli bisect: interrupted. " << resume;
      return kExitRefused;
    default:
      err << resume;
      return kExitRefused;
  }
}

// Prints the engine's problem and exits with the status the engine chose for it.
int Failed(const Problem& problem, Output& err) {
  PrintProblem(err, "bisect", problem);
  return ExitStatusFor(problem);
}

// Prints the engine's own text for what the reset did.
int Reset(const Options& options, bool force, Output& out, Output& err) {
  std::string done;
  if (auto problem = BisectSession::Reset(options.paths, force, done)) return Failed(*problem, err);
  out << done << "\n";
  return kExitOk;
}

// Order: Open reads or creates the stored search, the preview is printed, the emulator is
// connected, Start runs, and then each step is asked and answered.
int Search(const Options& options, Input& in, Output& out, Output& err) {
  // From here on Ctrl+C only sets a flag; the loop stops at the next safe point.
  const InterruptWatch interruptWatch;
  BisectSession session(options.paths);
  if (auto problem = session.Open()) return Failed(*problem, err);
  const BisectPreview& preview = session.Preview();
  // A stored search resumes after its answered steps. A new one first reports the size of the
  // difference and the estimate.
  if (preview.stored) {
    out << "Resuming the search stored in " << options.paths.state << " after " << preview.storedAnswers
        << (preview.storedAnswers == 1 ? " answered step.\n" : " answered steps.\n");
  } else {
    out << "SOURCE and TARGET differ in " << preview.differingBytes
        << (preview.differingBytes == 1 ? " byte (" : " bytes (") << preview.differing.size()
        << (preview.differing.size() == 1 ? " range)" : " ranges)") << "; " << session.EstimateText()
        << ". TARGET's original bytes are kept in " << options.paths.state << " until the search ends.\n";
  }
  Loop loop;
  if (options.reload != ReloadWay::ByHand) {
    loop.emulator = ConnectEmulator(options, err);
    if (!loop.emulator) return kExitRefused;
    // Without any reply the first candidate's line says so, once.
    if (const ReloadReport check = loop.emulator->Check(options.paths.target); !check.unanswered) {
      out << check.line << "\n";
    }
  }
  // The emulator is connected before Start, so an unreachable one ends the command before Start
  // runs.
  if (auto problem = session.Start()) return Failed(*problem, err);
  // Start may already end the search, for example when a check fails, so nothing is announced
  // then.
  if (loop.emulator && !session.Done()) Announce(loop, session, options, out);

  while (!session.Done()) {
    // The Ctrl+C flag is read once per step, the safe point where the stored state matches the
    // last answer.
    if (InterruptWatch::Interrupted()) return Stopped(Reply::Interrupted, session, out, err);
    out << session.StepText() << "\n";
    // --test wins over --reload, which wins over asking by hand.
    const Reply reply = options.testCommand ? RunTest(options, out, err)
                        : loop.emulator     ? AskWithEmulator(loop, in, out, options)
                                            : AskUser(in, out, options.paths.target);
    // Reload sends the same candidate again. The step is not answered and its question is asked
    // anew.
    if (reply == Reply::Reload) {
      Announce(loop, session, options, out);
      continue;
    }
    // Only the three real answers reach the engine. Any other reply stops the search with its
    // state kept.
    EffectAnswer answer{};
    switch (reply) {
      case Reply::Present:
        answer = EffectAnswer::Present;
        break;
      case Reply::Absent:
        answer = EffectAnswer::Absent;
        break;
      case Reply::Unknown:
        answer = EffectAnswer::Unknown;
        break;
      default:
        return Stopped(reply, session, out, err);
    }
    if (options.testCommand) {
      out << "  The test says: effect "
          << (reply == Reply::Present ? "present" : reply == Reply::Absent ? "absent" : "unknown") << ".\n";
    }
    // The engine records the answer. A problem it reports ends the command with that problem's
    // exit status.
    if (auto problem = session.Answer(answer)) return Failed(*problem, err);
    if (loop.emulator && !session.Done()) Announce(loop, session, options, out);
  }
  // The two numbering choices, in their declared order: hex, then zero-based.
  const auto [useHex, startAtZero] = options.numbering;
  out << session.ResultText(useHex, startAtZero, options.kind);
  // Codes are printed only when there are some. CodeLines is given kMostCodes as its limit.
  if (const auto codes = session.FoundCodes(options.kind); codes && !codes->codes.empty()) {
    out << "Codes that set them to SOURCE's values:\n" << CodeLines(*codes, kMostCodes, "  ");
  }
  // --keep leaves the found bytes in TARGET. Otherwise TARGET's original bytes are put back.
  const auto ending = options.keep ? BisectSession::Ending::KeepFound : BisectSession::Ending::PutBack;
  if (auto problem = session.Finish(ending)) return Failed(*problem, err);
  out << BisectSession::EndingText(ending) << "\n";
  return kExitOk;
}

// weakly_canonical also resolves paths whose last parts do not exist yet, as a new state file's
// does. If either resolution fails, the raw strings are compared instead.
bool IsSamePath(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  const auto canonicalA = std::filesystem::weakly_canonical(PathFromUtf8(a), errorA);
  const auto canonicalB = std::filesystem::weakly_canonical(PathFromUtf8(b), errorB);
  if (errorA || errorB) return a == b;
  return canonicalA == canonicalB;
}

// True when the flag appears anywhere among the options that take no value.
bool HasFlag(const ParsedArguments& parsed, std::string_view flag) {
  return std::find(parsed.otherOptions.begin(), parsed.otherOptions.end(), flag) != parsed.otherOptions.end();
}

}  // namespace

// Parses and validates every option before touching any file, then either resets or searches.
int RunBisect(std::span<const std::string> args, Input& in, Output& out, Output& err) {
  const ParsedArguments parsed = ParseArguments(args, kValueOptions);
  if (parsed.help) {
    PrintBisectHelp(out);
    return kExitOk;
  }
  const bool reset = HasFlag(parsed, "--reset");
  const bool force = HasFlag(parsed, "--force");
  // A reset takes one or two paths; a search takes exactly two. The three flags are the only other
  // options besides those that take a value.
  if (!CheckUsage(parsed, "bisect", kUsage, {"--keep", "--reset", "--force"}, reset ? 1 : 2, 2, err)) {
    return kExitUsage;
  }
  const auto usageError = [&](const std::string& what) {
    err << "vivedezov-cli bisect: " << what << "\n" << kUsage;
    return kExitUsage;
  };
  // Checked after CheckUsage, so a general usage error is reported first.
  if (force && !reset) return usageError("--force goes with --reset");

  Options options;
  // TARGET is always the last path, so with --reset and a single path SOURCE stays empty.
  options.paths.target = parsed.positional.back();
  options.paths.source = parsed.positional.size() == 2 ? parsed.positional[0] : std::string();
  const auto statePath = parsed.values.find("--state");
  options.paths.state = statePath != parsed.values.end() ? statePath->second : DefaultStatePath(options.paths.target);
  if (const auto test = parsed.values.find("--test"); test != parsed.values.end()) options.testCommand = test->second;
  if (const auto timeout = parsed.values.find("--timeout"); timeout != parsed.values.end()) {
    double seconds = 0;
    const std::string& text = timeout->second;
    // The whole text must be a number above 0 and at most 1e6: "2.5" passes, "2s" fails the end
    // check, "0" fails, and "nan" fails because !(NaN > 0) is true.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > 1e6) {
      return usageError("--timeout needs a number of seconds above 0");
    }
    // A valid number is still refused without --test.
    if (!options.testCommand) return usageError("--timeout goes with --test");
    options.timeoutSeconds = seconds;
  }
  options.numbering = parsed.numbering;
  options.keep = HasFlag(parsed, "--keep");
  if (const auto reload = parsed.values.find("--reload"); reload != parsed.values.end()) {
    const std::string& way = reload->second;
    if (way == "fceux") {
      options.reload = ReloadWay::Fceux;
    } else if (way == "retroarch" || way.starts_with("retroarch=")) {
      options.reload = ReloadWay::RetroArch;
      options.retroArchHost = "127.0.0.1";
      // substr(10) skips "retroarch=", which is 10 characters. Plain "retroarch" keeps the default
      // port.
      if (way != "retroarch" && !retroarch::ParseHostPort(std::string_view(way).substr(10), options.retroArchHost,
                                                          options.retroArchPort)) {
        return usageError("--reload retroarch=HOST:PORT needs a host and a port from 1 to 65535");
      }
    } else {
      return usageError("--reload must be retroarch, retroarch=HOST:PORT or fceux, not '" + way + "'");
    }
    // Checked after the value is parsed, so a malformed --reload reports that error first.
    if (reset) return usageError("--reload does not go with --reset");
  }
  // --kind first, then a guess from TARGET's name, then from SOURCE's. An empty SOURCE is still
  // passed to the guess.
  options.kind = KindOption(parsed);
  if (!options.kind) options.kind = GuessSaveStateKind(options.paths.target);
  if (!options.kind) options.kind = GuessSaveStateKind(options.paths.source);

  // Storing the state over one of the two files would destroy it.
  if (IsSamePath(options.paths.state, options.paths.target) ||
      (!options.paths.source.empty() && IsSamePath(options.paths.state, options.paths.source))) {
    return usageError("the state file must be neither SOURCE nor TARGET");
  }
  // All option checks pass before either path opens any file.
  return reset ? Reset(options, force, out, err) : Search(options, in, out, err);
}

int RunBisectCommand(std::span<const std::string> args, Output& out, Output& err) {
  // Lives to the end of the program: with --reload a thread may still be
  // waiting on it when the search is over.
  static FileInput terminal(stdin);
  return RunBisect(args, terminal, out, err);
}

}  // namespace vivedezov::cli
