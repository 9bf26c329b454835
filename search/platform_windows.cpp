// Windows: std::signal for Ctrl+C, CreateProcessW of cmd.exe inside a job
// object (ended as a whole on a timeout), FlushFileBuffers and MoveFileExW
// with write-through for the replace, the file index for identities, and an
// exclusive share mode plus LockFileEx for the lock file. Paths are UTF-8
// and go to the system as UTF-16.
#include <windows.h>

#include <chrono>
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

std::wstring Wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

class HandleLock final : public ExclusiveLock {
 public:
  explicit HandleLock(HANDLE file) : file_(file) {}
  ~HandleLock() override { ::CloseHandle(file_); }  // FILE_FLAG_DELETE_ON_CLOSE removes it

 private:
  HANDLE file_;
};

}  // namespace

InterruptWatch::InterruptWatch() {
  interrupted = 0;
  previousHandler = std::signal(SIGINT, OnInterrupt);
}

InterruptWatch::~InterruptWatch() { std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler); }

bool InterruptWatch::Interrupted() { return interrupted != 0; }

ShellOutcome RunThroughShell(const std::string& command,
                             const std::vector<std::pair<std::string, std::string>>& environment,
                             std::optional<double> timeoutSeconds) {
  // The child inherits this program's environment, with the additions.
  for (const auto& [name, value] : environment) ::SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
  wchar_t shell[MAX_PATH] = L"cmd.exe";
  if (const DWORD n = ::GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH); n == 0 || n >= MAX_PATH) {
    wcscpy(shell, L"cmd.exe");
  }
  // cmd /s /c drops the first and the last quote of the line, which keeps a
  // quoted program path followed by quoted arguments as the user wrote them.
  std::wstring line = L"\"" + std::wstring(shell) + L"\" /d /s /c \"" + Wide(command) + L"\"";

  ShellOutcome outcome;
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
    if (job != nullptr) ::CloseHandle(job);
    return outcome;
  }
  if (job != nullptr) ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);

  const auto started = std::chrono::steady_clock::now();
  while (true) {
    if (::WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    const bool late = timeoutSeconds && std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                                                .count() >= *timeoutSeconds;
    if (late || InterruptWatch::Interrupted()) {
      if (job != nullptr) ::TerminateJobObject(job, 1);
      ::TerminateProcess(process.hProcess, 1);
      ::WaitForSingleObject(process.hProcess, 5000);
      outcome.timedOut = late;
      ::CloseHandle(process.hProcess);
      if (job != nullptr) ::CloseHandle(job);
      return outcome;
    }
  }
  DWORD code = 0;
  if (::GetExitCodeProcess(process.hProcess, &code)) {
    outcome.exited = true;
    outcome.exitCode = static_cast<int>(code);
  }
  ::CloseHandle(process.hProcess);
  if (job != nullptr) ::CloseHandle(job);
  return outcome;
}

bool ReplaceDurably(const std::string& temporaryPath, const std::string& path) {
  const std::wstring temporary = Wide(temporaryPath);
  const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  if (!flushed) return false;
  return ::MoveFileExW(temporary.c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         0;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!ok) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow)};
}

std::unique_ptr<ExclusiveLock> ExclusiveLock::Take(const std::string& path, Outcome& outcome, std::string& holder) {
  holder.clear();
  // No sharing: a second opener is refused at once, and the file goes away
  // with the last handle.
  const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION) {
      outcome = Outcome::Busy;
    } else {
      outcome = Outcome::Failed;
      holder = "error " + std::to_string(error);
    }
    return nullptr;
  }
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    ::CloseHandle(file);
    outcome = Outcome::Busy;
    return nullptr;
  }
  outcome = Outcome::Taken;
  return std::make_unique<HandleLock>(file);
}

}  // namespace vivedezov
