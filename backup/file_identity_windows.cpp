// Windows: the same volume serial number and file index. The handles are
// opened without data access and share everything, so a file held open by
// another program can still be examined.
#include <windows.h>

#include <QDir>

#include "file_identity.h"

namespace vivedezov {
namespace {

bool ReadFileInformation(const QString& path, BY_HANDLE_FILE_INFORMATION& info) {
  const QString native = QDir::toNativeSeparators(path);
  const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return ok;
}

}  // namespace

bool IsSameFile(const QString& first, const QString& second) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  if (!ReadFileInformation(first, a) || !ReadFileInformation(second, b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace vivedezov
