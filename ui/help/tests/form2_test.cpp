/*
 * Drives the help window through ShowHelpMessage and Form2::instance the way the Help menu would,
 * finding its two controls by object name. Each private slot is a Qt Test function; cleanup
 * deletes whatever window is left, so each test begins with no help window and its first
 * ShowHelpMessage builds a fresh one. The tests cover the fixed layout and focus order, CR LF text
 * shown untrimmed, reuse of one window across commands, restoring a minimized window, deletion on
 * every way of closing, the button-face background, ignored typing, and quitting when the main
 * window closes.
 */
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "help/help_texts.h"
#include "ui/help/form2.h"

namespace vivedezov {
namespace {

// The program's own help texts, converted from std::string, so line counts and scrolling are
// checked against real content.
QString FormulasText() { return QString::fromStdString(BuildFormulasText(true, true)); }
QString InstructionsText() { return QString::fromStdString(BuildInstructionsText(true)); }
QString AboutText() { return QString::fromStdString(BuildAboutText()); }

// How the help window shows a text: one line per CR LF, nothing trimmed.
QString AsShown(QString text) { return text.replace("\r\n", "\n"); }

template <typename Control>
Control* FindControl(QWidget* form, const char* name) {
  // Tolerates a null form so a test can pass Form2::instance() directly; the warning names the
  // missing control before the QVERIFY on the result fails.
  auto* control = form ? form->findChild<Control*>(name) : nullptr;
  if (!control) qWarning("help window control %s not found", name);
  return control;
}

// Counts every top-level Form2, not just instance(), so a leaked second window would show.
QList<Form2*> HelpWindows() {
  QList<Form2*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<Form2*>(widget)) windows.append(form);
  }
  return windows;
}

// The offscreen platform activates a window only when asked to; wait for it
// so that focus checks see the window's real focus widget.
bool ShowAndWaitActive(const QString& caption, const QString& text) {
  ShowHelpMessage(caption, text);
  // Checks instance() first so qWaitForWindowActive is never handed a null window.
  return Form2::instance() && QTest::qWaitForWindowActive(Form2::instance());
}

// Every way a user can close the help window; each must delete it.
enum class CloseBy { OkClick, OkSpace, Escape, EscapeInText, Return, EnterInText, FrameClose };

}  // namespace

class Form2Test : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function; delete on a null pointer does nothing, and deleting the window
  // resets the QPointer so the next test starts with none.
  void cleanup() {
    delete Form2::instance();
    QVERIFY(HelpWindows().isEmpty());
  }

  void firstHelpCommand_showsTheInitialLayoutWithFocusOnOk() {
    // cleanup guarantees no window exists before this test's first Help command.
    QVERIFY(!Form2::instance());
    QVERIFY(ShowAndWaitActive("Conversion Formulas", FormulasText()));
    Form2* form = Form2::instance();
    QCOMPARE(form->objectName(), "Form2");
    QCOMPARE(form->windowTitle(), "Conversion Formulas");
    QVERIFY(form->isVisible());
    QVERIFY(!form->isModal());
    QVERIFY(!form->parentWidget());
    QCOMPARE(form->size(), QSize(353, 321));
    // Equal minimum and maximum sizes are how a fixed size shows.
    QCOMPARE(form->minimumSize(), form->maximumSize());

    auto* helpMessage = FindControl<QPlainTextEdit>(form, "HelpMessage");
    auto* ok = FindControl<QPushButton>(form, "cmdOK");
    QVERIFY(helpMessage && ok);
    QCOMPARE(helpMessage->geometry(), QRect(8, 8, 337, 273));
    QCOMPARE(ok->geometry(), QRect(136, 288, 81, 25));
    QCOMPARE(ok->text(), "OK");
    QCOMPARE(QApplication::focusWidget(), ok);
    // Tab from OK reaches the text and Tab from the text wraps back to OK, so these two controls
    // are the only tab stops.
    QTest::keyClick(ok, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), helpMessage);
    QTest::keyClick(helpMessage, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ok);

    QVERIFY(helpMessage->isReadOnly());
    QCOMPARE(helpMessage->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(helpMessage->verticalScrollBar()->isVisible());
    // A positive maximum proves there is something to scroll, so the always-on scroll bar is
    // really in use.
    QVERIFY2(helpMessage->verticalScrollBar()->maximum() > 0, "the formulas are longer than the box");
    QCOMPARE(helpMessage->toPlainText(), AsShown(FormulasText()));
  }

  void text_showsOneLinePerBreak_untrimmed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    // Three CR LF pairs give four blocks: "  first", "second  " and two empty ones, the last
    // coming after the final break; blanks are kept.
    QTest::newRow("blanks and breaks at both ends") << QString("  first\r\nsecond  \r\n\r\n") << 4;
    QTest::newRow("About, ending in two breaks") << AboutText() << 3;
    QTest::newRow("Instructions, no break at the end") << InstructionsText() << 18;
    QTest::newRow("Formulas") << FormulasText() << 17;
  }

  void text_showsOneLinePerBreak_untrimmed() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    ShowHelpMessage("Help", text);
    auto* helpMessage = FindControl<QPlainTextEdit>(Form2::instance(), "HelpMessage");
    QVERIFY(helpMessage);
    // blockCount is the number of lines QPlainTextEdit holds, one more than the number of breaks.
    QCOMPARE(helpMessage->blockCount(), lines);
    QCOMPARE(helpMessage->toPlainText(), AsShown(text));
    QVERIFY(!helpMessage->toPlainText().contains('\r'));
  }

  void threeHelpCommands_shareOneWindow_showingTheLast() {
    ShowHelpMessage("Conversion Formulas", FormulasText());
    // A QPointer, so a deleted and rebuilt window would show up as null here.
    QPointer<Form2> first = Form2::instance();
    ShowHelpMessage("Instructions", InstructionsText());
    ShowHelpMessage("About", AboutText());
    QVERIFY(first);
    QCOMPARE(Form2::instance(), first.data());
    QCOMPARE(HelpWindows().size(), 1);
    // The last command's caption and text replace the earlier ones.
    QCOMPARE(first->windowTitle(), "About");
    QCOMPARE(FindControl<QPlainTextEdit>(first, "HelpMessage")->toPlainText(), AsShown(AboutText()));
    QVERIFY(first->isVisible());
  }

  void helpCommand_bringsAMinimizedWindowBack() {
    ShowHelpMessage("About", AboutText());
    // Minimized directly, as the user would, between two Help commands.
    Form2::instance()->setWindowState(Qt::WindowMinimized);
    ShowHelpMessage("Instructions", InstructionsText());
    QVERIFY(!(Form2::instance()->windowState() & Qt::WindowMinimized));
    QVERIFY(Form2::instance()->isVisible());
  }

  void closing_discardsTheWindow_andTheNextCommandBuildsAFreshOne_data() {
    QTest::addColumn<CloseBy>("closeBy");
    QTest::newRow("OK clicked") << CloseBy::OkClick;
    QTest::newRow("space on OK") << CloseBy::OkSpace;
    QTest::newRow("Esc") << CloseBy::Escape;
    QTest::newRow("Esc in the text") << CloseBy::EscapeInText;
    QTest::newRow("Return") << CloseBy::Return;
    QTest::newRow("Enter in the text") << CloseBy::EnterInText;
    QTest::newRow("frame's close control") << CloseBy::FrameClose;
  }

  void closing_discardsTheWindow_andTheNextCommandBuildsAFreshOne() {
    QFETCH(CloseBy, closeBy);
    QVERIFY(ShowAndWaitActive("Instructions", InstructionsText()));
    QPointer<Form2> form = Form2::instance();
    auto* helpMessage = FindControl<QPlainTextEdit>(form, "HelpMessage");
    auto* ok = FindControl<QPushButton>(form, "cmdOK");
    QVERIFY(helpMessage && ok);
    // Leave traces a fresh window must not have: scrolled, focus in the text.
    helpMessage->verticalScrollBar()->setValue(helpMessage->verticalScrollBar()->maximum());
    helpMessage->setFocus();
    // Focus moves through events, so QTRY waits for it instead of checking at once.
    QTRY_COMPARE(QApplication::focusWidget(), helpMessage);

    switch (closeBy) {
      case CloseBy::OkClick: QTest::mouseClick(ok, Qt::LeftButton); break;
      case CloseBy::OkSpace: QTest::keyClick(ok, Qt::Key_Space); break;
      case CloseBy::Escape: QTest::keyClick(form, Qt::Key_Escape); break;
      case CloseBy::EscapeInText: QTest::keyClick(helpMessage, Qt::Key_Escape); break;
      case CloseBy::Return: QTest::keyClick(form, Qt::Key_Return); break;
      case CloseBy::EnterInText: QTest::keyClick(helpMessage, Qt::Key_Enter); break;
      // Closing the QWindow takes the same route as the frame's close control.
      case CloseBy::FrameClose: form->windowHandle()->close(); break;
    }
    QTRY_VERIFY(!form);  // deleted, not just hidden
    QVERIFY(!Form2::instance());
    QVERIFY(HelpWindows().isEmpty());

    QVERIFY(ShowAndWaitActive("About", AboutText()));
    Form2* fresh = Form2::instance();
    QCOMPARE(fresh->windowTitle(), "About");
    QCOMPARE(fresh->size(), QSize(353, 321));
    QCOMPARE(QApplication::focusWidget(), FindControl<QPushButton>(fresh, "cmdOK"));
    // A reused window would still be scrolled to the bottom; a fresh one starts at 0.
    QCOMPARE(FindControl<QPlainTextEdit>(fresh, "HelpMessage")->verticalScrollBar()->value(), 0);
  }

  void textBox_hasTheButtonFaceBackground_notWhite() {
    ShowHelpMessage("About", "short");
    Form2* form = Form2::instance();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* helpMessage = FindControl<QPlainTextEdit>(form, "HelpMessage");
    QVERIFY(helpMessage);
    const QColor buttonFace = form->palette().color(QPalette::Button);
    // Guards the comparison: if the style's button face were white, the check could not tell the
    // two apart.
    QVERIFY(buttonFace != QColor(Qt::white));
    // A pixel well below the one short line is pure background.
    const QImage shown = helpMessage->viewport()->grab().toImage();
    // Halfway across and ten pixels above the viewport's bottom lies well below the one line of
    // "short".
    const QColor background = shown.pixelColor(shown.width() / 2, shown.height() - 10);
    QCOMPARE(background, buttonFace);
  }

  void textBox_ignoresTyping() {
    QVERIFY(ShowAndWaitActive("About", AboutText()));
    auto* helpMessage = FindControl<QPlainTextEdit>(Form2::instance(), "HelpMessage");
    QVERIFY(helpMessage);
    helpMessage->setFocus();
    // Typing, deleting and pasting must all leave the text as it was and the window open.
    QTest::keyClicks(helpMessage, "typed");
    QTest::keyClick(helpMessage, Qt::Key_Backspace);
    QTest::keyClick(helpMessage, Qt::Key_Delete);
    QTest::keyClick(helpMessage, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(helpMessage->toPlainText(), AsShown(AboutText()));
    QVERIFY(Form2::instance());
  }

  void closingTheMainWindow_endsTheProgramWhileHelpIsOpen() {
    // Qt quits on the last window closed only inside its event loop, so run
    // one: closing the main window must end it although help is still open.
    QWidget mainWindow;
    mainWindow.show();
    ShowHelpMessage("About", AboutText());
    // Queued to run once exec starts the event loop, which is where quitting on the last closed
    // window applies.
    QTimer::singleShot(0, &mainWindow, &QWidget::close);
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    // A safety net: if closing the main window fails to end the loop, exec returns 1 after five
    // seconds instead of hanging.
    connect(&stillRunning, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    stillRunning.start(5000);
    // exec returns 0 only when the loop quit because the main window, the last counted window,
    // closed; the help window has quit-on-close turned off, so it does not keep the loop running.
    QCOMPARE(QApplication::exec(), 0);
    QTRY_VERIFY(!Form2::instance());  // the help window goes with the program
  }
};

}  // namespace vivedezov

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(vivedezov::Form2Test)
#include "form2_test.moc"
