// POSIX: the same device and inode number, following symbolic links.
#include <sys/stat.h>

#include <QFile>

#include "file_identity.h"

namespace vivedezov {

bool IsSameFile(const QString& first, const QString& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(QFile::encodeName(first).constData(), &a) != 0) return false;
  if (::stat(QFile::encodeName(second).constData(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace vivedezov
