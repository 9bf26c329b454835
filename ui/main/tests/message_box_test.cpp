// The message-box seam: the real box the user sees, and the scripted one
// that tests use instead.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/main/message_box.h"

using namespace vivedezov;

namespace {

// Waits (in the modal box's own event loop) for the box to show, hands it to
// `inspect`, which must close it.
void WhenBoxShows(std::function<void(QMessageBox&)> inspect) {
  // The timer has no parent; deleteLater below is what frees it, both when a box turns up and when
  // the wait gives up.
  auto* poll = new QTimer;
  // The lambda is not mutable, so a plain captured int could not be counted up; the shared counter
  // lives outside the lambda and can be.
  auto attempts = std::make_shared<int>(0);
  // Using the timer as the context object drops the connection as soon as the timer is deleted.
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Polls every 10 ms and gives up after 200 ticks, about two seconds, rather than hanging the
    // test run.
    if (box == nullptr && ++*attempts < 200) return;
    // Scheduled before `inspect` so the timer goes once control is back in an event loop,
    // whichever way this tick ends.
    poll->deleteLater();
    if (box == nullptr) qFatal("No message box was shown");
    inspect(*box);
  });
  // ShowMessage blocks in the box's modal loop, so that loop delivers these ticks; the timer must
  // start before ShowMessage is called.
  poll->start(10);
}

}  // namespace

// Each private slot is one test case that QTEST_MAIN runs; those ending in _data supply rows to
// the slot of the same name.
class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void realBox_withOk_showsTitleTextAndNoIcon();
  void realBox_question_defaultsToYesAndReturnsThePressedButton_data();
  void realBox_question_defaultsToYesAndReturnsThePressedButton();
  void scripted_recordsBoxesAndAnswersInOrder();
  void scripted_boxWithoutAnswer_isReportedInsteadOfWaiting();
};

void MessageBoxTest::realBox_withOk_showsTitleTextAndNoIcon() {
  QString title, text;
  QMessageBox::StandardButtons buttons;
  // Starting from values a correct box never has means a box that was never inspected still fails
  // the comparisons below.
  QMessageBox::Icon icon = QMessageBox::Critical;
  Qt::TextFormat format = Qt::RichText;
  WhenBoxShows([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    buttons = box.standardButtons();
    icon = box.icon();
    format = box.textFormat();
    // Clicking Ok ends the modal loop, and only then does ShowMessage return.
    box.button(QMessageBox::Ok)->click();
  });
  // The "<the>" in the text checks that the box uses plain text; as rich text it would be read as
  // a tag and vanish.
  const MessageAnswer answer =
      ShowMessage(nullptr, "Copy Data Failed", "Failed to copy <the> data.  The file is probably being edited.");
  QCOMPARE(answer, MessageAnswer::Ok);
  QCOMPARE(title, "Copy Data Failed");
  QCOMPARE(text, "Failed to copy <the> data.  The file is probably being edited.");
  QCOMPARE(buttons, QMessageBox::Ok);
  QCOMPARE(icon, QMessageBox::NoIcon);
  QCOMPARE(format, Qt::PlainText);
}

void MessageBoxTest::realBox_question_defaultsToYesAndReturnsThePressedButton_data() {
  QTest::addColumn<int>("press");  // a QMessageBox button, or 0 for the Escape key
  QTest::addColumn<MessageAnswer>("answer");
  QTest::newRow("yes") << int(QMessageBox::Yes) << MessageAnswer::Yes;
  QTest::newRow("no") << int(QMessageBox::No) << MessageAnswer::No;
  QTest::newRow("cancel") << int(QMessageBox::Cancel) << MessageAnswer::Cancel;
  // Escape closes a Yes/No/Cancel box as Cancel.
  QTest::newRow("escape") << 0 << MessageAnswer::Cancel;
}

void MessageBoxTest::realBox_question_defaultsToYesAndReturnsThePressedButton() {
  QFETCH(int, press);
  QFETCH(MessageAnswer, answer);
  QString title, text;
  QMessageBox::StandardButtons buttons;
  QAbstractButton* defaultButton = nullptr;
  QAbstractButton* yes = nullptr;
  QMessageBox::Icon icon = QMessageBox::Question;
  WhenBoxShows([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    buttons = box.standardButtons();
    defaultButton = box.defaultButton();
    yes = box.button(QMessageBox::Yes);
    icon = box.icon();
    // A press of 0 stands for the Escape key, as the data column says.
    if (press == 0) {
      QTest::keyClick(&box, Qt::Key_Escape);
    } else {
      box.button(static_cast<QMessageBox::StandardButton>(press))->click();
    }
  });
  const MessageAnswer pressed =
      ShowMessage(nullptr, "Restore existing backup?", "There is a backup of \r\n\"/a/b\"", MessageButtons::YesNoCancel);
  QCOMPARE(pressed, answer);
  QCOMPARE(title, "Restore existing backup?");
  QCOMPARE(text, "There is a backup of \n\"/a/b\"");
  QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Yes is the default button, so Enter in this box answers Yes.
  QCOMPARE(defaultButton, yes);
  QCOMPARE(icon, QMessageBox::NoIcon);
}

// Scripted boxes nest: the innermost live ScriptedMessageBoxes answers, taking its queued answers
// in order, and the outer one takes over again once the inner one is destroyed.
void MessageBoxTest::scripted_recordsBoxesAndAnswersInOrder() {
  ScriptedMessageBoxes outer;
  outer.answer(MessageAnswer::Ok);
  {
    ScriptedMessageBoxes inner;
    inner.answer(MessageAnswer::No);
    inner.answer(MessageAnswer::Yes);
    // Answers are used first in, first out: No was queued before Yes.
    QCOMPARE(ShowMessage(nullptr, "Q1", "first", MessageButtons::YesNoCancel), MessageAnswer::No);
    QCOMPARE(ShowMessage(nullptr, "Q2", "second\r\nline", MessageButtons::YesNoCancel), MessageAnswer::Yes);
    QCOMPARE(inner.shown().size(), 2);
    QCOMPARE(inner.shown()[1].title, "Q2");
    QCOMPARE(inner.shown()[1].text, "second\r\nline");  // recorded as the program wrote it
    QCOMPARE(inner.shown()[1].buttons, MessageButtons::YesNoCancel);
    // Every queued answer was used.
    QCOMPARE(inner.unusedAnswers(), 0);
  }
  // The inner script is gone, so the outer one answers with its Ok; it recorded none of the inner
  // boxes, hence a size of 1.
  QCOMPARE(ShowMessage(nullptr, "Backup Failed", "text"), MessageAnswer::Ok);
  QCOMPARE(outer.shown().size(), 1);
  QCOMPARE(outer.shown()[0].title, "Backup Failed");
}

// A box with no queued answer goes to the callback and gets an answer at once, so the test never
// waits on a box nobody closes.
void MessageBoxTest::scripted_boxWithoutAnswer_isReportedInsteadOfWaiting() {
  QStringList reported;
  ScriptedMessageBoxes boxes([&](const ScriptedMessageBoxes::Shown& shown) { reported << shown.title; });
  QCOMPARE(ShowMessage(nullptr, "Unexpected", "text"), MessageAnswer::Ok);
  // With no answer queued, an Ok box gets Ok and a Yes/No/Cancel box gets Cancel.
  QCOMPARE(ShowMessage(nullptr, "Exit?", "text", MessageButtons::YesNoCancel), MessageAnswer::Cancel);
  QCOMPARE(reported, (QStringList{"Unexpected", "Exit?"}));
  // Boxes without an answer are still recorded.
  QCOMPARE(boxes.shown().size(), 2);
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
