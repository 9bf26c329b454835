#include "row_list.h"

#include <QScrollBar>
#include <utility>

namespace vivedezov {

RowList::RowList(QWidget* parent) : QListView(parent) {
  // One row per scroll step, so the scroll bar's value is the first row shown.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!quiet_) emit scrolled();
  });
}

int RowList::topIndex() const { return verticalScrollBar()->value(); }

void RowList::setTopIndex(int row) {
  if (row < 0 || model() == nullptr || row >= model()->rowCount()) return;
  const bool wasQuiet = std::exchange(quiet_, true);
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(row);
  quiet_ = wasQuiet;
}

void RowList::replaceRows(const std::function<void()>& change) {
  const bool wasQuiet = std::exchange(quiet_, true);
  change();
  // Laying the rows out now keeps the scroll bar's range from changing later,
  // outside this quiet span.
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(0);
  quiet_ = wasQuiet;
}

}  // namespace vivedezov
