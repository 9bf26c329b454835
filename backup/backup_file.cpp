#include "backup/backup_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

#include "backup/file_identity.h"

namespace vivedezov {
namespace {

// Large enough that a save-state of a few megabytes takes a handful of calls,
// small enough never to matter for memory.
constexpr qint64 kChunkSize = 64 * 1024;

// Only regular files are copied: a FIFO would block the open or stream
// forever, a directory or a device has no bytes to back up.
bool OpenRegularFileForReading(QFile& file) {
  return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

// Copies the rest of `source` to `destination` through one reused buffer.
// Returns the number of bytes copied, or nothing on a read error or a short
// write (a short write is not always flagged as an error by QFileDevice).
std::optional<qint64> CopyRest(QFile& source, QFileDevice& destination) {
  QByteArray buffer(kChunkSize, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const qint64 read = source.read(buffer.data(), buffer.size());
    if (read < 0) return std::nullopt;
    if (read == 0) return total;
    if (destination.write(buffer.constData(), read) != read) return std::nullopt;
    total += read;
  }
}

enum class ReplaceResult { Replaced, Failed, NoFileBeside };

// Writes a full copy of `source` to a new file beside `destinationPath` and
// renames it over that path only once complete, so a failure leaves the old
// file untouched. QSaveFile follows a symbolic link to the file it names and
// gives the new file the old file's permissions.
ReplaceResult ReplaceWithCopy(QFile& source, const QString& destinationPath) {
  QSaveFile destination(destinationPath);
  // Unbuffered: every write reaches the file at once and its result is the
  // real one.
  if (!destination.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return ReplaceResult::NoFileBeside;
  if (!CopyRest(source, destination)) {
    // Without this, commit() would rename a truncated copy into place.
    destination.cancelWriting();
    return ReplaceResult::Failed;
  }
  return destination.commit() ? ReplaceResult::Replaced : ReplaceResult::Failed;
}

// The fallback where nothing can be created beside the file: overwrite it
// in place. ReadWrite because WriteOnly would empty the file before the first
// byte is copied; the length is cut to the source's only after all is written.
bool OverwriteInPlace(QFile& source, const QString& destinationPath) {
  if (!QFileInfo(destinationPath).isFile()) return false;
  QFile destination(destinationPath);
  if (!destination.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
  const std::optional<qint64> length = CopyRest(source, destination);
  if (!length || !destination.resize(*length)) return false;
  destination.close();
  return destination.error() == QFileDevice::NoError;
}

}  // namespace

QString BackupFilePath(const QString& programFolder) { return programFolder + QLatin1String(kBackupFileName); }

bool BackupTargetFile(const QString& targetPath, const QString& programFolder) {
  QFile target(targetPath);
  if (!OpenRegularFileForReading(target)) return false;
  const QString backupPath = BackupFilePath(programFolder);
  // The backup copy already is the target: copying it onto itself could only
  // damage it.
  if (IsSameFile(targetPath, backupPath)) return true;
  return ReplaceWithCopy(target, backupPath) == ReplaceResult::Replaced;
}

bool RestoreBackup(const QString& programFolder, const QString& backedUpPath) {
  if (backedUpPath.isEmpty()) return false;
  const QString backupPath = BackupFilePath(programFolder);
  QFile backup(backupPath);
  if (!OpenRegularFileForReading(backup)) return false;
  if (IsSameFile(backupPath, backedUpPath)) return true;
  switch (ReplaceWithCopy(backup, backedUpPath)) {
    case ReplaceResult::Replaced:
      return true;
    case ReplaceResult::Failed:
      return false;
    case ReplaceResult::NoFileBeside:
      return OverwriteInPlace(backup, backedUpPath);
  }
  return false;
}

}  // namespace vivedezov
