// Every modal message of the program goes through ShowMessage, so tests can
// answer the boxes instead of a user.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace vivedezov {

enum class MessageButtons { Ok, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

// Shows a modal box with no icon, `title`, `text` and `buttons`, and returns
// the button pressed. With Yes, No and Cancel, Yes is the default button and
// closing the box answers Cancel. The text is shown as plain text (a file path
// may hold '<'); a CR LF line break shows as one line break.
MessageAnswer ShowMessage(QWidget* parent, const QString& title, const QString& text,
                          MessageButtons buttons = MessageButtons::Ok);

// While one exists, ShowMessage shows nothing: it records each box and
// returns the next queued answer. A box with no answer queued is reported to
// `onUnanswered` (by default a fatal error naming the box, so a test fails
// instead of waiting for a user) and answered Ok, or Cancel when asked Yes, No
// or Cancel.
class ScriptedMessageBoxes {
 public:
  struct Shown {
    QString title;
    QString text;
    MessageButtons buttons;
  };
  using UnansweredHandler = std::function<void(const Shown&)>;

  explicit ScriptedMessageBoxes(UnansweredHandler onUnanswered = {});
  ~ScriptedMessageBoxes();
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Queues the answer to the next box.
  void answer(MessageAnswer answer) { answers_.append(answer); }
  [[nodiscard]] const QList<Shown>& shown() const { return shown_; }
  [[nodiscard]] qsizetype unusedAnswers() const { return answers_.size(); }

 private:
  friend MessageAnswer ShowMessage(QWidget*, const QString&, const QString&, MessageButtons);
  MessageAnswer take(Shown shown);

  UnansweredHandler onUnanswered_;
  QList<MessageAnswer> answers_;
  QList<Shown> shown_;
  ScriptedMessageBoxes* replaced_;
};

}  // namespace vivedezov
