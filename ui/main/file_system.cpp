#include "file_system.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vivedezov {
namespace {

// Windows file names ignore letter case, so do folder comparisons there.
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

bool IsInside(const QString& folder, const QString& ancestor) {
  if (folder.compare(ancestor, kPathCase) == 0) return true;
  const QString prefix = ancestor.endsWith('/') ? ancestor : ancestor + '/';
  return folder.startsWith(prefix, kPathCase);
}

// Drives that hold no user files: on Windows a drive letter without a medium
// (an empty card reader); elsewhere also kernel and runtime file systems, and
// bind mounts of single files (a container's /etc/hosts).
bool HoldsUserFiles(const QStorageInfo& volume) {
  const QString root = volume.rootPath();
  if (!volume.isValid() || !QFileInfo(root).isDir()) return false;
#ifdef Q_OS_WIN
  return true;
#else
  static const QStringList kSystemFolders = {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock"};
  return std::none_of(kSystemFolders.begin(), kSystemFolders.end(),
                      [&](const QString& system) { return IsInside(root, system); });
#endif
}

// "C: [System]" on Windows (the drive letter, then the volume's name if it
// has one), "/media/usb [USB]" elsewhere.
QString DriveLabel(const QStorageInfo& volume) {
  const QString root = volume.rootPath();
#ifdef Q_OS_WIN
  const QString shown = root.left(2);
#else
  const QString& shown = root;
#endif
  const QString name = volume.name();
  return name.isEmpty() || name == root ? shown : shown + " [" + name + ']';
}

QList<Drive> MountedDrives() {
  QList<Drive> drives;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!HoldsUserFiles(volume)) continue;
    const Drive drive{volume.rootPath(), DriveLabel(volume)};
    if (!drives.contains(drive)) drives.append(drive);
  }
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return a.designation < b.designation; });
  return drives;
}

// The drive listing and the current directory of each drive, shared by all
// lists of the process as the platform's own current drive state would be.
struct DriveState {
  DriveLister lister = MountedDrives;
  std::optional<QList<Drive>> drives;
  QHash<QString, QString> currentFolderOfDrive;
};

DriveState& State() {
  static DriveState state;
  return state;
}

QString AbsoluteClean(const QString& text) {
  return QDir::cleanPath(QDir(WorkingFolder()).absoluteFilePath(text));
}

bool IsDesignation(const QString& text) {
  const QList<Drive> drives = Drives();
  return std::any_of(drives.begin(), drives.end(), [&](const Drive& d) { return d.designation == text; });
}

QString CurrentFolderOfDrive(const QString& designation) {
  const auto remembered = State().currentFolderOfDrive.constFind(designation);
  if (remembered != State().currentFolderOfDrive.constEnd()) return *remembered;
  const QString working = WorkingFolder();
  return DriveOf(working) == designation ? working : designation;
}

// Sorts by name ignoring case; names that differ only in case keep a fixed
// order. The folded keys are made once, not in every comparison.
QStringList SortedIgnoringCase(const QStringList& names) {
  std::vector<std::pair<QString, QString>> keyed;
  keyed.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) keyed.emplace_back(name.toCaseFolded(), name);
  std::sort(keyed.begin(), keyed.end());
  QStringList sorted;
  sorted.reserve(names.size());
  for (auto& [key, name] : keyed) sorted.append(std::move(name));
  return sorted;
}

QStringList ListEntries(const QString& folder, QDir::Filters filters) {
  QStringList names;
  QDirIterator it(folder, filters | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    names.append(it.fileName());
  }
  return SortedIgnoringCase(names);
}

}  // namespace

QList<Drive> Drives() {
  DriveState& state = State();
  if (!state.drives) state.drives = state.lister();
  return *state.drives;
}

void RefreshDrives() { State().drives = State().lister(); }

QString DriveOf(const QString& folder) {
  QString best;
  for (const Drive& drive : Drives()) {
    if (IsInside(folder, drive.designation) && drive.designation.size() > best.size()) best = drive.designation;
  }
  return best;
}

DriveLister ReplaceDriveLister(DriveLister lister) {
  DriveState& state = State();
  DriveLister previous = std::exchange(state.lister, std::move(lister));
  state.drives = state.lister();
  state.currentFolderOfDrive.clear();
  return previous;
}

QString FolderForPath(const QString& text, const QString& currentFolder) {
  // A drive's mount path is also a folder path; only a move to another drive
  // takes it as the drive. A list already on the drive takes it as its root.
  if (IsDesignation(text) && DriveOf(currentFolder) != text) return CurrentFolderOfDrive(text);
  return AbsoluteClean(text);
}

void NoteFolderShown(const QString& folder) {
  const QString drive = DriveOf(folder);
  if (!drive.isEmpty()) State().currentFolderOfDrive.insert(drive, folder);
}

QString ExistingFolderOrAncestor(const QString& folder) {
  QString candidate = AbsoluteClean(folder);
  while (!QFileInfo(candidate).isDir()) {
    const QString parent = QFileInfo(candidate).path();
    if (parent == candidate) break;
    candidate = parent;
  }
  return candidate;
}

QString WorkingFolder() { return QDir::currentPath(); }

QStringList FolderChain(const QString& folder) {
  QStringList chain{folder};
  for (QString parent = QFileInfo(folder).path(); parent != chain.front(); parent = QFileInfo(parent).path()) {
    chain.prepend(parent);
  }
  return chain;
}

QString FolderDisplayName(const QString& folder) {
  const QString name = QFileInfo(folder).fileName();
  return name.isEmpty() ? QDir::toNativeSeparators(folder) : name;
}

QStringList ListSubfolders(const QString& folder) { return ListEntries(folder, QDir::Dirs | QDir::Hidden); }

QStringList ListFiles(const QString& folder) { return ListEntries(folder, QDir::Files); }

QString FullPath(const QString& folder, const QString& name) {
  return QDir::toNativeSeparators(folder) + QDir::separator() + name;
}

std::string EnginePath(const QString& path) { return path.toStdString(); }

}  // namespace vivedezov
