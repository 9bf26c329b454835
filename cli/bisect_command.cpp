// vivedezov-cli bisect: the halving method, automated. Each step writes a
// candidate (TARGET's original bytes plus some of SOURCE's differing bytes)
// into TARGET, and an answer (from the user or from --test) tells the
// delta-debugging search whether the effect came along. The search state,
// with TARGET's original bytes, is stored after every answer, so a run that
// stops for any reason can be resumed by the same command.
#include <array>
#include <filesystem>
#include <istream>
#include <iostream>
#include <string>
#include <system_error>

#include "cli.h"
#include "commands.h"
#include "numbering_options.h"
#include "search/bisect_files.h"
#include "search/bisect_state.h"
#include "search/ddmin.h"
#include "search/input_file.h"
#include "search/par_address.h"
#include "search/platform.h"
#include "search/range_text.h"
#include "search_support.h"

namespace vivedezov::cli {
namespace {

constexpr std::string_view kUsage =
    "Usage: vivedezov-cli bisect [--state FILE] [--test CMD] [--keep] [--kind zsnes|fusion]\n"
    "                            [--hex | --decimal] [--zero-based | --one-based] [--] SOURCE TARGET\n"
    "       vivedezov-cli bisect --reset [--state FILE] [--] [SOURCE] TARGET\n";

constexpr std::array<std::string_view, 3> kValueOptions{"--state", "--test", "--kind"};

void PrintBisectHelp(std::ostream& out) {
  out << kUsage
      << "\n"
         "Finds a smallest set of bytes that carries an effect from SOURCE (a save-state\n"
         "that shows it) into TARGET (one that lacks it). Each step writes a candidate into\n"
         "TARGET in place: TARGET's original bytes plus some of the bytes where SOURCE\n"
         "differs, nothing else changed, length unchanged. Then it asks\n"
         "  Load TARGET in the emulator. Effect present? [y]es/[n]o/[u]nknown/[q]uit\n"
         "with TARGET replaced by the file's name. Answer u when the emulator could not\n"
         "tell; that part is kept and tried again in smaller pieces.\n"
         "\n"
         "The search is delta debugging (ddmin) over the differing ranges, splitting them\n"
         "into single bytes as it narrows, so it also finds effects that need several\n"
         "distant bytes together. It needs about 2*k*log2(n) steps for k needed bytes\n"
         "among n differing ones. At the end it prints the ranges found (START END LENGTH,\n"
         "as 'diff' writes them) with their PAR addresses, puts TARGET's original bytes\n"
         "back (or, with --keep, leaves TARGET holding just the bytes found) and removes\n"
         "the state file.\n"
         "\n"
         "Before the first step, TARGET's original bytes and the search are stored in a\n"
         "state file (by default TARGET's name followed by .vivedezov-bisect), and again\n"
         "after every answer. After q, Ctrl+C or the end of the input, run the same\n"
         "command to resume.\n"
         "\n"
         "Options:\n"
         "  --state FILE   the state file to use instead of TARGET.vivedezov-bisect\n"
         "  --test CMD     answer each step by running CMD through the shell: exit status\n"
         "                 0 = effect present, 1 = absent, 125 = unknown; any other status\n"
         "                 stops the search (the state is kept)\n"
         "  --keep         at the end leave TARGET with SOURCE's bytes at the ranges found\n"
         "  --kind KIND    zsnes or fusion, for the PAR addresses; by default taken from\n"
         "                 the file name (*.ZS? is zsnes, *.GS? is fusion)\n"
         "  --reset        end a stored search without finishing it: put TARGET's\n"
         "                 original bytes back and remove the state file\n"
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

enum class Reply { Present, Absent, Unknown, Quit, EndOfInput, Interrupted, TestStopped };

struct Session {
  std::string sourcePath;
  std::string targetPath;
  std::string statePath;
  NumberingOptions numbering;
  std::optional<SaveStateKind> kind;
  std::optional<std::string> testCommand;
  bool keep = false;
};

Reply AskUser(std::istream& in, std::ostream& out, const std::string& targetPath) {
  while (true) {
    out << "Load " << targetPath << " in the emulator. Effect present? [y]es/[n]o/[u]nknown/[q]uit " << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      out << "\n";
      return InterruptWatch::Interrupted() ? Reply::Interrupted : Reply::EndOfInput;
    }
    std::string word;
    for (const char c : line) {
      if (c != ' ' && c != '\t' && c != '\r') word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    if (word == "y" || word == "yes") return Reply::Present;
    if (word == "n" || word == "no") return Reply::Absent;
    if (word == "u" || word == "unknown") return Reply::Unknown;
    if (word == "q" || word == "quit") return Reply::Quit;
    out << "Please answer y, n, u or q.\n";
  }
}

Reply RunTest(const std::string& command, std::ostream& out, std::ostream& err) {
  out << std::flush;  // the command writes to the same terminal
  const ShellOutcome outcome = RunThroughShell(command);
  if (outcome.exited && outcome.exitCode == 0) return Reply::Present;
  if (outcome.exited && outcome.exitCode == 1) return Reply::Absent;
  if (outcome.exited && outcome.exitCode == 125) return Reply::Unknown;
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

int Stopped(Reply reply, const Session& session, std::ostream& out, std::ostream& err) {
  const std::string resume = "The search state is kept in " + session.statePath +
                             "; run the same command to resume (or add --reset to put TARGET's original "
                             "bytes back).\n";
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

void PrintParAddresses(std::ostream& out, const ByteRange& range, SaveStateKind kind) {
  const auto spans = ParSpansOf(range, kind);
  if (spans.empty()) {
    out << "  (in no " << SaveStateKindName(kind) << " PAR block)";
    return;
  }
  out << "  PAR";
  for (const ParSpan& span : spans) {
    out << ' ' << WriteParAddress(span.firstPar);
    if (span.lastPar != span.firstPar) out << '-' << WriteParAddress(span.lastPar);
  }
}

void PrintResult(std::ostream& out, const Session& session, const BisectState& state, const ByteRanges& result) {
  const auto [useHex, startAtZero] = session.numbering;
  const ByteRanges joined = JoinTouching(result);
  out << "Search finished after " << state.progress.steps << " steps. The effect needs these " << CountBytes(result)
      << " bytes (START END LENGTH):\n";
  for (const ByteRange& range : joined) {
    std::string line = "  ";
    AppendRangeText(line, range, useHex, startAtZero);
    out << line;
    if (session.kind) PrintParAddresses(out, range, *session.kind);
    out << "\n";
  }
  if (!session.kind) {
    out << "No PAR addresses: TARGET's name does not tell the kind of save-state; give --kind zsnes or "
           "--kind fusion.\n";
  }
  if (result == state.differing && state.progress.steps > 0) {
    out << "No smaller set kept the effect: check that SOURCE shows it and TARGET does not.\n";
  }
}

std::optional<Problem> RemoveStateFile(const std::string& statePath) {
  std::error_code error;
  std::filesystem::remove(statePath, error);
  if (!error) return std::nullopt;
  return Problem{ProblemKind::Failed, "the search is done, but its state file " + statePath +
                                          " cannot be removed: " + error.message()};
}

int Finish(const Session& session, BisectState& state, RandomAccessFile& target, std::ostream& out,
           std::ostream& err) {
  const ByteRanges& result = state.progress.current;
  PrintResult(out, session, state, result);
  if (!WriteCandidate(target, state, session.keep ? std::span<const ByteRange>(result) : std::span<const ByteRange>())) {
    PrintProblem(err, "bisect", {ProblemKind::Failed, "TARGET '" + session.targetPath +
                                                          "' cannot be written; its original bytes are still in " +
                                                          session.statePath});
    return kExitFailed;
  }
  out << (session.keep ? "TARGET keeps SOURCE's bytes at these ranges; all its other bytes are its own.\n"
                       : "TARGET's original bytes are back.\n");
  if (const auto problem = RemoveStateFile(session.statePath)) {
    PrintProblem(err, "bisect", *problem);
    return kExitFailed;
  }
  return kExitOk;
}

Problem CannotUseState(const Session& session, const std::string& why) {
  return {ProblemKind::Refused, "the search state file " + session.statePath + " cannot be used: " + why};
}

// Loads a stored search and checks that it belongs to TARGET.
std::optional<Problem> LoadMatchingState(const Session& session, InputFile& target, BisectState& state) {
  LoadedState loaded = LoadBisectState(session.statePath);
  if (!loaded.state) return CannotUseState(session, loaded.problem);
  if (auto problem = CheckTargetMatchesState(*loaded.state, target)) {
    return CannotUseState(session, problem->message);
  }
  state = std::move(*loaded.state);
  return std::nullopt;
}

int Reset(const Session& session, std::ostream& out, std::ostream& err) {
  InputFile target;
  BisectState state;
  std::optional<Problem> problem = OpenInput(session.targetPath, "TARGET", RandomAccessFile::Mode::ReadWrite, target);
  if (!problem) problem = LoadMatchingState(session, target, state);
  if (!problem && !WriteCandidate(*target.file, state, {})) {
    problem = Problem{ProblemKind::Failed, target.Name() + " cannot be written; its original bytes are still in " +
                                               session.statePath};
  }
  if (!problem) problem = RemoveStateFile(session.statePath);
  if (problem) {
    PrintProblem(err, "bisect", *problem);
    return ExitStatusFor(*problem);
  }
  out << "TARGET's original bytes are back; the search state " << session.statePath << " is removed.\n";
  return kExitOk;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  const auto canonicalA = std::filesystem::weakly_canonical(a, errorA);
  const auto canonicalB = std::filesystem::weakly_canonical(b, errorB);
  if (errorA || errorB) return a == b;
  return canonicalA == canonicalB;
}

int Search(const Session& session, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto fail = [&](const Problem& problem) {
    PrintProblem(err, "bisect", problem);
    return ExitStatusFor(problem);
  };
  InputFile source, target;
  if (auto problem = OpenInput(session.sourcePath, "SOURCE", RandomAccessFile::Mode::Read, source)) {
    return fail(*problem);
  }
  if (auto problem = OpenInput(session.targetPath, "TARGET", RandomAccessFile::Mode::ReadWrite, target)) {
    return fail(*problem);
  }
  // From here on Ctrl+C only sets a flag; the loop stops at the next safe point.
  const InterruptWatch interruptWatch;

  BisectState state;
  std::error_code error;
  if (std::filesystem::exists(session.statePath, error)) {
    if (auto problem = LoadMatchingState(session, target, state)) return fail(*problem);
    if (auto problem = CheckSourceMatchesState(state, source)) {
      return fail(CannotUseState(session, problem->message + "; --reset puts TARGET's original bytes back"));
    }
    out << "Resuming the search stored in " << session.statePath << " after " << state.progress.steps
        << " answered steps.\n";
  } else {
    if (auto problem = BeginBisect(source, target, state)) return fail(*problem);
    if (auto problem = SaveBisectState(state, session.statePath)) {
      return fail({ProblemKind::Failed, "the search state cannot be stored (" + *problem + "); nothing was changed"});
    }
    out << "SOURCE and TARGET differ in " << CountBytes(state.differing) << " bytes (" << state.differing.size()
        << " ranges). TARGET's original bytes are kept in " << session.statePath << " until the search ends.\n";
  }

  auto search = DdminSearch::Resume(state.progress);  // LoadBisectState has checked it
  while (!search->Done()) {
    if (InterruptWatch::Interrupted()) return Stopped(Reply::Interrupted, session, out, err);
    const ByteRanges candidate = search->Candidate();
    if (!WriteCandidate(*target.file, state, candidate)) {
      return fail({ProblemKind::Failed, target.Name() + " cannot be written; its original bytes are kept in " +
                                            session.statePath + ", and the same command resumes the search"});
    }
    out << "Step " << state.progress.steps + 1 << ": " << search->CurrentBytes()
        << " candidate bytes remain; TARGET now holds " << CountBytes(candidate) << " of them from SOURCE.\n";
    const Reply reply = session.testCommand ? RunTest(*session.testCommand, out, err)
                                            : AskUser(in, out, session.targetPath);
    switch (reply) {
      case Reply::Present:
        search->Record(EffectAnswer::Present);
        break;
      case Reply::Absent:
        search->Record(EffectAnswer::Absent);
        break;
      case Reply::Unknown:
        search->Record(EffectAnswer::Unknown);
        break;
      default:
        return Stopped(reply, session, out, err);
    }
    if (session.testCommand) {
      out << "  The test says: effect "
          << (reply == Reply::Present ? "present" : reply == Reply::Absent ? "absent" : "unknown") << ".\n";
    }
    state.progress = search->progress();
    if (auto problem = SaveBisectState(state, session.statePath)) {
      return fail({ProblemKind::Failed, "the search state cannot be stored (" + *problem +
                                            "); the last answer is lost, and the same command asks it again"});
    }
  }
  return Finish(session, state, *target.file, out, err);
}

}  // namespace

int RunBisect(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  const ParsedArguments parsed = ParseArguments(args, kValueOptions);
  if (parsed.help) {
    PrintBisectHelp(out);
    return kExitOk;
  }
  const bool reset = std::find(parsed.otherOptions.begin(), parsed.otherOptions.end(), "--reset") !=
                     parsed.otherOptions.end();
  if (!CheckUsage(parsed, "bisect", kUsage, {"--keep", "--reset"}, reset ? 1 : 2, 2, err)) return kExitUsage;

  Session session;
  session.targetPath = parsed.positional.back();
  session.sourcePath = parsed.positional.size() == 2 ? parsed.positional[0] : std::string();
  const auto statePath = parsed.values.find("--state");
  session.statePath = statePath != parsed.values.end() ? statePath->second : DefaultStatePath(session.targetPath);
  if (const auto test = parsed.values.find("--test"); test != parsed.values.end()) session.testCommand = test->second;
  session.numbering = parsed.numbering;
  session.keep = std::find(parsed.otherOptions.begin(), parsed.otherOptions.end(), "--keep") !=
                 parsed.otherOptions.end();
  session.kind = KindOption(parsed);
  if (!session.kind) session.kind = GuessSaveStateKind(session.targetPath);
  if (!session.kind) session.kind = GuessSaveStateKind(session.sourcePath);

  // Storing the state over one of the two files would destroy it.
  if (IsSameFile(session.statePath, session.targetPath) ||
      (!session.sourcePath.empty() && IsSameFile(session.statePath, session.sourcePath))) {
    err << "vivedezov-cli bisect: the state file must be neither SOURCE nor TARGET\n" << kUsage;
    return kExitUsage;
  }
  return reset ? Reset(session, out, err) : Search(session, in, out, err);
}

int RunBisectCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return RunBisect(args, std::cin, out, err);
}

}  // namespace vivedezov::cli
