// Windows: the channel is two named pipes whose parent ends are overlapped,
// so every read and write can wait with a deadline and be cancelled; the
// child gets the other ends as its standard handles (and nothing else that
// is inheritable), runs without a console window, inside a job object that
// ends it when the parent closes the job or ends, and dies of an unhandled
// exception without an error box.
#include "platform/child_process.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <io.h>

#include <utility>
#include <vector>

#include "platform/file_access.h"
#include "platform/windows_path.h"

namespace vivedezov {
namespace {

using Clock = std::chrono::steady_clock;

// To WaitForSingleObject, INFINITE means wait forever, so the result is capped one below it, about
// 49.7 days. A deadline already passed gives 0, which is a single check.
DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left >= static_cast<long long>(INFINITE - 1) ? INFINITE - 1 : static_cast<DWORD>(left);
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& argument) {
  // An argument that is not empty and has no space, tab, newline, vertical tab or quote goes
  // through as it is. An empty one must become "" or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back and only doubled when a quote follows. For example, a\"b becomes
    // "a\\\"b": the one backslash turns into 2×1+1=3, and the quote stays literal.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// A move-only owner of one HANDLE. INVALID_HANDLE_VALUE is stored as null, so operator bool
// catches a failure both from CreateFile (which returns INVALID_HANDLE_VALUE) and from CreateEvent
// or CreateJobObject (which return null).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Handle() { Close(); }
  void Close() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

// Owns the process, its job, this program's two pipe ends, and one event that every overlapped
// operation shares, so only one Read or Write can be in flight at a time.
class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(Handle process, Handle job, Handle toChild, Handle fromChild)
      : process_(std::move(process)),
        job_(std::move(job)),
        toChild_(std::move(toChild)),
        fromChild_(std::move(fromChild)),
        event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  // The wait is capped at 5 s. The members then close in reverse order: event, pipes, job,
  // process. Closing the job, which has KILL_ON_JOB_CLOSE set, ends anything still left in it.
  ~WindowsChild() override {
    Kill();
    ::WaitForSingleObject(process_.get(), 5000);
  }

  Transfer Write(std::span<const std::byte> bytes, Clock::time_point deadline) override {
    while (!bytes.empty()) {
      DWORD done = 0;
      // Chunks of at most 1 MiB keep each length within a DWORD even for spans larger than 4 GiB;
      // a 3 MiB write takes at least three rounds.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      const Transfer result = Overlapped(toChild_.get(), true, const_cast<std::byte*>(bytes.data()), chunk, deadline, done);
      if (result != Transfer::Done) return result;
      bytes = bytes.subspan(done);
    }
    return Transfer::Done;
  }

  Transfer Read(std::span<std::byte> buffer, Clock::time_point deadline) override {
    while (!buffer.empty()) {
      DWORD done = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
      const Transfer result = Overlapped(fromChild_.get(), false, buffer.data(), chunk, deadline, done);
      if (result != Transfer::Done) return result;
      // A successful read of zero bytes is taken as the end; otherwise the loop would spin.
      if (done == 0) return Transfer::Closed;
      buffer = buffer.subspan(done);
    }
    return Transfer::Done;
  }

  // Ends everything in the job with exit code 1, then the process itself in case it never joined a
  // job. A process that has already ended keeps its own exit code.
  void Kill() override {
    if (job_) ::TerminateJobObject(job_.get(), 1);
    ::TerminateProcess(process_.get(), 1);
  }

  // A timeout and a failed wait both give nullopt. Windows does not tell a crash apart from an
  // exit, so every code comes back with exited set, and DescribeChildExit splits them by value. If
  // the code cannot be read, the defaults are returned.
  std::optional<ChildExit> Wait(Clock::time_point deadline) override {
    if (::WaitForSingleObject(process_.get(), MillisecondsUntil(deadline)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return ChildExit{};
    return ChildExit{true, static_cast<int>(code), 0};
  }

  std::string LastError() const override { return lastError_; }

 private:
  // Runs one overlapped ReadFile or WriteFile. The byte count comes only from GetOverlappedResult,
  // which is why the immediate count is passed as null.
  Transfer Overlapped(HANDLE pipe, bool writing, std::byte* data, DWORD length, Clock::time_point deadline,
                      DWORD& done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.get();
    ::ResetEvent(event_.get());
    const BOOL started = writing ? ::WriteFile(pipe, data, length, nullptr, &overlapped)
                                 : ::ReadFile(pipe, data, length, nullptr, &overlapped);
    // When the call completes at once, the wait is skipped and GetOverlappedResult below supplies
    // the count.
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return Failure(::GetLastError());
    // After CancelIoEx, GetOverlappedResult waits for the cancel to finish, because the OVERLAPPED
    // on this frame and the caller's buffer must be released by the system before returning. Bytes
    // that moved before the cancel go unreported.
    if (!started && ::WaitForSingleObject(event_.get(), MillisecondsUntil(deadline)) != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &overlapped);
      ::GetOverlappedResult(pipe, &overlapped, &done, TRUE);
      return Transfer::TimedOut;
    }
    if (!::GetOverlappedResult(pipe, &overlapped, &done, TRUE)) return Failure(::GetLastError());
    return Transfer::Done;
  }

  Transfer Failure(DWORD error) {
    // A pipe the child closed, or one it ended without, maps to Closed and leaves lastError_
    // unchanged.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
      return Transfer::Closed;
    }
    lastError_ = SystemErrorText(error);
    return Transfer::Failed;
  }

  Handle process_;
  Handle job_;
  Handle toChild_;
  Handle fromChild_;
  Handle event_;
  std::string lastError_;
};

// A pipe whose server end (ours) is overlapped and whose client end (the
// child's) is an ordinary, inheritable handle.
bool MakePipe(bool toChild, Handle& ours, Handle& theirs) {
  // The process id, a counter and the tick count make the name unique.
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail rather than join a pipe that already uses
  // the name. The pipe allows one instance with 64 KiB buffers.
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\vivedezov-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64());
  ours = Handle(::CreateNamedPipeW(name.c_str(),
                                   (toChild ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                                       FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr));
  if (!ours) return false;
  // Only the client end is inheritable; the server end, made without security attributes, is not.
  // The client is opened without FILE_FLAG_OVERLAPPED, so the child does ordinary blocking I/O on
  // it. If this open fails, ours stays in the caller's Handle, which closes it.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  theirs = Handle(::CreateFileW(name.c_str(), toChild ? GENERIC_READ : GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                0, nullptr));
  return static_cast<bool>(theirs);
}

// Blocking ReadFile and WriteFile on private duplicates of the standard handles, in chunks of at
// most 1 MiB, with no deadline.
class WindowsParentChannel final : public ParentChannel {
 public:
  WindowsParentChannel(Handle in, Handle out) : in_(std::move(in)), out_(std::move(out)) {}

  bool Read(std::span<std::byte> buffer) override {
    while (!buffer.empty()) {
      DWORD done = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
      if (!::ReadFile(in_.get(), buffer.data(), chunk, &done, nullptr) || done == 0) return false;
      buffer = buffer.subspan(done);
    }
    return true;
  }

  bool Write(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      DWORD done = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!::WriteFile(out_.get(), bytes.data(), chunk, &done, nullptr)) return false;
      bytes = bytes.subspan(done);
    }
    return true;
  }

 private:
  Handle in_;
  Handle out_;
};

// Ends the process with the exception code as its exit code, so the parent reads, for example,
// 0xC0000005 and no handler or dialog runs.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* exception) {
  ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

std::string DescribeChildExit(const ChildExit& how) {
  // The code is read as an unsigned 32-bit value, and from 0xC0000000 up it is reported as an
  // exception. An int code of -1073741819 is 0xC0000005 and gives "exception 0xC0000005 (access
  // violation)"; -1 gives "exception 0xFFFFFFFF"; 3 gives "exit status 3".
  const auto code = static_cast<unsigned long>(static_cast<unsigned int>(how.code));
  if (code < 0xC0000000UL) return "exit status " + std::to_string(how.code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  const char* name = code == 0xC0000005UL   ? "access violation"
                     : code == 0xC00000FDUL ? "stack overflow"
                     : code == 0xC000001DUL ? "illegal instruction"
                     : code == 0xC0000094UL ? "integer division by zero"
                     : code == 0xC0000409UL ? "fail-fast exception"
                                            : nullptr;
  return std::string("exception ") + hex + (name != nullptr ? std::string(" (") + name + ")" : "");
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                                  ErrorOutput errorOutput, std::string& why) {
  const auto wideProgram = windows::WidePath(program);
  // When windows::WidePath gives no value, no pipe is made at all.
  if (!wideProgram) {
    why = "not found";
    return nullptr;
  }
  Handle toChild, childIn, fromChild, childOut;
  // If the first pipe is made and the second fails, the Handles close what was made when Start
  // returns.
  if (!MakePipe(true, toChild, childIn) || !MakePipe(false, fromChild, childOut)) {
    why = "cannot make its channel: " + SystemErrorText(::GetLastError());
    return nullptr;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle childErr;
  const HANDLE ownErr = ::GetStdHandle(STD_ERROR_HANDLE);
  // This program's own error handle is duplicated as inheritable. When output is discarded, there
  // is no such handle, or duplication fails, NUL is opened inheritable instead.
  if (errorOutput == ErrorOutput::Inherit && ownErr != nullptr && ownErr != INVALID_HANDLE_VALUE) {
    HANDLE copy = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), ownErr, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      childErr = Handle(copy);
    }
  }
  if (!childErr) {
    childErr = Handle(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, 0, nullptr));
  }

  // The program's path also leads the command line, so the child's argv[0] is that path.
  std::wstring line = Quoted(*wideProgram);
  for (const std::string& argument : arguments) line += L" " + Quoted(windows::Wide(argument));

  // Only the three standard handles are handed down, where the system can
  // limit inheritance to a list.
  HANDLE handed[3] = {childIn.get(), childOut.get(), childErr.get()};
  // The first call only reports the size the list needs. If any step fails, listed is false and
  // the extended startup data is left out of everything below.
  SIZE_T listSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<std::byte> listStorage(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
  const bool listed = listSize > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                                  childErr ? sizeof handed : 2 * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  // cb tells CreateProcessW which structure it was given, and must agree with
  // EXTENDED_STARTUPINFO_PRESENT below.
  startup.StartupInfo.cb = listed ? sizeof startup : sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = childIn.get();
  startup.StartupInfo.hStdOutput = childOut.get();
  startup.StartupInfo.hStdError = childErr.get();
  if (listed) startup.lpAttributeList = list;

  // KILL_ON_JOB_CLOSE ends every process in the job when the job's last handle closes, whether
  // through WindowsChild's destructor or through this process ending. If the job cannot be made,
  // the child runs outside any job.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  PROCESS_INFORMATION process{};
  // CREATE_SUSPENDED keeps the child from running any code until it is in the job, so whatever it
  // starts afterwards lands in the job too.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL created = ::CreateProcessW(wideProgram->c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &startup.StartupInfo, &process);
  // Read straight after CreateProcessW, before DeleteProcThreadAttributeList can change it.
  const DWORD error = ::GetLastError();
  if (listed) ::DeleteProcThreadAttributeList(list);
  if (!created) {
    why = SystemErrorText(error);
    return nullptr;
  }
  // The thread is resumed only after joining the job, and its handle is dropped. On return,
  // childIn, childOut and childErr close, leaving the child with the only client ends, so its end
  // shows up as ERROR_BROKEN_PIPE, which becomes Closed.
  if (job) ::AssignProcessToJobObject(job.get(), process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  return std::make_unique<WindowsChild>(Handle(process.hProcess), std::move(job), std::move(toChild),
                                        std::move(fromChild));
}

std::unique_ptr<ParentChannel> ParentChannel::Take(std::string& why) {
  // Private copies of the standard handles first: pointing the C runtime's
  // descriptors elsewhere closes the handles behind them.
  const HANDLE self = ::GetCurrentProcess();
  HANDLE in = nullptr, out = nullptr;
  // The duplicates are not inheritable. If the second duplication fails, the first is closed; if
  // the first fails, in is still null.
  if (!::DuplicateHandle(self, ::GetStdHandle(STD_INPUT_HANDLE), self, &in, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
      !::DuplicateHandle(self, ::GetStdHandle(STD_OUTPUT_HANDLE), self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    why = SystemErrorText(::GetLastError());
    if (in != nullptr) ::CloseHandle(in);
    return nullptr;
  }
  Handle ownIn(in), ownOut(out);
  // Text already buffered in stdout is flushed before the switch. Then both the C runtime's
  // descriptor 1 and the Win32 standard output handle are pointed at standard error.
  std::fflush(stdout);
  ::_dup2(_fileno(stderr), _fileno(stdout));
  ::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE));
  // NUL becomes a C runtime descriptor that is copied onto stdin's. Closing that descriptor also
  // closes `empty`. If NUL cannot be opened, stdin is left as it was.
  const HANDLE empty = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
  if (empty != INVALID_HANDLE_VALUE) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(empty), 0);
    if (fd >= 0) {
      ::_dup2(fd, _fileno(stdin));
      ::_close(fd);
    }
  }
  return std::make_unique<WindowsParentChannel>(std::move(ownIn), std::move(ownOut));
}

void EndQuietlyOnCrashAndWithParent() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(EndAtOnce);
  // The parent's job object ends this process when the parent ends.
}

// When the path does not fit, GetModuleFileNameW truncates it and returns the buffer size, so the
// buffer doubles (260, 520, 1040, ...) until the length comes out smaller. The result is converted
// to UTF-8.
std::string RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return windows::Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace vivedezov
