// The message box as a window: kinds, button sets, focus, Esc, Enter, the window
// manager's close, layout from the label's real size, and the dialog script.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

#include "Dialogs.h"
#include "OurMessageBox.h"

using namespace vl;

namespace {

// One line's height as the label lays it out: a fractional height (Windows' font engine) is
// rounded up, where QFontMetrics rounds ascent and descent each.
int LineHeight(const QLabel& label) {
  // With an ascent of 9.4 and a descent of 3.3 this gives ceil(12.7) = 13, where rounding each
  // part would give 9 + 3 = 12.
  return qCeil(QFontMetricsF(label.font()).height());
}

// Matches the MessageBoxCaption that creation sets, as creationSetsTheDefaults checks.
const QString kCaption = QStringLiteral("Vantrel Install");
const QString kOneLine = QStringLiteral("Empty the test list?");
// Four CRLF breaks make five lines; the label must show them as four "\n".
const QString kFiveLines = QStringLiteral(
    "The Central Unit did not answer.\r\nCheck the serial cable,\r\nthe port in the "
    "settings\r\nand the power of the Central Unit,\r\nthen try again.");

// Runs `action` on the first modal window once it is shown, from within its modal loop. Gives
// up after `limitMs`; the returned timer can be deleted to give up earlier.
QPointer<QTimer> WhenModal(std::function<void(QWidget*)> action, int limitMs = 5000) {
  // Works like the poll in the dialogs test, but the returned QPointer lets the caller stop it
  // early. The pointer turns null once the timer has deleted itself.
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto deadline = std::make_shared<QElapsedTimer>();
  deadline->start();
  QObject::connect(poll, &QTimer::timeout, [poll, action, deadline, limitMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal || deadline->elapsed() > limitMs) {
      poll->stop();
      poll->deleteLater();
      if (modal) action(modal);
    }
  });
  poll->start();
  return poll;
}

}  // namespace

class MessageBoxTest : public QObject {
  Q_OBJECT

 private:
  // Owns the box through Qt's parent link, so resetting it frees the form as well.
  std::unique_ptr<QWidget> owner_;
  // Not owning; it is valid only between init and cleanup.
  TMessageBoxForm* form_ = nullptr;

  // Returns the one shown image, or null if none or several are shown, so a comparison against one
  // image also proves the others are hidden.
  QLabel* VisibleImage() const {
    QLabel* shown = nullptr;
    for (QLabel* image :
         {form_->WarningImage, form_->InformationImage, form_->QuestionImage, form_->StopImage}) {
      if (!image->isHidden()) {
        if (shown) return nullptr;  // two visible: wrong
        shown = image;
      }
    }
    return shown;
  }

  // The form's focusWidget is checked even while the box is hidden, so this holds for a prepared
  // box that is not shown yet.
  bool NoButtonFocused() const {
    for (int i = 0; i < 3; ++i)
      if (form_->focusWidget() == form_->Button(i)) return false;
    return true;
  }

  // Shows the prepared box without blocking; the result arrives with finished(int).
  void OpenPrepared() {
    // open() returns at once, unlike exec(), so the test can send keys and read the result later
    // through finished(int).
    form_->open();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
  }

 private slots:
  // Runs before each test function, so every test starts with a freshly created owner and box.
  void init() {
    owner_ = std::make_unique<QWidget>();
    // Within the screen, as QDialog keeps a box on it (the minimal platform's is 240 x 320).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The size is bounded to the screen less 20 px; on the minimal platform's 240 x 320 screen the
    // owner is 220 x 300.
    owner_->setGeometry(QRect(screen.topLeft() + QPoint(10, 10),
                              QSize(640, 480).boundedTo(screen.size() - QSize(20, 20))));
    form_ = new TMessageBoxForm(owner_.get());
  }

  void cleanup() {
    // A box left open would keep the application in a modal state. Button1 is shown in every set
    // of the table, so clicking it ends the box.
    if (form_->isVisible()) form_->Button1->click();
    owner_.reset();  // frees the form with its owner
    form_ = nullptr;
    // Clears any script so later tests see real dialogs.
    SetDialogScript({});
  }

  void creationSetsTheDefaults() {
    QCOMPARE(MessageBoxCaption, kCaption);
    QCOMPARE(form_->windowTitle(), kCaption);
    QCOMPARE(form_->Kind(), 0);
    QCOMPARE(VisibleImage(), form_->WarningImage);
    QCOMPARE(form_->DefaultIndex(), 0);
    QCOMPARE(form_->Button1->text(), QStringLiteral("OK"));
    QVERIFY(!form_->Button1->isHidden());
    QVERIFY(form_->Button2->isHidden());
    QVERIFY(form_->Button3->isHidden());
    QCOMPARE(form_->focusWidget(), form_->Button1);
    for (QLabel* image :
         {form_->WarningImage, form_->InformationImage, form_->QuestionImage, form_->StopImage}) {
      QCOMPARE(image->geometry(), QRect(12, 12, 40, 40));
      QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(40, 40));
    }
    for (int i = 0; i < 3; ++i) QCOMPARE(form_->Button(i)->size(), QSize(75, 25));
    QCOMPARE(form_->MessageLabel->x(), 64);
    // Only non-negative is required, because some platforms report no frame at all.
    QVERIFY(form_->FrameSize().width() >= 0 && form_->FrameSize().height() >= 0);
    // A dialog without caption-bar buttons.
    const Qt::WindowFlags flags = form_->windowFlags();
    // A title bar with neither a close button nor a system menu; together with the refused close
    // events this leaves the buttons as the only way out.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(form_->isModal());
  }

  void theGlobalInstanceIsClearedWhenFreed() {
    // Points the global at the box. Freeing the owner destroys the box, and that alone must reset
    // the global to null.
    MessageBoxForm = form_;
    owner_.reset();
    form_ = nullptr;
    QCOMPARE(MessageBoxForm, nullptr);
    // Recreates the owner and box so cleanup has a form to close.
    init();
  }

  void kindsChooseTheirImage() {
    // Images by kind from 0 to 7: kinds 0 and 1 warning, 2 and 3 information, 4 question, and 5 to
    // 7 stop.
    const QList<QLabel*> expected = {
        form_->WarningImage,  form_->WarningImage, form_->InformationImage, form_->InformationImage,
        form_->QuestionImage, form_->StopImage,    form_->StopImage,        form_->StopImage};
    for (int kind = 0; kind < 8; ++kind) {
      form_->PrepareMessage(kOneLine, kind, ButtonsOk, 0, kCaption);
      QCOMPARE(VisibleImage(), expected[kind]);
      QCOMPARE(form_->Kind(), kind);
    }
  }

  void kind9KeepsThePreviousImage() {
    form_->PrepareMessage(kOneLine, MessageStop, ButtonsOk, 0, kCaption);
    QCOMPARE(VisibleImage(), form_->StopImage);
    // Kinds 9 and -1 lie outside 0 to 7, so both the shown image and Kind() keep their previous
    // values.
    form_->PrepareMessage(QStringLiteral("next"), 9, ButtonsOk, 0, kCaption);
    QCOMPARE(VisibleImage(), form_->StopImage);
    QCOMPARE(form_->Kind(), MessageStop);
    form_->PrepareMessage(QStringLiteral("next"), -1, ButtonsOk, 0, kCaption);
    QCOMPARE(VisibleImage(), form_->StopImage);
    form_->PrepareMessage(QStringLiteral("next"), MessageQuestion, ButtonsOk, 0, kCaption);
    QCOMPARE(VisibleImage(), form_->QuestionImage);
  }

  void buttonSetsFollowTheTable() {
    struct Row {
      int Set;
      QStringList Captions;
      QList<int> Results;
      int CancelIndex;  // -1: none
    };
    // Results are 1 for OK, 2 for Cancel, 6 for Yes and 7 for No. Only the sets that contain a
    // Cancel button have a cancel index.
    const QList<Row> rows = {
        {0, {"OK"}, {1}, -1},
        {1, {"OK", "Cancel"}, {1, 2}, 1},
        {2, {"&Yes", "&No"}, {6, 7}, -1},
        {3, {"&Yes", "&No", "Cancel"}, {6, 7, 2}, 2},
    };
    for (const Row& row : rows) {
      form_->PrepareMessage(kOneLine, MessageQuestion, row.Set, 0, kCaption);
      for (int i = 0; i < 3; ++i) {
        // Buttons beyond the set's caption count must be hidden.
        const bool shown = i < row.Captions.size();
        QCOMPARE(!form_->Button(i)->isHidden(), shown);
        QCOMPARE(form_->IsCancelButton(i), i == row.CancelIndex);
        if (shown) {
          QCOMPARE(form_->Button(i)->text(), row.Captions[i]);
          QCOMPARE(form_->ButtonResult(i), row.Results[i]);
        }
      }
    }
  }

  void aSetOutsideTheTableChangesNoButton() {
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNoCancel, 1, kCaption);
    const QRect b3 = form_->Button3->geometry();
    // Set 7 is not in the table, so the captions, the cancel flag, the visibility and the geometry
    // from the Yes/No/Cancel set stay as they were.
    form_->PrepareMessage(kOneLine, MessageQuestion, 7, 0, kCaption);
    QCOMPARE(form_->Button1->text(), QStringLiteral("&Yes"));
    QVERIFY(!form_->Button3->isHidden());
    QVERIFY(form_->IsCancelButton(2));
    QCOMPARE(form_->Button3->geometry(), b3);
    QCOMPARE(form_->focusWidget(), form_->Button1);  // step 5 still applies
  }

  void theDefaultButtonTakesTheFocus() {
    // The default index decides the focused button even before the box is shown.
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNoCancel, 2, kCaption);
    QCOMPARE(form_->focusWidget(), form_->Button3);
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption);
    QCOMPARE(form_->focusWidget(), form_->Button2);
    QCOMPARE(form_->DefaultIndex(), 1);
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 0, kCaption);
    QCOMPARE(form_->focusWidget(), form_->Button1);
  }

  void aHiddenDefaultButtonLeavesNoButtonFocused() {
    // Set 0 with default index 1: Button2 is hidden.
    form_->PrepareMessage(kOneLine, MessageWarning, ButtonsOk, 1, kCaption);
    // Here the default index 1 points at a hidden button, so no button may hold the focus, while
    // DefaultIndex keeps the 1.
    QVERIFY(NoButtonFocused());
    QCOMPARE(form_->DefaultIndex(), 1);
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 2, kCaption);
    QVERIFY(NoButtonFocused());
    // Still so once shown and active: Qt must not hand the focus to the first button.
    OpenPrepared();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    QVERIFY(NoButtonFocused());
    // Also checks the application focus, so that no push button elsewhere catches Return.
    QVERIFY(!qobject_cast<QPushButton*>(QApplication::focusWidget()));
    QTest::keyClick(form_, Qt::Key_Return);  // Enter presses nothing
    // Return without a focused or default button leaves the box open.
    QVERIFY(form_->isVisible());
  }

  void anInvalidDefaultIndexKeepsTheRememberedOne() {
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption);
    // Index 9 is outside Yes/No's 0 and 1, so the remembered 1 stays, and Button2 keeps the focus.
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 9, kCaption);
    QCOMPARE(form_->focusWidget(), form_->Button2);
    QCOMPARE(form_->DefaultIndex(), 1);
    // Set 0 always puts the first focus on Button1.
    form_->PrepareMessage(kOneLine, MessageWarning, ButtonsOk, -1, kCaption);
    QCOMPARE(form_->focusWidget(), form_->Button1);
    QCOMPARE(form_->DefaultIndex(), 1);
  }

  void theFocusedButtonIsFocusedOnceShown() {
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNoCancel, 1, kCaption);
    OpenPrepared();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    // The focus chosen while preparing survives showing and activation.
    QCOMPARE(QApplication::focusWidget(), form_->Button2);
    // Marked as focused, although no key has moved the focus yet.
    QVERIFY(form_->testAttribute(Qt::WA_KeyboardFocusChange));
  }

  void enterPressesTheFocusedButton() {
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption);
    QSignalSpy finished(form_, &QDialog::finished);
    OpenPrepared();
    QTest::keyClick(form_, Qt::Key_Return);
    QCOMPARE(finished.count(), 1);
    // Return presses the focused Button2, which is No (7).
    QCOMPARE(finished.at(0).at(0).toInt(), int(IdNo));
    QVERIFY(!form_->isVisible());
  }

  // Yes and No carry the standard boxes' mnemonics: Alt with the letter, or the letter alone,
  // presses the button; a letter of no shown button does nothing.
  void mnemonicsPressTheirButtons() {
    const struct {
      int Set;
      Qt::Key Key;
      Qt::KeyboardModifiers Modifiers;
      int Result;  // 0: still open
    } cases[] = {{ButtonsYesNo, Qt::Key_Y, Qt::AltModifier, IdYes},
                 {ButtonsYesNo, Qt::Key_N, Qt::AltModifier, IdNo},
                 {ButtonsYesNoCancel, Qt::Key_N, Qt::NoModifier, IdNo},
                 {ButtonsYesNoCancel, Qt::Key_Y, Qt::NoModifier, IdYes},
                 {ButtonsOk, Qt::Key_Y, Qt::AltModifier, 0},
                 {ButtonsOk, Qt::Key_Y, Qt::NoModifier, 0}};
    for (const auto& c : cases) {
      // The focus on the button that is not the answer.
      form_->PrepareMessage(kOneLine, MessageQuestion, c.Set, c.Result == IdYes ? 1 : 0, kCaption);
      QSignalSpy finished(form_, &QDialog::finished);
      OpenPrepared();
      QVERIFY(QTest::qWaitForWindowActive(form_));
      // Sent to the focused widget, so the key goes the same way as a real key press.
      QTest::keyClick(QApplication::focusWidget(), c.Key, c.Modifiers);
      // The key's name labels a failure, for example "Alt+Y".
      const QString key = QKeySequence(c.Key | c.Modifiers).toString();
      // A button's shortcut presses it as a click the eye can see: a moment later.
      if (c.Result) {
        // QTRY polls because the shortcut's click lands only after a delay.
        QTRY_VERIFY2(finished.count() == 1, qPrintable(key));
        QCOMPARE(finished.at(0).at(0).toInt(), c.Result);
      } else {
        // Waits longer than that delayed click before concluding that no button was pressed.
        QTest::qWait(300);
        QVERIFY2(finished.isEmpty() && form_->isVisible(), qPrintable(key));
        // Closes the box so the next case opens it again from a hidden state.
        form_->Button1->click();
      }
    }
  }

  // A question asked for another window than the box's owner (the history's Delete) leaves the
  // focus in that window.
  void theAskingWindowKeepsTheFocus() {
    if (QGuiApplication::platformName() == QLatin1String("minimal"))
      QSKIP("the minimal platform (Windows pass) activates no window again once a dialog closed");
    owner_->show();
    QWidget asking;
    asking.setGeometry(QRect(owner_->pos() + QPoint(20, 20), QSize(200, 100)));
    auto* field = new QLineEdit(&asking);
    asking.show();
    asking.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&asking));
    field->setFocus();
    // Queued with delay 0, it runs inside ShowMessageBox's modal loop. With form_ as context it is
    // dropped if the box is freed first.
    QTimer::singleShot(0, form_, [this] {
      QVERIFY(QTest::qWaitForWindowExposed(form_));
      form_->Button1->click();
    });
    // Blocks until Button1 (Yes, 6) is clicked from the queued call.
    QCOMPARE(form_->ShowMessageBox(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption),
             int(IdYes));
    // The asking window regains activation asynchronously, so the check is polled.
    QTRY_VERIFY(asking.isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), field);
  }

  void escDoesNothingInSets0And2() {
    // Set 0 is closed with its button 0, OK (1), and set 2 with its button 1, No (7).
    for (const auto& [set, press, result] : {std::tuple{0, 0, 1}, std::tuple{2, 1, 7}}) {
      form_->PrepareMessage(kOneLine, MessageQuestion, set, 0, kCaption);
      QSignalSpy finished(form_, &QDialog::finished);
      OpenPrepared();
      QTest::keyClick(form_, Qt::Key_Escape);
      QTest::keyClick(form_->Button1, Qt::Key_Escape);  // from the focused button, too
      // Even reject(), which would normally end a QDialog, leaves the box open in these sets.
      form_->reject();
      QVERIFY(form_->isVisible());
      QCOMPARE(finished.count(), 0);
      form_->Button(press)->click();
      QCOMPARE(finished.count(), 1);
      QCOMPARE(finished.at(0).at(0).toInt(), result);
    }
  }

  void escGivesCancelInSets1And3() {
    for (int set : {1, 3}) {
      form_->PrepareMessage(kOneLine, MessageQuestion, set, 0, kCaption);
      QSignalSpy finished(form_, &QDialog::finished);
      OpenPrepared();
      // The focus widget may still be null, in which case the key goes to the box itself.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form_,
                      Qt::Key_Escape);
      QCOMPARE(finished.count(), 1);
      QCOMPARE(finished.at(0).at(0).toInt(), int(IdCancel));
      // result() keeps the same 2 that finished(int) carried.
      QCOMPARE(form_->result(), 2);
      QVERIFY(!form_->isVisible());
    }
  }

  void theWindowManagerCannotCloseTheBox() {
    for (int set : {0, 1, 2, 3}) {
      form_->PrepareMessage(kOneLine, MessageQuestion, set, 0, kCaption);
      QSignalSpy finished(form_, &QDialog::finished);
      OpenPrepared();
      // close() returns false because the close event is refused.
      QVERIFY(!form_->close());
      QCloseEvent wmClose;
      // A close event sent to the QWindow stands for the window manager's close request.
      QApplication::sendEvent(form_->windowHandle(), &wmClose);
      QVERIFY(form_->isVisible());
      QCOMPARE(finished.count(), 0);
      form_->Button1->click();
      QCOMPARE(finished.count(), 1);
    }
  }

  void aOneLineMessageIsLaidOutAroundItsLabel() {
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption);
    const QRect label = form_->MessageLabel->geometry();
    QVERIFY(label.height() <= 40);
    QCOMPARE(label.top(), 12 + (40 - label.height()) / 2);
    QCOMPARE(form_->Button1->y(), 62);
    QCOMPARE(form_->Button2->y(), 62);
    // kMinimumOuterSize includes the frame, so subtracting FrameSize gives the minimum client
    // size.
    const QSize minimumClient = TMessageBoxForm::kMinimumOuterSize - form_->FrameSize();
    // Client height is the label's bottom plus 59: a 10 px gap, the 25 px buttons and 24 px below
    // them.
    QCOMPARE(form_->height(), qMax(label.top() + label.height() + 59, minimumClient.height()));
    QCOMPARE(form_->width(), qMax(label.right() + 1 + 8, minimumClient.width()));
    // Buttons are 75 px wide with 5 px between them, so each starts 80 px after the one before it.
    QCOMPARE(form_->Button2->x(), form_->Button1->x() + 80);
    // The label holds its text on one line.
    QCOMPARE(label.height(), LineHeight(*form_->MessageLabel));
  }

  void aFiveLineMessageStartsAtTheImageTop() {
    form_->PrepareMessage(kFiveLines, MessageStop, ButtonsOk, 0, kCaption);
    const QRect label = form_->MessageLabel->geometry();
    QCOMPARE(form_->MessageLabel->text().count(QLatin1Char('\n')), 4);
    // The 5 px allowance covers rounding across five lines.
    QVERIFY(label.height() >= 5 * form_->MessageLabel->fontMetrics().height() - 5);
    QCOMPARE(label.top(), 12);
    QCOMPARE(form_->Button1->y(), 12 + label.height() + 10);
    QCOMPARE(form_->height(), 12 + label.height() + 59);
    QCOMPARE(form_->width(), label.right() + 1 + 8);
    // A single button is centred: (width − 75) / 2, with integer division rounding down.
    QCOMPARE(form_->Button1->x(), (form_->width() - 75) / 2);
  }

  void aLongLineIsNotWrapped() {
    // 300 characters without spaces give the label no place to break the line.
    const QString line(300, QLatin1Char('x'));
    form_->PrepareMessage(line, MessageInformation, ButtonsOkCancel, 0, kCaption);
    const QRect label = form_->MessageLabel->geometry();
    QCOMPARE(label.height(), LineHeight(*form_->MessageLabel));
    QVERIFY(label.width() >= form_->MessageLabel->fontMetrics().horizontalAdvance(line));
    QCOMPARE(form_->width(), label.right() + 1 + 8);
  }

  void showMessageBoxReturnsThePressedButton() {
    bool escapeIgnored = false;
    // Armed before the blocking call. Esc must leave the Yes/No box open, and Button1 then answers
    // Yes.
    WhenModal([&](QWidget* modal) {
      QTest::keyClick(modal, Qt::Key_Escape);
      escapeIgnored = modal->isVisible();
      form_->Button1->click();  // "Yes"
    });
    const int result =
        form_->ShowMessageBox(kOneLine, MessageQuestion, ButtonsYesNo, 1, MessageBoxCaption);
    QVERIFY(escapeIgnored);
    QCOMPARE(result, int(IdYes));
    QCOMPARE(form_->windowTitle(), MessageBoxCaption);
  }

  void theBoxIsCentredOverItsOwner() {
    owner_->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner_.get()));
    QRect box;
    // frameGeometry includes the window frame, which is what QDialog centres.
    WhenModal([&](QWidget* modal) {
      box = modal->frameGeometry();
      form_->Button1->click();
    });
    form_->ShowMessageBox(kOneLine, MessageWarning, ButtonsOk, 0, kCaption);
    // QDialog centres the framed box; where the frame is still unknown (X11 without a window
    // manager) it guesses one (10 x 40 px), which moves the box by up to that much.
    const QRect owner = owner_->frameGeometry();
    QVERIFY(owner.contains(box));
    QVERIFY2(qAbs(box.center().x() - owner.center().x()) <= 12,
             qPrintable(QStringLiteral("%1 vs %2").arg(box.center().x()).arg(owner.center().x())));
  }

  void aNestedCallAsksThroughASecondBox() {
    // A hand-over served by the open box's modal loop asks another question.
    form_->PrepareMessage(kOneLine, MessageQuestion, ButtonsYesNo, 0, kCaption);
    OpenPrepared();
    QWidget* nestedSeen = nullptr;
    WhenModal([&](QWidget* modal) {
      nestedSeen = modal;
      // Clicks OK on the second box, although its default is Cancel, so the result 1 shows the
      // click was served.
      static_cast<TMessageBoxForm*>(modal)->Button1->click();
    });
    const int result =
        form_->ShowMessageBox(QStringLiteral("Second"), MessageStop, ButtonsOkCancel, 1, kCaption);
    QCOMPARE(result, int(IdOk));
    QVERIFY(nestedSeen && nestedSeen != form_);
    QVERIFY(form_->isVisible());
    // The nested question must not overwrite the open box's text.
    QCOMPARE(form_->MessageLabel->text(), kOneLine);
  }

  void aScriptAnswersWithoutShowingAnything() {
    // One queued answer. The watch catches any modal window that appears, which would mean the
    // script was bypassed.
    ScriptedDialogs script({7});
    bool shown = false;
    QPointer<QTimer> watch = WhenModal([&](QWidget* modal) {
      shown = true;
      static_cast<QDialog*>(modal)->done(0);
    });
    QCOMPARE(form_->ShowMessageBox(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption), 7);
    // 30 ms gives the 5 ms poll several chances to see a window.
    QTest::qWait(30);
    // Stops the watch. If it has already deleted itself the QPointer is null, and deleting null
    // does nothing.
    delete watch.data();
    QVERIFY(!shown);
    QCOMPARE(script.Requests().size(), 1u);
    const DialogRequest& r = script.Requests().front();
    QCOMPARE(r.Source, DialogSource::MessageBox);
    QCOMPARE(r.Text, kOneLine);
    QCOMPARE(r.Caption, kCaption);
    // The request carries the kind (question, 4), the set (Yes/No, 2) and the default index as
    // plain ints.
    QCOMPARE(r.Kind, 4);
    QCOMPARE(r.Buttons, 2);
    QCOMPARE(r.DefaultButton, 1);
    // Out of answers: Enter's answer, the default button's value.
    QCOMPARE(form_->ShowMessageBox(kOneLine, MessageQuestion, ButtonsYesNo, 1, kCaption), 7);
    QCOMPARE(form_->ShowMessageBox(kOneLine, MessageQuestion, ButtonsYesNo, 0, kCaption), 6);
  }

  void theFreeFunctionGoesThroughTheInstance() {
    ScriptedDialogs script({2, 6});
    // With no global instance the free function still answers from the script (2); with the global
    // set it answers 6, and both calls are recorded.
    QCOMPARE(vl::ShowMessageBox(kOneLine, MessageWarning, ButtonsOkCancel, 0, kCaption), 2);
    MessageBoxForm = form_;
    QCOMPARE(vl::ShowMessageBox(kOneLine, MessageQuestion, ButtonsYesNo, 0, kCaption), 6);
    // Resets the global before cleanup frees the box.
    MessageBoxForm = nullptr;
    QCOMPARE(script.Requests().size(), 2u);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
