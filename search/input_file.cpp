#include "search/input_file.h"

#include <filesystem>
#include <system_error>

namespace vivedezov {

std::string InputFile::Name() const { return std::string(role) + " '" + path + "'"; }

std::optional<Problem> OpenInput(const std::string& path, std::string_view role, RandomAccessFile::Mode mode,
                                 InputFile& opened) {
  opened = InputFile{path, role, nullptr, nullptr, 0};
  OpenedState state = OpenState(path, mode == RandomAccessFile::Mode::Read ? SaveState::Mode::Read
                                                                           : SaveState::Mode::ReadWrite);
  if (!state) {
    const std::string& reason = state.problem.reason;
    if (reason == "not found") return Problem{ProblemKind::Refused, opened.Name() + " does not exist"};
    if (state.problem.kind == StateProblemKind::Refused) {
      return Problem{ProblemKind::Refused, opened.Name() + " is not a regular file (" + reason + ")"};
    }
    if (state.problem.kind == StateProblemKind::Damaged) return Problem{ProblemKind::Refused, opened.Name() + ": " + reason};
    const std::string purpose = mode == RandomAccessFile::Mode::Read ? "reading" : "reading and writing";
    return Problem{ProblemKind::Failed, opened.Name() + " cannot be opened for " + purpose + ": " + reason};
  }
  opened.state = std::move(state.state);
  opened.file = &opened.state->plain();
  opened.size = opened.state->plainSize();
  return std::nullopt;
}

std::optional<Problem> InputFile::Commit() {
  if (!state) return Problem{ProblemKind::Failed, Name() + " is not open"};
  if (auto problem = state->Commit()) {
    return Problem{ProblemKind::Failed, Name() + " cannot be written: " + problem->reason};
  }
  return std::nullopt;
}

}  // namespace vivedezov
