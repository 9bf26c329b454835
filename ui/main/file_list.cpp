#include "file_list.h"

#include <algorithm>

#include <QMouseEvent>

#include "file_system.h"

namespace vivedezov {

FileList::FileList(QWidget* parent) : RowList(parent), path_(WorkingFolder()) {
  setModel(&files_);
  replaceRows([this] { files_.setStringList(ListFiles(path_)); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (replacingRows() || selectedIndex() == -1) return;
    pressSelected_ = true;
    emit fileClicked();
  });
  // A click on the row that is already selected changes no selection, but the
  // user expects its labels to be read afresh.
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (!pressSelected_ && index.row() == selectedIndex()) emit fileClicked();
  });
}

void FileList::mousePressEvent(QMouseEvent* event) {
  pressSelected_ = false;
  RowList::mousePressEvent(event);
}

bool FileList::chooseFile(const QString& name) {
  const QStringList names = files_.stringList();
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return false;
  const QModelIndex index = files_.index(static_cast<int>(found - names.begin()));
  scrollTo(index);
  if (index.row() == selectedIndex()) {
    emit fileClicked();
  } else {
    setCurrentIndex(index);  // selects it, which reports the choice
  }
  return true;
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
