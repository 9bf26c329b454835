// What the file panes need from the platform: the drives, the folders and
// files in a folder, and how a folder and a file name form a full path. All
// platform details of the panes live behind these functions.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace vivedezov {

// A drive as the drive list offers it. The designation is the text the lists
// pass around (a directory list accepts it as a path); the label is what the
// user sees.
struct Drive {
  QString designation;
  QString label;
  friend bool operator==(const Drive&, const Drive&) = default;
};

// The drives as last read (read once on first use): on Windows the drive
// letters that hold a medium, each designated by its root ("C:/") and labelled
// "C:" with the volume's name; elsewhere the mounted file systems that can
// hold user files, each designated by its mount path. Folder paths inside the
// panes use "/" on every platform; what the user sees and FullPath use the
// platform's separator.
[[nodiscard]] QList<Drive> Drives();

// Reads the drives afresh (a medium may have been mounted or removed).
void RefreshDrives();

// The drive that holds `folder`; empty when no listed drive does.
[[nodiscard]] QString DriveOf(const QString& folder);

// Tests point the panes at temporary folders by replacing the drive listing.
// The replacement is read at once, and the remembered current directories of
// the drives are forgotten. Returns the listing it replaced.
using DriveLister = std::function<QList<Drive>()>;
DriveLister ReplaceDriveLister(DriveLister lister);

// The folder a directory list shows when its path is set to `text` while it
// shows `currentFolder`: a drive designation of another drive means that
// drive's current directory; anything else is a folder path. The current
// directory of a drive is the folder a directory list last showed on it; before
// any has, the process's working directory if that lies on the drive,
// otherwise the drive's root.
[[nodiscard]] QString FolderForPath(const QString& text, const QString& currentFolder);

// Records `folder` as the current directory of the drive that holds it.
void NoteFolderShown(const QString& folder);

// `folder` itself if it is an existing folder, otherwise its nearest existing
// ancestor (a folder removed since it was listed).
[[nodiscard]] QString ExistingFolderOrAncestor(const QString& folder);

// The process's working directory, where a new list starts.
[[nodiscard]] QString WorkingFolder();

// The ancestors of `folder` from the root down, `folder` itself last: each
// entry a full path.
[[nodiscard]] QStringList FolderChain(const QString& folder);

// The last path component as a directory list shows it ("/" or "C:\" for a
// root).
[[nodiscard]] QString FolderDisplayName(const QString& folder);

// The subfolders (hidden ones too, so settings folders can be reached) and the
// regular, non-hidden files of `folder`, both by name, case-insensitively.
// A folder that cannot be read yields none.
[[nodiscard]] QStringList ListSubfolders(const QString& folder);
[[nodiscard]] QStringList ListFiles(const QString& folder);

// A pane's full file path: folder, one separator, name. A folder that already
// ends in the separator (the root) yields two in a row, which names the same
// file.
[[nodiscard]] QString FullPath(const QString& folder, const QString& name);

// The path in the form the copy engine opens.
[[nodiscard]] std::string EnginePath(const QString& path);

}  // namespace vivedezov
