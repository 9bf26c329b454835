// Windows: std::signal for Ctrl+C, std::system returns the exit code itself,
// FlushFileBuffers and MoveFileExW with write-through for the replace.
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform.h"

namespace vivedezov {
namespace {

volatile std::sig_atomic_t interrupted = 0;
void (*previousHandler)(int) = SIG_DFL;

void OnInterrupt(int) {
  interrupted = 1;
  std::signal(SIGINT, OnInterrupt);  // the handler is reset to default on each signal
}

std::wstring WidePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

}  // namespace

InterruptWatch::InterruptWatch() {
  interrupted = 0;
  previousHandler = std::signal(SIGINT, OnInterrupt);
}

InterruptWatch::~InterruptWatch() { std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler); }

bool InterruptWatch::Interrupted() { return interrupted != 0; }

ShellOutcome RunThroughShell(const std::string& command) {
  // cmd /c drops the first and the last quote of a line that starts with one,
  // which breaks a quoted program path followed by quoted arguments; one more
  // pair around the whole line keeps the command as the user wrote it.
  const std::string line = "\"" + command + "\"";
  const int status = std::system(line.c_str());
  if (status == -1) return {};
  return {true, status};
}

bool ReplaceDurably(const std::string& temporaryPath, const std::string& path) {
  const std::wstring temporary = WidePath(temporaryPath);
  const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  if (!flushed) return false;
  return ::MoveFileExW(temporary.c_str(), WidePath(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace vivedezov
