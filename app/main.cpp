#include <QApplication>

#include "ui/main/form1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  vivedezov::Form1 window;
  window.show();
  return QApplication::exec();
}
