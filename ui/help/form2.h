// The help window: a caption, a read-only text and "OK". The Help menu fills
// and shows it through ShowHelpMessage; at most one exists at a time.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace vivedezov {

class Form2 final : public QDialog {
  Q_OBJECT

 public:
  // The help window that exists now, or nullptr before the first Help command
  // and after the window was closed.
  [[nodiscard]] static Form2* instance();

 private:
  friend void ShowHelpMessage(const QString& caption, const QString& text);

  // In its first state: caption "Help", empty text, not yet visible, no
  // owner window, deleted when closed.
  Form2();
  void setupControls();
  void cmdOK_Click();

  QPlainTextEdit* HelpMessage;
  QPushButton* cmdOK;
};

// Puts `caption` and `text` (line breaks as CR LF) into the help window,
// creating the window if none exists, and shows it in front without waiting.
// The text is copied: changing the options later does not change what shows.
void ShowHelpMessage(const QString& caption, const QString& text);

}  // namespace vivedezov
