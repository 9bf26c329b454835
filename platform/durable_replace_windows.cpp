// Windows: the new contents go to a new file beside the old one
// (".vivedezov-XXXXXX", CREATE_NEW, held without sharing while it is
// written), flushed with FlushFileBuffers, and put in place with ReplaceFileW,
// which keeps the old file's attributes, access control lists, alternate
// streams and creation time. A file with more than one name (hard links) is
// rewritten in place instead. The replace of a file the caller wrote itself
// is MoveFileExW with REPLACE_EXISTING and WRITE_THROUGH; placing one only
// where no file is, the same move without REPLACE_EXISTING.
#include "platform/durable_replace.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/windows_file.h"

namespace vivedezov {
namespace {

constexpr std::wstring_view kTemporaryPrefix = L".vivedezov-";
constexpr std::size_t kTemporaryLetters = 6;

std::string Failure(const std::string& step, DWORD error = ::GetLastError()) {
  return step + ": " + SystemErrorText(error);
}

// Puts the flushed `temporary` in place of `target`; WRITE_THROUGH returns
// only once the move is on the disk.
bool MoveDurably(const std::wstring& temporary, const std::wstring& target) {
  return ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Flushes the written file `path` to the disk.
bool FlushPath(const std::wstring& path) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  return flushed;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring RandomLetters() {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator(std::random_device{}() ^
                                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<std::size_t> pick(0, (sizeof kLetters / sizeof kLetters[0]) - 2);
  std::wstring letters;
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) letters += kLetters[pick(generator)];
  return letters;
}

// Temporary files that a killed rewrite left in `folder`: the next rewrite
// removes them. One that a live writer holds cannot be removed (it is open
// without sharing); one written in the last minute is left alone too, for
// the moment between its writer closing it and putting it in place.
void RemoveLeftovers(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\" + std::wstring(kTemporaryPrefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME nowTime{};
  ::GetSystemTimeAsFileTime(&nowTime);
  const auto ticks = [](const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  constexpr std::uint64_t kMinute = 60ull * 10'000'000ull;
  do {
    const std::wstring name = found.cFileName;
    if (name.size() != kTemporaryPrefix.size() + kTemporaryLetters) continue;  // ".old" copies are kept
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (ticks(nowTime) - ticks(found.ftLastWriteTime) < kMinute) continue;
    ::DeleteFileW((folder + L"\\" + name).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// A new file in `folder` named ".vivedezov-XXXXXX" and `suffix`, open
// without sharing; INVALID_HANDLE_VALUE with the system's error otherwise.
HANDLE CreateTemporary(const std::wstring& folder, std::wstring_view suffix, std::wstring& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder + L"\\" + std::wstring(kTemporaryPrefix) + RandomLetters() + std::wstring(suffix);
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Copies the first `size` bytes of `from` over the start of `to`. 0 or the
// system's error.
DWORD CopyContents(RandomAccessFile& from, RandomAccessFile& to, std::int64_t size) {
  std::vector<std::byte> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, std::int64_t{1} << 20)));
  for (std::int64_t offset = 0; offset < size;) {
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, buffer.size()));
    const std::span<std::byte> piece(buffer.data(), length);
    if (!from.ReadAt(offset, piece) || !to.WriteAt(offset, piece)) return ::GetLastError() != 0 ? ::GetLastError() : 1;
    offset += static_cast<std::int64_t>(length);
  }
  return 0;
}

bool Truncate(HANDLE handle, std::int64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

class WindowsRewrite final : public FileRewrite {
 public:
  WindowsRewrite(std::wstring target, std::unique_ptr<RandomAccessFile> original, FileStamp stamp)
      : target_(std::move(target)), folder_(FolderOf(target_)), original_(std::move(original)), stamp_(stamp) {}

  ~WindowsRewrite() override {
    replacement_.reset();
    if (!replacementPath_.empty() && !replaced_) ::DeleteFileW(replacementPath_.c_str());
  }

  bool MakeReplacement(std::string& why) {
    const HANDLE handle = CreateTemporary(folder_, {}, replacementPath_);
    if (handle == INVALID_HANDLE_VALUE) {
      why = Failure("cannot create a temporary file in its folder");
      replacementPath_.clear();
      return false;
    }
    replacement_ = windows::AdoptHandle(handle);
    return true;
  }

  RandomAccessFile& Original() override { return *original_; }
  const FileStamp& StampAtBegin() const override { return stamp_; }
  RandomAccessFile& Replacement() override { return *replacement_; }
  std::string WrittenInPlaceBecause() const override { return inPlaceBecause_; }

  std::optional<RewriteFailure> Commit(const FileStamp& expected) override {
    const auto now = original_->Stamp();
    const auto named = IdentifyFile(windows::Utf8(target_));
    if (!now || !named || !(*now == expected) || !(*named == expected.identity)) {
      return RewriteFailure{RewriteFailure::Kind::Changed, "it was changed by another program while it was edited"};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(windows::HandleOf(*original_), &info)) {
      return RewriteFailure{RewriteFailure::Kind::Failed, Failure("cannot examine the file")};
    }
    if (!::FlushFileBuffers(windows::HandleOf(*replacement_))) {
      return RewriteFailure{RewriteFailure::Kind::Failed, Failure("cannot flush the new file to the disk")};
    }
    if (info.nNumberOfLinks > 1) {
      inPlaceBecause_ = "it has " + std::to_string(info.nNumberOfLinks) + " names (hard links)";
      return WriteInPlace(expected.identity.size);
    }
    replacement_.reset();  // ReplaceFileW moves the file by name
    if (!::ReplaceFileW(target_.c_str(), replacementPath_.c_str(), nullptr, 0, nullptr, nullptr)) {
      return RewriteFailure{RewriteFailure::Kind::Failed, Failure("cannot put the new file in the old one's place")};
    }
    replaced_ = true;
    return std::nullopt;
  }

 private:
  // The new contents go into the file itself; its old contents wait in a
  // flushed file of their own (".vivedezov-XXXXXX.old") until the new ones
  // are complete and flushed, so a whole copy of them is always on the disk.
  std::optional<RewriteFailure> WriteInPlace(std::int64_t oldSize) {
    const auto newSize = replacement_->Size();
    if (!newSize) return RewriteFailure{RewriteFailure::Kind::Failed, Failure("cannot examine the new file")};
    std::wstring asidePath;
    const HANDLE asideHandle = CreateTemporary(folder_, L".old", asidePath);
    if (asideHandle == INVALID_HANDLE_VALUE) {
      return RewriteFailure{RewriteFailure::Kind::Failed, Failure("cannot keep the old contents aside")};
    }
    auto aside = windows::AdoptHandle(asideHandle);
    DWORD error = CopyContents(*original_, *aside, oldSize);
    if (error == 0 && !::FlushFileBuffers(asideHandle)) error = ::GetLastError();
    if (error != 0) {
      aside.reset();
      ::DeleteFileW(asidePath.c_str());
      return RewriteFailure{RewriteFailure::Kind::Failed, Failure("cannot keep the old contents aside", error)};
    }
    const HANDLE file = windows::HandleOf(*original_);
    error = CopyContents(*replacement_, *original_, *newSize);
    if (error == 0 && !Truncate(file, *newSize)) error = ::GetLastError();
    if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
    if (error == 0) {
      aside.reset();
      ::DeleteFileW(asidePath.c_str());
      return std::nullopt;
    }
    const std::string why = Failure("cannot write the new contents into the file", error);
    DWORD putBack = CopyContents(*aside, *original_, oldSize);
    if (putBack == 0 && !Truncate(file, oldSize)) putBack = ::GetLastError();
    if (putBack == 0 && !::FlushFileBuffers(file)) putBack = ::GetLastError();
    aside.reset();
    if (putBack == 0) {
      ::DeleteFileW(asidePath.c_str());
      return RewriteFailure{RewriteFailure::Kind::Failed, why + "; its old contents are back"};
    }
    return RewriteFailure{RewriteFailure::Kind::Damaged, why + ", and its old contents could not be put back (" +
                                                             SystemErrorText(putBack) + "); they are kept in " +
                                                             windows::Utf8(asidePath)};
  }

  std::wstring target_;
  std::wstring folder_;
  std::unique_ptr<RandomAccessFile> original_;
  FileStamp stamp_;
  std::unique_ptr<RandomAccessFile> replacement_;
  std::wstring replacementPath_;
  bool replaced_ = false;
  std::string inPlaceBecause_;
};

}  // namespace

std::unique_ptr<FileRewrite> FileRewrite::Begin(const std::string& path, std::string& why,
                                                std::chrono::milliseconds lockWait) {
  const auto wide = windows::WidePath(path);
  if (!wide) {
    why = "cannot find the file: not found";
    return nullptr;
  }
  // The path as the system resolves it, so a link is followed.
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(wide->c_str(), static_cast<DWORD>(target.size()), target.data(), nullptr);
    if (length == 0) {
      why = Failure("cannot find the file");
      return nullptr;
    }
    if (length < target.size()) {
      target.resize(length);
      break;
    }
    target.resize(length);
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string whyNot;
    // Shared for deleting too, so that the new file can take its place while
    // this handle keeps the writers' lock.
    auto original = windows::OpenFile(windows::Utf8(target), RandomAccessFile::Mode::ReadWrite,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, whyNot);
    if (!original) {
      why = "cannot open the file: " + whyNot;
      return nullptr;
    }
    if (!original->LockWriters(lockWait)) {
      why = "cannot edit the file: " + original->LastError();
      return nullptr;
    }
    const auto stamp = original->Stamp();
    const auto named = IdentifyFile(windows::Utf8(target));
    if (!stamp) {
      why = "cannot examine the file: " + original->LastError();
      return nullptr;
    }
    if (!named || !named->SameFileAs(stamp->identity)) continue;
    RemoveLeftovers(FolderOf(target));
    auto rewrite = std::make_unique<WindowsRewrite>(target, std::move(original), *stamp);
    if (!rewrite->MakeReplacement(why)) return nullptr;
    return rewrite;
  }
  why = "cannot edit the file: other programs keep replacing it";
  return nullptr;
}

bool ReplaceDurably(const std::string& temporaryPath, const std::string& path) {
  const auto temporary = windows::WidePath(temporaryPath);
  const auto target = windows::WidePath(path);
  if (!temporary || !target) return false;
  return FlushPath(*temporary) && MoveDurably(*temporary, *target);
}

Placement PlaceDurablyIfAbsent(const std::string& temporaryPath, const std::string& path) {
  const auto temporary = windows::WidePath(temporaryPath);
  const auto target = windows::WidePath(path);
  if (!temporary || !target || !FlushPath(*temporary)) return Placement::Failed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails where a file is.
  if (::MoveFileExW(temporary->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH) != 0) return Placement::Placed;
  const DWORD error = ::GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Placement::Taken : Placement::Failed;
}

}  // namespace vivedezov
