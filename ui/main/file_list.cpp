#include "file_list.h"

#include "file_system.h"

namespace vivedezov {

FileList::FileList(QWidget* parent) : RowList(parent), path_(WorkingFolder()) {
  setModel(&files_);
  replaceRows([this] { files_.setStringList(ListFiles(path_)); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!replacingRows() && selectedIndex() != -1) emit fileClicked();
  });
}

void FileList::setPath(const QString& path) {
  path_ = path;
  replaceRows([this] { files_.setStringList(ListFiles(path_)); });
}

int FileList::selectedIndex() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

QString FileList::fileName() const { return entry(selectedIndex()); }

QString FileList::entry(int index) const {
  if (index < 0 || index >= files_.rowCount()) return {};
  return files_.index(index).data().toString();
}

}  // namespace vivedezov
