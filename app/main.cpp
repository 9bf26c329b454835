#include <QApplication>
#include <QtGlobal>
#include <csignal>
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
#ifdef SIGXFSZ
  // A write past the file-size limit then fails with an error the window
  // reports ("Copy Data Failed"), instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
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
  return QApplication::exec();
}
