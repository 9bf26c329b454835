// The file list of a file pane: the regular, non-hidden files of one folder,
// by name, case-insensitively.
#pragma once

#include <QString>
#include <QStringListModel>

#include "row_list.h"

namespace vivedezov {

class FileList : public RowList {
  Q_OBJECT

 public:
  // Starts in the working directory; raises nothing.
  explicit FileList(QWidget* parent = nullptr);

  [[nodiscard]] QString path() const { return path_; }
  // Reads the folder's files afresh and leaves none selected; raises no
  // event. A folder that cannot be read lists no files.
  void setPath(const QString& path);

  // The selected entry, -1 when none is.
  [[nodiscard]] int selectedIndex() const;
  // The selected entry's name, empty when none is selected.
  [[nodiscard]] QString fileName() const;
  // The entry at `index`; empty for an index the list does not have.
  [[nodiscard]] QString entry(int index) const;
  // Selects the entry named `name` as a click on it would, raising
  // fileClicked(); false when the list has no such entry.
  bool chooseFile(const QString& name);

 signals:
  // The user selected an entry, or clicked the one already selected (the
  // file may have changed on disk since it was chosen).
  void fileClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QStringListModel files_;
  QString path_;
  // Set when a selection change has already reported the press under way, so
  // the click that ends it does not report the same choice twice.
  bool pressSelected_ = false;
};

}  // namespace vivedezov
