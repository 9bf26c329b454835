// "Backup File 2" and "Restore File 2": one backup copy of the target file,
// kept as "BackupFile" in the program's folder, and putting it back.
// Qt Core only; nothing here shows anything, the window shows the messages.
#pragma once

#include <QString>

namespace vivedezov {

// The backup copy's file name inside the program's folder (no extension).
inline constexpr char kBackupFileName[] = "BackupFile";

inline constexpr char kBackupFailedTitle[] = "Backup Failed";
inline constexpr char kBackupFailedText[] =
    "Failed to backup the file.  The file is probably being edited with another program.";
inline constexpr char kRestoreFailedTitle[] = "Restore Failed";
inline constexpr char kRestoreFailedText[] =
    "Failed to restore the file. The file is probably being edited with another program.";

// The status label's words around a restore.
inline constexpr char kStatusWorking[] = "Working";
inline constexpr char kStatusDone[] = "Done";
inline constexpr char kStatusFailed[] = "Failed";

// `programFolder` already ends in a separator, so the name is simply appended.
[[nodiscard]] QString BackupFilePath(const QString& programFolder);

// Copies the file at `targetPath` to BackupFilePath(programFolder). The new
// copy is written beside the old one and renamed over it only when complete,
// so a failure (target missing or not a regular file, folder not writable,
// write error) returns false and leaves the earlier backup copy as it was.
// Backing up the backup copy itself (any path to the same file) changes
// nothing and succeeds.
[[nodiscard]] bool BackupTargetFile(const QString& targetPath, const QString& programFolder);

// Copies BackupFilePath(programFolder) onto `backedUpPath`; the backup copy is
// only read, so a failed restore can be retried. The bytes go to a new file
// beside the target that takes its permissions and is renamed over it, so a
// failure leaves the target as it was. Where no file can be created beside
// the target (its folder is not writable), the target is overwritten in place
// and cut to the backup's length. Restoring a file onto itself changes
// nothing and succeeds. False when the backup copy is missing or any step
// fails.
[[nodiscard]] bool RestoreBackup(const QString& programFolder, const QString& backedUpPath);

}  // namespace vivedezov
