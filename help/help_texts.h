// The texts of the Help menu, built from the numbering options alone. They
// touch no window, so the help window, the command-line tool and the tests
// all get the very same text.
#pragma once

#include <string>
#include <string_view>

namespace vivedezov {

// Every line break in a shown text is carriage return + line feed.
inline constexpr std::string_view kLineBreak = "\r\n";

// The save-state to PAR code formulas, one block per row of kFormulaBlocks,
// every address written and counted the way the main window does under
// `useHex` and `startAtZero`. Ends with two line breaks.
[[nodiscard]] std::string BuildFormulasText(bool useHex, bool startAtZero);

// The how-to prose; only its six example numbers depend on `useHex`. Ends
// without a line break.
[[nodiscard]] std::string BuildInstructionsText(bool useHex);

// What the program is for, followed by two line breaks and the (empty) name
// of the version's author.
[[nodiscard]] std::string BuildAboutText();

}  // namespace vivedezov
