#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "help/help_texts.h"

namespace vivedezov::cli {
namespace {

struct FormulasRun {
  int status;
  std::string out;
  std::string err;
};

FormulasRun RunFormulas(std::vector<std::string> options) {
  options.insert(options.begin(), "formulas");
  StringOutput out, err;
  const int status = RunCli(options, out, err);
  return {status, out.str(), err.str()};
}

std::string WithStreamLineEnds(std::string text) {
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) text.replace(at, 2, "\n");
  return text;
}

TEST(FormulasCommand, PrintsTheFormulasForTheChosenOptions) {
  struct Case {
    std::vector<std::string> options;
    bool useHex;
    bool startAtZero;
  };
  const Case cases[] = {
      {{}, true, true},
      {{"--decimal"}, false, true},
      {{"--one-based"}, true, false},
      {{"--decimal", "--one-based"}, false, false},
      {{"--one-based", "--hex", "--zero-based"}, true, true},
      {{"--hex", "--decimal", "--"}, false, true},  // the last choice counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const FormulasRun run = RunFormulas(c.options);
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, WithStreamLineEnds(BuildFormulasText(c.useHex, c.startAtZero)));
  }
}

TEST(FormulasCommand, DefaultOutputHasPlainLineEnds_endingInAnEmptyLine) {
  const std::string out = RunFormulas({}).out;
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_TRUE(out.starts_with("I've discovered formulas"));
  EXPECT_NE(out.find("selected.\n\nSNES: ZSNES *.ZS? Files\nFor 7E0000 to 7FFFFF"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nGenesis: Fusion *.GS? Files\n"
                            "For FF0000 to FFFFFF PAR codes(Address needs to be greater than or equal to 2478 and "
                            "less than or equal to 12477):\n((Address) - 2478)+FF0000=\n\n"));
}

TEST(FormulasCommand, HelpDescribesEveryOptionWithExamples) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const FormulasRun run = RunFormulas({help});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(run.err, "");
    for (const char* expected : {"Usage: vivedezov-cli formulas", "--hex", "--decimal", "--zero-based",
                                 "--one-based", "--help", "Examples:", "vivedezov-cli formulas --decimal"}) {
      EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
    }
  }
}

TEST(FormulasCommand, WrongUsage_exits64WithTheUsageLineOnStderr) {
  const std::vector<std::string> wrongUsages[] = {{"extra"}, {"--verbose"}, {"--", "-5"}, {"--decimal", "C13"}};
  for (const auto& options : wrongUsages) {
    SCOPED_TRACE(testing::PrintToString(options));
    const FormulasRun run = RunFormulas(options);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: vivedezov-cli formulas [--hex | --decimal] [--zero-based | --one-based]\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace vivedezov::cli
