#include "message_box.h"

#include <QMessageBox>

namespace vivedezov {
namespace {

ScriptedMessageBoxes* activeScript = nullptr;

void FailUnanswered(const ScriptedMessageBoxes::Shown& shown) {
  qFatal("A message box was shown with no answer queued: \"%s\": \"%s\"", qPrintable(shown.title),
         qPrintable(shown.text));
}

MessageAnswer AnswerFor(int button) {
  switch (button) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Cancel:
      return MessageAnswer::Cancel;
    default:
      return MessageAnswer::Ok;
  }
}

}  // namespace

MessageAnswer ShowMessage(QWidget* parent, const QString& title, const QString& text, MessageButtons buttons) {
  if (activeScript != nullptr) return activeScript->take({title, text, buttons});

  const bool question = buttons == MessageButtons::YesNoCancel;
  QMessageBox box(QMessageBox::NoIcon, title, QString(text).replace("\r\n", "\n"),
                  question ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel : QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  if (question) {
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
  }
  return AnswerFor(box.exec());
}

ScriptedMessageBoxes::ScriptedMessageBoxes(UnansweredHandler onUnanswered)
    : onUnanswered_(onUnanswered ? std::move(onUnanswered) : FailUnanswered),
      replaced_(std::exchange(activeScript, this)) {}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { activeScript = replaced_; }

MessageAnswer ScriptedMessageBoxes::take(Shown shown) {
  shown_.append(shown);
  if (!answers_.isEmpty()) return answers_.takeFirst();
  onUnanswered_(shown);
  return shown.buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

}  // namespace vivedezov
