// The directory list of a file pane: the current folder's ancestors from the
// root down, the folder itself, then its subfolders, indented like a tree.
// Opening an entry (double-click or Enter) moves the list there.
#pragma once

#include <QStandardItemModel>
#include <QString>

#include "row_list.h"

namespace vivedezov {

class DirectoryList : public RowList {
  Q_OBJECT

 public:
  // Starts in the working directory; raises nothing.
  explicit DirectoryList(QWidget* parent = nullptr);

  [[nodiscard]] QString path() const { return path_; }
  // Moves to `path` and raises changed() before returning. A drive designation
  // of another drive means that drive's current directory. A folder that does
  // not exist (any more) gives its nearest existing ancestor; one that cannot
  // be read is shown without subfolders.
  void setPath(const QString& path);

 signals:
  // The path was set, or the user opened an entry.
  void changed();

 private:
  void open(const QModelIndex& index);
  void moveTo(const QString& folder);
  void fillRows();

  QStandardItemModel rows_;
  QString path_;
};

}  // namespace vivedezov
