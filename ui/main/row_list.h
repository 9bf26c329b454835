// The part the directory list and the file list share: a list of rows whose
// first shown row can be read and set, and which reports only the user's
// scrolling, never the scrolling that code causes.
#pragma once

#include <QListView>
#include <functional>

namespace vivedezov {

class RowList : public QListView {
  Q_OBJECT

 public:
  explicit RowList(QWidget* parent = nullptr);

  // The row shown first.
  [[nodiscard]] int topIndex() const;
  // Scrolls so that `row` is shown first, or as near to first as the list can
  // scroll. A row the list does not have leaves it where it is.
  void setTopIndex(int row);

 signals:
  // The user scrolled the list (scroll bar, wheel or keyboard).
  void scrolled();

 protected:
  // Runs `change`, which replaces the rows, then lays them out and shows the
  // first row, all without reporting a scroll.
  void replaceRows(const std::function<void()>& change);
  [[nodiscard]] bool replacingRows() const { return quiet_; }

 private:
  bool quiet_ = false;
};

}  // namespace vivedezov
