#pragma once

#include <QMainWindow>

namespace vivedezov {

// The main window; filled in with its controls next.
class Form1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit Form1(QWidget* parent = nullptr);
};

}  // namespace vivedezov
