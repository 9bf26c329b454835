#include "ui/help/form2.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>

namespace vivedezov {
namespace {

// The fixed layout, in pixels of the client area.
constexpr QSize kClientSize{353, 321};
constexpr QRect kHelpMessagePlace{8, 8, 337, 273};
constexpr QRect kOkPlace{136, 288, 81, 25};

// The one help window; QPointer turns to null when the window deletes itself
// on closing, which is what makes the next Help command build a fresh one.
QPointer<Form2>& CurrentForm2() {
  static QPointer<Form2> form;
  return form;
}

}  // namespace

Form2* Form2::instance() { return CurrentForm2(); }

Form2::Form2() : QDialog(nullptr) {
  setObjectName("Form2");
  setWindowTitle("Help");
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing the main window ends the program even while help is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kClientSize);
  setupControls();
}

void Form2::setupControls() {
  // Created in tab order: "OK" first, then the text.
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setGeometry(kOkPlace);
  // Enter anywhere in the window presses "OK"; Esc closes it like "OK" does.
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &Form2::cmdOK_Click);

  HelpMessage = new QPlainTextEdit(this);
  HelpMessage->setObjectName("HelpMessage");
  HelpMessage->setGeometry(kHelpMessagePlace);
  HelpMessage->setReadOnly(true);
  // Read-only, but the keyboard can still move through and select the text.
  HelpMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  HelpMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  HelpMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  HelpMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The text sits on the button-face colour of the window, not on an edit
  // field's white, so it reads as a message rather than an input.
  QPalette buttonFace = HelpMessage->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    buttonFace.setColor(group, QPalette::Base, buttonFace.color(group, QPalette::Button));
  }
  HelpMessage->setPalette(buttonFace);

  cmdOK->setFocus();
}

void Form2::cmdOK_Click() { close(); }

void ShowHelpMessage(const QString& caption, const QString& text) {
  QPointer<Form2>& form = CurrentForm2();
  if (!form) form = new Form2;
  form->setWindowTitle(caption);
  // QPlainTextEdit shows each CR LF pair as one line break; the text itself
  // goes in whole, leading and trailing blanks and breaks included.
  form->HelpMessage->setPlainText(text);
  // A window the user minimized comes back, so "in front" is visible.
  form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  form->show();
  form->raise();
  form->activateWindow();
}

}  // namespace vivedezov
