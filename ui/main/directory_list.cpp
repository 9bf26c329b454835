#include "directory_list.h"

#include <QDir>
#include <QStyledItemDelegate>

#include "file_system.h"

namespace vivedezov {
namespace {

constexpr int kFolderRole = Qt::UserRole + 1;
constexpr int kDepthRole = Qt::UserRole + 2;
constexpr int kIndentPixels = 8;

// Shifts each row right by its depth, so the ancestors read as a tree.
class IndentingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + index.data(kDepthRole).toInt() * kIndentPixels);
    QStyledItemDelegate::paint(painter, indented, index);
  }
};

QStandardItem* FolderRow(const QIcon& icon, const QString& text, const QString& folder, int depth) {
  auto* row = new QStandardItem(icon, text);
  row->setData(folder, kFolderRole);
  row->setData(depth, kDepthRole);
  row->setEditable(false);
  return row;
}

}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : RowList(parent), path_(WorkingFolder()) {
  setModel(&rows_);
  setItemDelegate(new IndentingDelegate(this));
  connect(this, &QAbstractItemView::activated, this, &DirectoryList::open);
  NoteFolderShown(path_);
  replaceRows([this] { fillRows(); });
}

void DirectoryList::setPath(const QString& path) { moveTo(FolderForPath(path, path_)); }

void DirectoryList::open(const QModelIndex& index) { moveTo(index.data(kFolderRole).toString()); }

void DirectoryList::moveTo(const QString& folder) {
  path_ = ExistingFolderOrAncestor(folder);
  NoteFolderShown(path_);
  replaceRows([this] { fillRows(); });
  emit changed();
}

void DirectoryList::fillRows() {
  const QIcon openFolder = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedFolder = style()->standardIcon(QStyle::SP_DirClosedIcon);
  rows_.clear();
  const QStringList chain = FolderChain(path_);
  for (int depth = 0; depth < chain.size(); ++depth) {
    rows_.appendRow(FolderRow(openFolder, FolderDisplayName(chain[depth]), chain[depth], depth));
  }
  const QDir folder(path_);
  for (const QString& name : ListSubfolders(path_)) {
    rows_.appendRow(FolderRow(closedFolder, name, folder.filePath(name), static_cast<int>(chain.size())));
  }
  setCurrentIndex(rows_.index(static_cast<int>(chain.size()) - 1, 0));
}

}  // namespace vivedezov
