// The drive list of a file pane: a drop-down of the drives, each shown by its
// label and designated by the text that a directory list accepts as a path.
#pragma once

#include <QComboBox>
#include <QString>

namespace vivedezov {

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  // Starts on the drive that holds the working directory; raises nothing.
  explicit DriveList(QWidget* parent = nullptr);

  [[nodiscard]] QString drive() const { return drive_; }
  // Moving to another listed drive raises changed() before returning. The
  // drive already shown, or one that is not mounted, changes nothing.
  void setDrive(const QString& designation);

 signals:
  // The current drive changed, by the user's choice or by setDrive().
  void changed();

 protected:
  // Reads the drives afresh each time the list opens: a medium may have been
  // mounted or removed since.
  void showPopup() override;

 private:
  void fill();
  void onIndexChanged(int index);

  QString drive_;
  bool filling_ = false;
};

}  // namespace vivedezov
