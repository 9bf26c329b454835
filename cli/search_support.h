// What diff, bisect and convert share on the command line: exit statuses for
// the search's problems, --kind, and refusing options a command lacks.
#pragma once

#include <initializer_list>
#include <optional>
#include "cli/output.h"
#include <string_view>

#include "help/formula_blocks.h"
#include "numbering_options.h"
#include "search/input_file.h"

namespace vivedezov::cli {

// 1 for a refusal, 2 for a failure, as copy uses them.
[[nodiscard]] int ExitStatusFor(const Problem& problem);

// "vivedezov-cli COMMAND: MESSAGE" on one line.
void PrintProblem(Output& err, std::string_view command, const Problem& problem);

// Checks what ParseArguments left over: options outside `flags`, an option
// without its value, a --kind that names no kind, a count of positional
// arguments outside [minPositional, maxPositional]. Prints the fault and the
// usage line and returns false on any.
[[nodiscard]] bool CheckUsage(const ParsedArguments& parsed, std::string_view command, std::string_view usage,
                              std::initializer_list<std::string_view> flags, std::size_t minPositional,
                              std::size_t maxPositional, Output& err);

// The --kind value, if one was given (CheckUsage has made sure it is valid).
[[nodiscard]] std::optional<SaveStateKind> KindOption(const ParsedArguments& parsed);

}  // namespace vivedezov::cli
