#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

namespace {

// A write past the process's file-size limit then fails with an error that
// the command reports, instead of killing the process half-way.
void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace

#ifdef _WIN32
#include <filesystem>

// Windows hands main() its arguments in the ANSI code page, which cannot hold
// every file name; the wide entry point gets them whole, and the commands take
// UTF-8 as on every other system.
int wmain(int argc, wchar_t** argv) {
  IgnoreFileSizeSignal();
  std::vector<std::string> args;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::u8string text = std::filesystem::path(argv[i]).u8string();
      args.emplace_back(text.begin(), text.end());
    }
  } catch (const std::exception&) {  // a lone UTF-16 surrogate has no UTF-8 form
    std::cerr << "vivedezov-cli: an argument is not valid Unicode text\n";
    return vivedezov::cli::kExitUsage;
  }
  return vivedezov::cli::RunCli(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  IgnoreFileSizeSignal();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vivedezov::cli::RunCli(args, std::cout, std::cerr);
}
#endif
