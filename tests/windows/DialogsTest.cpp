// The dialog seam: scripted answers for all three kinds of dialog, and the real system and
// simple dialogs with their buttons, defaults and results.
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "Dialogs.h"

using namespace vl;

namespace {

// Runs `action` on the first modal window once it is shown, from within its modal loop.
void WhenModal(std::function<void(QWidget*)> action) {
  // The timer has no parent and deletes itself with deleteLater once it is done. Its 5 ms polls
  // run inside the modal loop of the call under test, which would otherwise block the test until
  // someone answers.
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto deadline = std::make_shared<QElapsedTimer>();
  deadline->start();
  // The lambda holds the elapsed timer through a shared_ptr, so the deadline lives exactly as long
  // as the connection and needs no other owner.
  QObject::connect(poll, &QTimer::timeout, [poll, action, deadline] {
    QWidget* modal = QApplication::activeModalWidget();
    // After 5000 ms without a modal window the poll gives up without acting, so a call that never
    // opens a dialog leaves no timer polling behind.
    if (modal || deadline->elapsed() > 5000) {
      // Stopping comes before the action because the action may close the box and run events; a
      // timeout firing then would act on the same or a later box a second time.
      poll->stop();
      poll->deleteLater();
      if (modal) action(modal);
    }
  });
  poll->start();
}

// Records what the message box showed. Buttons holds the standard buttons, sorted by AnswerBox, so
// tests compare the set shown and not the layout order.
struct SeenBox {
  QString Title, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> Buttons;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// Notes what the message box shows, then ends it with `press` (a standard button) or, for
// `QMessageBox::NoButton`, with Esc.
void AnswerBox(SeenBox& seen, QMessageBox::StandardButton press) {
  WhenModal([&seen, press](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      // A modal window that is not a QMessageBox is ended with result 0 and nothing is recorded,
      // so an unexpected dialog fails the comparisons instead of hanging the test.
      static_cast<QDialog*>(modal)->done(0);
      return;
    }
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    for (QAbstractButton* b : box->buttons()) seen.Buttons << box->standardButton(b);
    // The order of buttons() follows the platform's button layout, so sorting makes the comparison
    // independent of it.
    std::sort(seen.Buttons.begin(), seen.Buttons.end());
    if (QPushButton* d = box->defaultButton()) seen.Default = box->standardButton(d);
    if (press == QMessageBox::NoButton) {
      QTest::keyClick(box, Qt::Key_Escape);
      if (box->isVisible()) box->done(0);  // Esc did nothing: do not hang
    } else {
      // `press` must be one of the buttons the box shows, because button() gives no button for any
      // other value; the box's result then follows from that standard button.
      box->button(press)->click();
    }
  });
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function, so a script left by a failing test cannot answer the dialogs
  // of the next one.
  void cleanup() { SetDialogScript({}); }

  void theScriptSeesEverySource() {
    std::vector<DialogRequest> seen;
    // Every request is recorded and answered with 7, so the returned values show which calls pass
    // the script's answer through unchanged.
    SetDialogScript([&seen](const DialogRequest& r) {
      seen.push_back(r);
      return 7;
    });
    QCOMPARE(ShowSystemMessageBox(nullptr, "Empty the list?", "Editor", 4, 2, 1), 7);
    QCOMPARE(ShowSimpleMessage("Vantrel Install is already started!"), 1);  // always 1
    QCOMPARE(seen.size(), 2u);
    QCOMPARE(seen[0].Source, DialogSource::SystemMessageBox);
    QCOMPARE(seen[0].Text, QStringLiteral("Empty the list?"));
    QCOMPARE(seen[0].Caption, QStringLiteral("Editor"));
    QCOMPARE(seen[0].Kind, 4);
    QCOMPARE(seen[0].Buttons, 2);
    QCOMPARE(seen[0].DefaultButton, 1);
    QCOMPARE(seen[1].Source, DialogSource::SimpleDialog);
    QCOMPARE(seen[1].Text, QStringLiteral("Vantrel Install is already started!"));
    // The simple dialog has no caption of its own: it reports the application display name, Kind
    // -1 and Buttons 0.
    QCOMPARE(seen[1].Caption, QGuiApplication::applicationDisplayName());
    QCOMPARE(seen[1].Kind, -1);
    QCOMPARE(seen[1].Buttons, 0);
  }

  void anEmptyScriptRestoresRealDialogs() {
    SetDialogScript([](const DialogRequest&) { return 6; });
    // ScriptedAnswer gives a value only while a script is set; setting an empty function makes the
    // calls show real dialogs again.
    QVERIFY(ScriptedAnswer(DialogRequest{}).has_value());
    SetDialogScript({});
    QVERIFY(!ScriptedAnswer(DialogRequest{}).has_value());
  }

  void aScriptMayReplaceItselfWhileAnswering() {
    SetDialogScript([](const DialogRequest&) {
      // The running script replaces itself; the first call still returns its own 1, and only the
      // next call sees the new script's 2.
      SetDialogScript([](const DialogRequest&) { return 2; });
      return 1;
    });
    QCOMPARE(ShowSystemMessageBox(nullptr, "a", "b", 2, 1, 0), 1);
    QCOMPARE(ShowSystemMessageBox(nullptr, "a", "b", 2, 1, 0), 2);
  }

  void scriptedDialogsAnswerInOrderThenWithTheDefault() {
    {
      // Answers are taken in queue order, Push appends to the queue, and once it is empty
      // DefaultAnswer decides. When the object goes out of scope the script is cleared, which the
      // check after the block confirms.
      ScriptedDialogs script({2, 6});
      QCOMPARE(ShowSystemMessageBox(nullptr, "q1", "c", 1, 1, 0), 2);
      script.Push(7);
      QCOMPARE(ShowSystemMessageBox(nullptr, "q2", "c", 4, 3, 0), 6);
      QCOMPARE(ShowSystemMessageBox(nullptr, "q3", "c", 4, 3, 2), 7);
      QCOMPARE(ShowSystemMessageBox(nullptr, "q4", "c", 4, 3, 2), 2);  // default: Cancel
      QCOMPARE(script.Requests().size(), 4u);
      QCOMPARE(script.Requests()[3].Text, QStringLiteral("q4"));
    }
    QVERIFY(!ScriptedAnswer(DialogRequest{}).has_value());
  }

  void theDefaultAnswerIsTheDefaultButtonsValue() {
    auto answer = [](int buttons, int def) {
      DialogRequest r;
      r.Buttons = buttons;
      r.DefaultButton = def;
      return DefaultAnswer(r);
    };
    // Set 0 has only OK, so any default gives 1. In set 2 default 0 gives Yes (6) and 1 gives No
    // (7), while 2 is out of range and falls back to the first button (6). Set 1 with default 1 is
    // Cancel (2), set 3 with default 2 is Cancel (2), and the unknown set 9 gives 1.
    QCOMPARE(answer(0, 0), 1);
    QCOMPARE(answer(0, 1), 1);
    QCOMPARE(answer(1, 1), 2);
    QCOMPARE(answer(2, 0), 6);
    QCOMPARE(answer(2, 1), 7);
    QCOMPARE(answer(2, 2), 6);
    QCOMPARE(answer(3, 2), 2);
    QCOMPARE(answer(9, 0), 1);
  }

  void lineBreaksBecomeNewlines() {
    // CRLF pairs and lone CR each become a single LF, so no empty line is added between "a" and
    // "b".
    QCOMPARE(NormalizeLineBreaks("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
  }

  void theSystemBoxShowsTheSetAndMapsTheResult() {
    struct Row {
      int Kind, Buttons, Default;
      QMessageBox::Icon Icon;
      QList<QMessageBox::StandardButton> Shown;
      QMessageBox::StandardButton ExpectedDefault, Press;
      int Result;
    };
    using M = QMessageBox;
    // The rows map kind 1 to Warning, 2 to Information, 4 to Question, 5 to Critical and 9 to no
    // icon. Set 8 is shown as a lone OK, and default 5, out of range for Yes/No, leaves Yes as the
    // default.
    const QList<Row> rows = {
        {1, 0, 0, M::Warning, {M::Ok}, M::Ok, M::Ok, 1},
        {2, 1, 1, M::Information, {M::Ok, M::Cancel}, M::Cancel, M::Cancel, 2},
        {4, 2, 1, M::Question, {M::Yes, M::No}, M::No, M::Yes, 6},
        {5, 3, 2, M::Critical, {M::Yes, M::No, M::Cancel}, M::Cancel, M::No, 7},
        {9, 2, 5, M::NoIcon, {M::Yes, M::No}, M::Yes, M::No, 7},
        {3, 8, 0, M::Information, {M::Ok}, M::Ok, M::Ok, 1},
    };
    for (const Row& row : rows) {
      SeenBox seen;
      // The answer is armed before the blocking call, because its poll can only run inside that
      // call's modal loop.
      AnswerBox(seen, row.Press);
      const int result = ShowSystemMessageBox(nullptr, "first\r\nsecond", "Editor", row.Kind,
                                              row.Buttons, row.Default);
      QCOMPARE(result, row.Result);
      QCOMPARE(seen.Title, QStringLiteral("Editor"));
      QCOMPARE(seen.Text, QStringLiteral("first\nsecond"));
      QCOMPARE(seen.Icon, row.Icon);
      auto shown = row.Shown;
      std::sort(shown.begin(), shown.end());
      QCOMPARE(seen.Buttons, shown);
      QCOMPARE(seen.Default, row.ExpectedDefault);
    }
  }

  void escInTheSystemBoxAnswersAsQtDecides() {
    // Esc yields whatever QMessageBox takes as its escape button. OK alone gives 1, and sets with
    // Cancel give 2. Yes/No has no Cancel, so it gives No (7).
    for (const auto& [buttons, result] :
         {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 7}, std::pair{3, 2}}) {
      SeenBox seen;
      AnswerBox(seen, QMessageBox::NoButton);
      QCOMPARE(ShowSystemMessageBox(nullptr, "q", "c", 4, buttons, 0), result);
    }
  }

  void theSimpleDialogHasTextAndOk() {
    // The display name is set first because the simple dialog takes its title from it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vantrel Install"));
    SeenBox seen;
    AnswerBox(seen, QMessageBox::Ok);
    QCOMPARE(ShowSimpleMessage("Vantrel Install is now installed and ready for use. Use\r\nthe "
                               "Dekstop or Start menu shortcuts to start the program"),
             1);
    QCOMPARE(seen.Title, QStringLiteral("Vantrel Install"));
    QVERIFY(seen.Text.contains(QLatin1String("Use\nthe Dekstop")));
    QCOMPARE(seen.Icon, QMessageBox::NoIcon);
    QCOMPARE(seen.Buttons, QList<QMessageBox::StandardButton>({QMessageBox::Ok}));
  }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
