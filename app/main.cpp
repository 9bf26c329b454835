#include <QApplication>
#include <QtGlobal>
#include <cstdio>

#include "ui/main/form1.h"

namespace {

// Without a display Qt would abort while creating the application; say why
// instead. Only X11 and Wayland systems need one named in the environment.
bool DisplayMissing() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
         qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (DisplayMissing()) {
    std::fputs("vivedezov: no display found (DISPLAY and WAYLAND_DISPLAY are not set); "
               "start it from a desktop session, or use vivedezov-cli.\n",
               stderr);
    return 1;
  }
  QApplication application(argc, argv);
  vivedezov::Form1 window;
  window.Form_Load();
  window.show();
  // vivedezov [SOURCE [TARGET]]: QApplication has taken its own options out.
  window.OpenFiles(QApplication::arguments().mid(1));
  return QApplication::exec();
}
