#include "state_file.h"

#include <span>

#include "places/par_address.h"

namespace vivedezov::cli {

// States of 2 GiB or more are refused, as the copy engine refuses them.
constexpr std::int64_t kLargestState = 2147483646;

std::optional<Problem> ReadStateFile(const std::string& path, StateFile& state, std::string_view role) {
  InputFile input;
  if (auto problem = OpenInput(path, role, RandomAccessFile::Mode::Read, input)) return problem;
  if (input.size > kLargestState) {
    return Problem{ProblemKind::Refused, input.Name() + " is larger than 2147483646 bytes"};
  }
  state.bytes.resize(static_cast<std::size_t>(input.size));
  if (!input.file->ReadAt(0, std::as_writable_bytes(std::span(state.bytes)))) {
    return Problem{ProblemKind::Failed, input.Name() + " could not be read"};
  }
  state.fixedLayout = GuessSaveStateKind(path);
  return std::nullopt;
}

std::optional<Problem> MapStateFile(const std::string& path, const StateFile& state,
                                    std::optional<states::StateMap>& map) {
  map = states::MapState(state.bytes, state.fixedLayout);
  if (map) return std::nullopt;
  return Problem{ProblemKind::Refused,
                 "STATE '" + path +
                     "' is not a save-state whose layout is known (fceux, mednafen, RetroArch, or ZSNES *.ZS? and "
                     "Kega Fusion *.GS? by name)"};
}

}  // namespace vivedezov::cli
