#include "drive_list.h"

#include <QFileInfo>
#include <utility>

#include "file_system.h"

namespace vivedezov {

DriveList::DriveList(QWidget* parent) : QComboBox(parent), drive_(DriveOf(WorkingFolder())) {
  fill();
  connect(this, &QComboBox::currentIndexChanged, this, &DriveList::onIndexChanged);
}

void DriveList::setDrive(const QString& designation) {
  if (designation == drive_) return;
  int index = findData(designation);
  if (index < 0) {
    RefreshDrives();
    fill();
    index = findData(designation);
  }
  if (index >= 0) setCurrentIndex(index);  // raises changed() through onIndexChanged
}

void DriveList::showPopup() {
  RefreshDrives();
  fill();
  QComboBox::showPopup();
}

// Lists the drives and selects the current one, keeping it in the list even if
// it has gone, so the list still shows where the pane is.
void DriveList::fill() {
  const bool wasFilling = std::exchange(filling_, true);
  clear();
  for (const Drive& drive : Drives()) addItem(drive.label, drive.designation);
  if (!drive_.isEmpty() && findData(drive_) < 0) addItem(drive_, drive_);
  setCurrentIndex(findData(drive_));
  filling_ = wasFilling;
}

void DriveList::onIndexChanged(int index) {
  if (filling_ || index < 0) return;
  const QString designation = itemData(index).toString();
  if (designation == drive_) return;
  if (!QFileInfo(designation).isDir()) {
    // The medium went away after the list was read: stay on the drive shown.
    RefreshDrives();
    fill();
    return;
  }
  drive_ = designation;
  emit changed();
}

}  // namespace vivedezov
