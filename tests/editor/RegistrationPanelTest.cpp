// The editor's remote registration panel over the simulated CU: the link, the engine and its
// hand-over as the window program has them, the engine's tick five times faster.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "EditorFixture.h"
#include "OurMessageBox.h"
#include "QtHandOver.h"
#include "SandboxedQtTest.h"
#include "SimServer.h"
#include "SteadySite.h"

namespace vl {

using test::EditorFixture;

// The main window's part: the link, the engine with its timer and hand-over, the contact and
// the version labels.
class Site final : public EngineClient, public CuContactView {
 public:
  // The simulated CU is started first so its device path exists before the link opens it. The
  // engine's ticks come from this 20 ms timer on the Qt event loop, so they arrive only while that
  // loop runs.
  Site() {
    std::string error;
    // A server that cannot start aborts the whole process through qFatal, because no test in the
    // class can run without it.
    if (!server.Start(&error)) qFatal("%s", error.c_str());
    link.Start();
    engine.Start();
    QObject::connect(&tick, &QTimer::timeout, [this] { engine.AddTick(); });
    tick.start(20);
  }
  // The steps run in this order. The timer stops so no tick reaches a terminating engine.
  // Hand-overs are then served until the engine reports Finished, because it may be blocked in one
  // that only this thread serves, and Join would wait on it forever.
  ~Site() override {
    tick.stop();
    engine.Terminate();
    handOver.ServeUntil([this] { return engine.Finished(); });
    engine.Join();
    // A CU still online is taken offline so the next test's Site starts against a released CU.
    if (link.PortRunning()) TakeCuOffline(link, contact.CuContactEstablished);
  }

  void TestTimeTick() override {}
  // Each registered address goes to the editor form when one exists; with no form the registration
  // is dropped.
  void AddRegisteredUnit() override {
    if (EditDelegateUnitForm)
      EditDelegateUnitForm->AddRegisteredUnit(engine.RegisteredUnitAddress());
  }
  void HandleCuLevelResult() override {}
  void ShowMeasuredChannel() override {}
  void HandleUnitResult() override {}

  // Every message the engine raises is answered IdOk without showing anything.
  int ShowMessage(const std::string&, int, int, int) override { return IdOk; }
  void ShowVersions(const std::string& cu, const std::string& du7k,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
    // The labels are kept as one string so a test can check that leaving the mode rewrote them,
    // e.g. from "2.13 2.06" to "- - - - - -".
    Versions = QString::fromStdString(cu + " " + du7k);
  }

  // The flag is atomic because the engine thread writes it while tests poll it from the UI thread.
  bool Running() const { return engine.AutoAddRunning.load(); }

  // Four steady units, 2001 to 2004, sit behind the simulated CU; tests press their keys to make
  // them register.
  sim::SimServer server{test::SteadySite({test::SteadyUnit(2001), test::SteadyUnit(2002),
                                          test::SteadyUnit(2003), test::SteadyUnit(2004)}),
                        Clock::System()};
  sercomm link;
  QtHandOver handOver;
  CuContactState contact;
  // The engine is declared after link, handOver and contact because it holds references to them:
  // members are built in declaration order and destroyed in reverse.
  MeasEngine engine{link, handOver, *this, contact.CuContactEstablished};
  QTimer tick;
  QString Versions;
  // The context is built last, after every member it refers to; its port callback always names
  // channel 1 on the simulated server's device.
  const RegistrationContext Context{link,
                                    engine,
                                    contact,
                                    *this,
                                    [this] {
                                      return PortChoice{1, server.DevicePath()};
                                    },
                                    [] { return 4; }};
};

class RegistrationPanelTest : public QObject {
  Q_OBJECT

  std::unique_ptr<Site> site;
  // cleanup resets the fixture explicitly before the site, because the form keeps a pointer to
  // site->Context.
  std::unique_ptr<EditorFixture> f;

  TEditDelegateUnitForm& Form() const { return *f->Form; }
  // Waiting keeps the event loop running, for at most a minute, so engine hand-overs and timers
  // are served in the meantime.
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
  // The same button enters the mode when it is off and leaves it when it is on, so a test clicks
  // once to enter and again to leave.
  void Remote() const { Form().AutoAddButton->click(); }
  // With pressKey set, Start first asks a question inside the click, so a test queues its answer
  // beforehand.
  void Start(const QString& expected, bool pressKey, bool clearList) const {
    Form().AutoAddingExpectedRzNumericEdit->setText(expected);
    Form().AutoAddingPressKeyRzCheckBox->setChecked(pressKey);
    Form().AutoAddingClearTableRzCheckBox->setChecked(clearList);
    Form().AutoAddingStartRzButton->click();
  }
  // Counts the requests with command 0x09 to address 0 that the CU has received. Tests take this
  // count before and after a stop to prove the stop sent exactly one acknowledgement of all units.
  int AcknowledgedAll() const { return test::RequestsTo(site->server.Cu(), 0x09, 0); }
  // After a stop: "Start", "Expected:" 0, both boxes clear and usable again.
  bool SettingsReset() const {
    return Form().AutoAddingStartRzButton->text() == "Start" &&
           Form().AutoAddingExpectedRzNumericEdit->text() == "0" &&
           Form().AutoAddingExpectedRzNumericEdit->isEnabled() &&
           !Form().AutoAddingPressKeyRzCheckBox->isChecked() &&
           Form().AutoAddingPressKeyRzCheckBox->isEnabled() &&
           !Form().AutoAddingClearTableRzCheckBox->isChecked() &&
           Form().AutoAddingClearTableRzCheckBox->isEnabled();
  }

 private slots:
  // Each test gets a fresh CU, contact state, engine and editor, so nothing carries over between
  // tests.
  void init() {
    site = std::make_unique<Site>();
    f = std::make_unique<EditorFixture>(&site->Context);
  }
  void cleanup() {
    f.reset();
    site.reset();
  }

  void remoteSwitchesTheModeWithAReadOnlyGrid() {
    f->Seed({{1, 101, "Yes"}});
    QVERIFY(f->Show());
    // The log is cleared so only requests caused by the Remote() below are logged.
    site->server.Cu().ClearLog();
    Remote();
    QVERIFY(site->contact.CuContactEstablished);
    QVERIFY(Form().AutoAddingRzPanel->isVisible());
    QCOMPARE(Form().AutoAddingRzPanel->height(), 43);
    QCOMPARE(Form().AutoAddedIDSCounterRzNumericEdit->text(), QStringLiteral("0"));
    QVERIFY(!Form().EditDelegateMainMenuAddSeatingList->isEnabled());
    QVERIFY(Form().AutoAddButton->isEnabled());

    // Insert, typing, Ctrl+Del and a double click on the test column must each leave the single
    // seeded row untouched and open no cell editor.
    f->GoTo(0, TestTableDS::UnitColumn);
    EditorFixture::Key(Qt::Key_Insert);
    EditorFixture::Type("7");
    QVERIFY2(!f->Grid().EditorOpen(), "typing opens no cell");
    EditorFixture::Key(Qt::Key_Delete, Qt::ControlModifier);
    QTest::mouseDClick(
        f->Grid().viewport(), Qt::LeftButton, {},
        f->Grid().visualRect(f->Grid().Source().index(0, TestTableDS::TestColumn)).center());
    QCOMPARE(f->Rows(), QStringList{"1 101 Yes"});
    QVERIFY(!f->Grid().EditorOpen());
    QVERIFY2(f->Dialogs.Requests().empty(), "Ctrl + Del asks nothing in the mode");

    // Esc, from "Expected:" or anywhere but the grid, neither closes the window nor ends the
    // contact.
    for (QWidget* at : std::initializer_list<QWidget*>{Form().AutoAddingExpectedRzNumericEdit,
                                                       Form().AutoAddingPressKeyRzCheckBox}) {
      at->setFocus();
      QTRY_VERIFY(at->hasFocus());
      QTest::keyClick(at, Qt::Key_Escape);
      QVERIFY(Form().isVisible());
      QVERIFY(site->contact.CuContactEstablished);
    }

    // A value other than the reset text, so the comparison below proves that leaving the mode
    // rewrote the labels.
    site->Versions = "2.13 2.06";
    Remote();
    QVERIFY(!site->contact.CuContactEstablished);
    QVERIFY(!site->server.Cu().RemoteControlActive());
    QCOMPARE(site->Versions, QStringLiteral("- - - - - -"));
    QVERIFY(!Form().AutoAddingRzPanel->isVisible());
    f->GoTo(0, TestTableDS::UnitColumn);
    EditorFixture::Type("7");
    QVERIFY2(f->Grid().EditorOpen(), "the grid is editable again");
  }

  // Expected is 3 and the key press is on, so the broadcast warning is asked once. 2001 and 2003
  // take seats 58 and 59, after the highest seat 57. 2002 is already listed but still counts, so
  // the third contact ends the run by itself.
  void expectedThreeStopsByItselfAndResetsThePanel() {
    f->Seed({{57, 2002, "No"}});
    QVERIFY(f->Show());
    Remote();
    // The answer is queued before Start because the question is asked synchronously inside the
    // click.
    f->Dialogs.Push(IdYes);
    Start(QStringLiteral("3"), true, false);
    const QList<DialogRequest> asked(f->Dialogs.Requests().begin(), f->Dialogs.Requests().end());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].Source, DialogSource::SystemMessageBox);
    QCOMPARE(asked[0].Text,
             QStringLiteral("Selecting Auto-add will send a key-press command to all Delegate "
                            "Units simultaneously.\r\nThis may take some time to complete, "
                            "continue anyway?"));
    QCOMPARE(asked[0].Caption, MessageBoxCaption);
    QCOMPARE(asked[0].Kind, int{MessageQuestion});
    QCOMPARE(asked[0].Buttons, int{ButtonsYesNo});
    QCOMPARE(asked[0].DefaultButton, 1);
    QCOMPARE(Form().AutoAddingStartRzButton->text(), QStringLiteral("Done"));
    QVERIFY(!Form().AutoAddingExpectedRzNumericEdit->isEnabled());
    QVERIFY(!Form().AutoAddingPressKeyRzCheckBox->isEnabled());

    // Running is cleared by the engine thread, so the test polls for it instead of checking once.
    QVERIFY(WaitFor([&] { return !site->Running(); }));
    QVERIFY(SettingsReset());
    QCOMPARE(Form().AutoAddedIDSCounterRzNumericEdit->text(), QStringLiteral("3"));
    QCOMPARE(f->Rows(), (QStringList{"57 2002 No", "58 2001 Yes", "59 2003 Yes"}));
    QCOMPARE(f->Dialogs.Requests().size(), std::size_t{1});
  }

  // The Expected field drops every '-', so typing "-1-2" leaves "12".
  void aTypedMinusIsRefused() {
    QVERIFY(f->Show());
    Remote();
    QLineEdit* expected = Form().AutoAddingExpectedRzNumericEdit;
    expected->clear();
    expected->setFocus();
    QTest::keyClicks(expected, QStringLiteral("-1-2"));
    QCOMPARE(expected->text(), QStringLiteral("12"));
  }

  // While the operator's stop waits, the events go on: "Done", "Remote" and the close are
  // refused until the engine has ended the run.
  void theOperatorsStopAsksThenWaitsWithTheControlsLocked() {
    QVERIFY(f->Show());
    Remote();
    Start(QStringLiteral("0"), false, false);
    // A contact from unit 2004 gives one row before the stop, so the stop ends a run that has
    // already registered.
    test::PressUnitKey(site->server.Cu(), 2004);
    QVERIFY(WaitFor([&] { return f->Rows().size() == 1; }));

    // Two answers are queued: No for the first stop question and Yes for the second.
    f->Dialogs.Push(IdNo);
    f->Dialogs.Push(IdYes);
    Form().AutoAddingStartRzButton->click();
    QVERIFY2(site->Running(), "No keeps it running");
    bool lockedWhileWaiting = false;
    // This zero-delay timer fires inside the second click, because the stop runs the event loop
    // while it waits for the engine. It records whether the controls are locked there and tries a
    // close that must be refused.
    QTimer::singleShot(0, &Form(), [&] {
      lockedWhileWaiting = Form().Registration()->StopWaiting() &&
                           !Form().AutoAddingStartRzButton->isEnabled() &&
                           !Form().RzToolButton3->isEnabled() && !Form().AutoAddButton->isEnabled();
      Form().close();
    });
    // The count is taken just before the Yes, so the comparison below shows the stop sent exactly
    // one acknowledgement of all units.
    const int before = AcknowledgedAll();
    Form().AutoAddingStartRzButton->click();  // Yes
    QVERIFY(lockedWhileWaiting);
    QVERIFY2(Form().isVisible(), "the close was refused while the stop waited");
    QVERIFY(!site->Running());
    QVERIFY(SettingsReset());
    QVERIFY(Form().AutoAddingStartRzButton->isEnabled());
    QVERIFY(Form().RzToolButton3->isEnabled());
    QCOMPARE(AcknowledgedAll(), before + 1);
    // There are two identical questions, one for the No and one for the Yes; the refused close
    // asked nothing of its own.
    QCOMPARE(f->Texts(DialogSource::SystemMessageBox),
             (QStringList{"Stop remote-add?", "Stop remote-add?"}));
  }

  void theAutomaticStopMayComeWhileStopRemoteAddIsOpen() {
    QVERIFY(f->Show());
    Remote();
    Start(QStringLiteral("1"), false, false);
    const int before = AcknowledgedAll();
    // The scripted answer lets unit 2001 meet Expected 1 and waits, with events running, until the
    // run ends by itself. Only then does it answer Yes, which must find the run over and do
    // nothing more.
    SetDialogScript([&](const DialogRequest&) {
      // The real box runs the event loop while it is open, and so does this wait.
      test::PressUnitKey(site->server.Cu(), 2001);
      return WaitFor([&] { return !site->Running(); }) ? IdYes : IdNo;
    });
    Form().AutoAddingStartRzButton->click();
    // The script is cleared so its lambda, which captures this test's locals by reference, cannot
    // run after the test returns.
    SetDialogScript({});
    QVERIFY(!site->Running());
    QCOMPARE(f->Rows(), QStringList{"1 2001 Yes"});
    // There is one acknowledgement: the automatic stop sent it, and the late Yes added none.
    QCOMPARE(AcknowledgedAll(), before + 1);
    QVERIFY(SettingsReset());
  }

  void closingWhileAutoAddingRunsAsksFirst() {
    QVERIFY(f->Show());
    Remote();
    Start(QStringLiteral("0"), false, false);
    // The first click gets No and changes nothing. The second gets Yes: it hides the window, stops
    // the run, leaves the mode and releases the CU.
    f->Dialogs.Push(IdNo);
    f->Dialogs.Push(IdYes);
    Form().RzToolButton3->click();
    QVERIFY(Form().isVisible());
    QVERIFY(site->Running());
    Form().RzToolButton3->click();  // Yes
    QVERIFY(!Form().isVisible());
    QVERIFY(!site->Running());
    QVERIFY(!site->contact.CuContactEstablished);
    QVERIFY(!site->server.Cu().RemoteControlActive());
    QCOMPARE(f->Texts(DialogSource::SystemMessageBox),
             (QStringList{"Auto-adding is running, cancel and exit?",
                          "Auto-adding is running, cancel and exit?"}));
  }

  // A finished or failed test leaves the CU contact established: the editor opens in the mode,
  // and closing it leaves the mode and releases the CU.
  void aTestsContactOpensTheEditorInTheMode() {
    f->Seed({{1, 101, "Yes"}});
    // Contact is established before the editor exists, so Show must find it and enter the mode by
    // itself.
    QVERIFY(CheckCuContact(site->link, site->Context.Port(), 4, site->contact, *site));
    QVERIFY(f->Show());
    QVERIFY(Form().AutoAddingRzPanel->isVisible());
    QVERIFY(!Form().EditDelegateMainMenuAddSeatingList->isEnabled());
    f->GoTo(0, TestTableDS::UnitColumn);
    EditorFixture::Type("7");
    QVERIFY2(!f->Grid().EditorOpen(), "the grid is read-only");
    // With no run active, closing asks nothing, yet it still leaves the mode and releases the CU.
    Form().RzToolButton3->click();
    QVERIFY(!Form().isVisible());
    QVERIFY2(f->Dialogs.Requests().empty(), "nothing runs, nothing is asked");
    QVERIFY(!site->contact.CuContactEstablished);
    QVERIFY(!site->server.Cu().RemoteControlActive());
    QCOMPARE(site->Versions, QStringLiteral("- - - - - -"));
  }
};

}  // namespace vl

VL_QTEST_MAIN(vl::RegistrationPanelTest)
#include "RegistrationPanelTest.moc"
