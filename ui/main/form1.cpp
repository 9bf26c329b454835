#include "form1.h"

namespace vivedezov {

Form1::Form1(QWidget* parent) : QMainWindow(parent) { setWindowTitle("Vivedezov"); }

}  // namespace vivedezov
