// Helpers shared by the main window's tests: temporary folder trees, the
// drives the panes see, and driving the lists as a user would.
#pragma once

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ui/main/file_system.h"

namespace vivedezov::testing {

// Finds a control by its object name, failing loudly when it is missing.
template <class Widget>
Widget* Find(QObject* window, const char* name) {
  auto* widget = window->findChild<Widget*>(name);
  if (widget == nullptr) qFatal("No control %s of the expected kind", name);
  return widget;
}

// Creates `relative` (and its folders) under `root` holding `bytes`.
inline QString WriteFile(const QString& root, const QString& relative, const QByteArray& bytes = {}) {
  const QString path = QDir(root).filePath(relative);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("Cannot write %s", qPrintable(path));
  return path;
}

inline QString MakeFolder(const QString& root, const QString& relative) {
  const QString path = QDir(root).filePath(relative);
  if (!QDir().mkpath(path)) qFatal("Cannot create %s", qPrintable(path));
  return path;
}

// prefix00, prefix01, ...: `count` names that sort in number order.
inline QStringList Numbered(const QString& prefix, int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << prefix + QString("%1").arg(i, 2, 10, QChar('0'));
  return names;
}

// A list on its own, shown at `size`, listing `folder`.
template <class List>
void ShowListing(List& list, QSize size, const QString& folder) {
  list.resize(size);
  list.show();
  list.setPath(folder);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the panes see only `drives` while alive (the real drive listing
// comes back afterwards) and starts new lists in `workingFolder`.
class ScopedDrives {
 public:
  ScopedDrives(const QList<Drive>& drives, const QString& workingFolder)
      : previousFolder_(QDir::currentPath()), previousLister_(ReplaceDriveLister([drives] { return drives; })) {
    QDir::setCurrent(workingFolder);
  }
  ~ScopedDrives() {
    QDir::setCurrent(previousFolder_);
    ReplaceDriveLister(previousLister_);
  }
  ScopedDrives(const ScopedDrives&) = delete;
  ScopedDrives& operator=(const ScopedDrives&) = delete;

 private:
  QString previousFolder_;
  DriveLister previousLister_;
};

inline int RowWithText(const QAbstractItemView& view, const QString& text) {
  const QAbstractItemModel& model = *view.model();
  for (int row = 0; row < model.rowCount(); ++row) {
    if (model.index(row, 0).data().toString() == text) return row;
  }
  return -1;
}

inline QStringList RowTexts(const QAbstractItemView& view) {
  QStringList texts;
  for (int row = 0; row < view.model()->rowCount(); ++row) texts << view.model()->index(row, 0).data().toString();
  return texts;
}

// A mouse click on a row, as the user selects a file.
inline void ClickRow(QAbstractItemView& view, int row) {
  QVERIFY2(row >= 0 && row < view.model()->rowCount(), "no such row");
  const QModelIndex index = view.model()->index(row, 0);
  view.scrollTo(index);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
}

// A double-click on a row, as the user opens a folder.
inline void DoubleClickRow(QAbstractItemView& view, int row) {
  QVERIFY2(row >= 0 && row < view.model()->rowCount(), "no such row");
  const QModelIndex index = view.model()->index(row, 0);
  view.scrollTo(index);
  const QPoint centre = view.visualRect(index).center();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, centre);
}

inline void OpenEntry(QAbstractItemView& view, const QString& text) { DoubleClickRow(view, RowWithText(view, text)); }

// The user pages the list down with the scroll bar.
inline void UserScrollsDown(QAbstractItemView& view, int pages = 1) {
  for (int i = 0; i < pages; ++i) view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
}

#ifdef Q_OS_UNIX
// Tests of folders that cannot be read start with this; elsewhere they skip.
#define REQUIRE_POSIX_PERMISSIONS()

// Runs the body with the effective user "nobody", for whom a 0700 folder of
// root's cannot be read (root ignores permission bits). Not running as root,
// the body runs as it is.
template <class Body>
void AsNobody(Body&& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  if (setegid(65534) != 0 || seteuid(65534) != 0) qFatal("Cannot switch to nobody");
  body();
  if (seteuid(0) != 0 || setegid(0) != 0) qFatal("Cannot switch back to root");
}

// Creates `relative` under `root` (a QTemporaryDir's folder) holding a
// subfolder and a file, such that AsNobody can reach it but not read it. As a
// normal user the folder gets no permissions at all instead.
inline QString LockedFolder(const QString& root, const QString& relative) {
  chmod(QFile::encodeName(root).constData(), 0755);  // QTemporaryDir makes it 0700
  const QString locked = MakeFolder(root, relative);
  MakeFolder(locked, "inner");
  WriteFile(locked, "inside.bin", "x");
  chmod(QFile::encodeName(locked).constData(), geteuid() == 0 ? 0700 : 0);
  return locked;
}

#else
// Wine enforces no Windows access rules, so no folder can be made unreadable.
#define REQUIRE_POSIX_PERMISSIONS() QSKIP("an unreadable folder needs POSIX permissions")
template <class Body>
void AsNobody(Body&& body) {
  body();
}
inline QString LockedFolder(const QString& root, const QString& relative) { return MakeFolder(root, relative); }
#endif

}  // namespace vivedezov::testing
