// The main window's own rules on the offscreen platform: which controls each run state enables,
// the test time field's keys and exit, and the double-clicks that open the details windows. Each
// test function starts in an emptied sandbox; CMakeLists.txt runs them a process each, so they
// run side by side.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <map>

#include "Dialogs.h"
#include "LevelFormat.h"
#include "PlotView.h"
#include "SteadySite.h"
#include "WindowFixture.h"

namespace vl {

namespace {

constexpr const char* InvalidTime = "Invalid time! Use ESC to abandon";

TShowDetailsForm* DetailsWindow(bool centralUnit) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TShowDetailsForm*>(w);
        form && form->ShowCentralUnit() == centralUnit)
      return form;
  return nullptr;
}

// As the platform delivers a double-click: press, release, double-click, release.
void DoubleClick(QWidget* target, QPoint at = {}) {
  if (at.isNull()) at = target->rect().center();
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  QTest::mouseDClick(target, Qt::LeftButton, {}, at);
  QTest::mouseRelease(target, Qt::LeftButton, {}, at);
}

void DoubleClickRow(QTableView* grid, int row) {
  DoubleClick(grid->viewport(), grid->visualRect(grid->model()->index(row, 3)).center());
}

template <class T>
T* Find(const QWidget& w, const std::function<bool(const T&)>& match) {
  for (T* child : w.findChildren<T*>())
    if (match(*child)) return child;
  return nullptr;
}

// A picture of `w` for a person to look at, when VL_SHOTS_DIR names a folder.
void Shot(QWidget& w, const char* name) {
  if (!qEnvironmentVariableIsEmpty("VL_SHOTS_DIR"))
    w.grab().save(qEnvironmentVariable("VL_SHOTS_DIR") + "/" + name + ".png");
}

// Where every widget of the control panel sits in the window.
std::map<const QWidget*, QRect> ControlPanelPlaces(const TMainForm& w) {
  std::map<const QWidget*, QRect> places;
  for (const QWidget* c : w.findChild<QWidget*>("ControlPanel")->findChildren<QWidget*>())
    places[c] = QRect(c->mapTo(&w, QPoint(0, 0)), c->size());
  return places;
}

// The mute level requests in the CU's log, payloads in order.
std::vector<std::vector<std::uint8_t>> MuteRequests(const sim::SimulatedCu& cu) {
  std::vector<std::vector<std::uint8_t>> sent;
  for (const auto& e : cu.Log())
    if (e.Kind == sim::Traffic::Request && e.Payload[0] == 0x47) sent.push_back(e.Payload);
  return sent;
}

QRadioButton* RadioItem(const TMainForm& w, const char* group, const char* item) {
  const auto* box = w.findChild<QGroupBox*>(group);
  return box ? Find<QRadioButton>(*box, [&](const QRadioButton& b) { return b.text() == item; })
             : nullptr;
}

// The timers armed on any window's objects, as "object name, class, interval"; a single-shot
// QTimer does not count.
QStringList PeriodicTimers() {
  QStringList armed;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    QList<QObject*> objects = top->findChildren<QObject*>();
    objects.prepend(top);
    for (QObject* o : objects) {
      if (const auto* t = qobject_cast<QTimer*>(o); t && t->isSingleShot()) continue;
      for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(o))
        armed << QString("%1 %2 %3 ms")
                     .arg(o->objectName(), o->metaObject()->className())
                     .arg(timer.interval);
    }
  }
  return armed;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 public:
  MainFormTest() {
    // Every question is answered Yes: Stop, Clear and the exit with results held.
    SetDialogScript([this](const DialogRequest& r) {
      dialogs.push_back(r);
      if (whileAsked) whileAsked(r);
      return answer ? answer(r) : int(IdYes);
    });
  }

 private:
  // Runs `body` in the active main window, then closes the window whatever the body found.
  void InWindow(const std::function<void(TMainForm&)>& body) {
    bool ran = false;
    test::RunWindow({}, [&](TMainForm& w) {
      w.activateWindow();
      if (QTest::qWaitForWindowActive(&w)) {
        ran = true;
        body(w);
      }
      test::CloseSoon(w);
    });
    QVERIFY2(ran, "the main window never became active");
  }
  // The same over a simulated CU with units 1001 and 1002 on seats 1 and 2.
  void InWindowWithTwoUnits(const std::function<void(TMainForm&)>& body) {
    sim::SimServer server(
        test::SteadySite({test::SteadyUnit(1001, 20), test::SteadyUnit(1002, 20)}),
        Clock::System());
    const std::string error = test::ServeTestList(server, {{1, 1001}, {2, 1002}});
    QVERIFY2(error.empty(), error.c_str());
    InWindow(body);
  }
  int TimeMessages() const {
    return static_cast<int>(std::count_if(dialogs.begin(), dialogs.end(), [](const auto& r) {
      return r.Text == InvalidTime && r.Kind == MessageStop && r.Buttons == ButtonsOk;
    }));
  }
  static void Type(QLineEdit* field, const QString& keys) {
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->clear();
    QTest::keyClicks(field, keys);
  }

  std::vector<DialogRequest> dialogs;
  std::function<void(const DialogRequest&)> whileAsked;
  std::function<int(const DialogRequest&)> answer;  // Yes when empty

  struct Switch {
    const char* Name;
    const char* States;  // run states 0..4: E enabled, D disabled, P enabled with a printer
    std::function<bool()> Enabled;
  };

  // Every control, menu item and tool button whose enabling follows the run state. A control that
  // cannot be found reads as disabled, which the states that enable it catch.
  static std::vector<Switch> Switches(const TMainForm& w) {
    const auto widget = [](const QWidget* c) { return [c] { return c && c->isEnabled(); }; };
    const auto named = [&](const char* name) { return widget(w.findChild<QWidget*>(name)); };
    const auto action = [&](const char* text) -> std::function<bool()> {
      const QAction* a = Find<QAction>(w, [&](const QAction& a) { return a.text() == text; });
      return [a] { return a && a->isEnabled(); };
    };
    const auto tool = [&](const char* hint) {
      return widget(
          Find<QToolButton>(w, [&](const QToolButton& b) { return b.toolTip() == hint; }));
    };
    std::vector<Switch> s = {
        {"SettingsToolButton", "EDDED", tool("Program settings")},
        {"MainMenuFileSettings", "EDDED", action("&Settings...")},
        {"DelegateUnitsToolButton", "EDDED", tool("Edit test list")},
        {"MainMenuEditDelegateUnits", "EDDED", action("&Delegate Units...")},
        {"MainMenuPrinterSettings", "PDDPP", action("Printer settings...")},
        {"TestWhatRadioGroup", "EDDED", named("TestWhatRadioGroup")},
        {"TestTimeEdit", "EDDED", named("TestTimeEdit")},
        {"NumberOfSamplesUpDown", "EDDED", named("NumberOfSamplesUpDown")},
        {"SignalLevelTestTimeoutUpDown", "EDDED", named("SignalLevelTestTimeoutUpDown")},
        {"SignalLevelTestOfflineCountUpDown", "EDDED", named("SignalLevelTestOfflineCountUpDown")},
        {"StartSignalLevelTestButton", "EDDED", named("StartSignalLevelTestButton")},
        {"StopSignalLevelTestButton", "DEDDD", named("StopSignalLevelTestButton")},
        {"PrintButton", "DDDDP", named("PrintButton")},
        {"ExportButton", "DDDDE", named("ExportButton")},
        {"ResetResultButton", "DDDDE", named("ResetResultButton")},
        {"SelectResultUnitRadioGroup", "EEDED", named("SelectResultUnitRadioGroup")},
        {"LevelChangeButton", "DDDDE", named("LevelChangeButton")},
    };
    // The four mute level edits of the mute levels page.
    const auto* setMute =
        Find<QGroupBox>(w, [](const QGroupBox& g) { return g.title() == " Set mute level "; });
    for (int c = 0; c < 4; ++c) {
      const auto inputs = setMute ? setMute->findChildren<QLineEdit*>() : QList<QLineEdit*>();
      s.push_back({"mute level edit", "DDDDE", widget(c < inputs.size() ? inputs[c] : nullptr)});
    }
    return s;
  }

  // The controls that disagree with the run state's column, with what they show.
  static QStringList Mismatches(const TMainForm& w) {
    const int state = w.CurrentRunState();
    QStringList wrong;
    for (const Switch& s : Switches(w)) {
      const char wanted = s.States[state];
      const bool enabled = wanted == 'E' || (wanted == 'P' && w.PrinterCount() > 0);
      if (s.Enabled() != enabled)
        wrong << QString("%1 %2 in state %3")
                     .arg(s.Name, s.Enabled() ? "enabled" : "disabled")
                     .arg(state);
    }
    return wrong;
  }

 private slots:
  void init() {
    test::ClearSandbox();
    dialogs.clear();
    whileAsked = {};
    answer = {};
  }

  // A lost CU closes the port: with the simulator back on the same link (a symbolic link, as
  // vlsim --link makes), the first Start opens the device afresh and makes contact.
  void theFirstStartAfterALostCuMakesContact() {
#ifdef _WIN32
    QSKIP("needs a device link (a symbolic link) to move the setting's device between two CUs");
#else
    QTemporaryDir links;
    const std::filesystem::path link = links.path().toStdString() + "/cu";
    const sim::CuConfig site = test::SteadySite({test::SteadyUnit(1001, 20)});
    sim::SimServer first(site, Clock::System()), second(site, Clock::System());
    std::string error;
    QVERIFY2(first.Start(&error), error.c_str());
    std::filesystem::create_symlink(first.DevicePath(), link);
    QSettings("Vantrel", "VLInstall").setValue("ComPortDevice", QString::fromStdString(link));
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(), {{1, 1001}}).empty());
    InWindow([&](TMainForm& w) {
      auto* start = w.findChild<QPushButton*>("StartSignalLevelTestButton");
      start->click();
      QTRY_VERIFY_WITH_TIMEOUT(w.Run().MeasuredRow().has_value(), 60000);
      sim::FaultSettings gone;
      gone.VanishAfter = 1;
      first.Cu().SetFaults(gone);
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestFailed, 5000);
      QVERIFY(std::ranges::any_of(dialogs, [&](const DialogRequest& r) {
        return r.Text == QString::fromStdString("Lost contact with the Central Unit (" +
                                                link.string() + ").");
      }));
      QCOMPARE(w.Run().Rows()[0].ContactCount + w.Run().Rows()[0].NoContactCount, 0);

      QVERIFY2(second.Start(&error), error.c_str());
      std::filesystem::remove(link);
      std::filesystem::create_symlink(second.DevicePath(), link);
      dialogs.clear();
      start->click();
      QCOMPARE(w.CurrentRunState(), TestRunning);
      QVERIFY(second.Cu().RemoteControlActive());
      // Stopped in the CU phase, before any unit was measured: the test has failed.
      w.findChild<QPushButton*>("StopSignalLevelTestButton")->click();
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestFailed, 60000);
    });
#endif
  }

  // Every state the window reaches, driven for real against the simulated CU.
  void everyControlFollowsTheRunState() {
    sim::SimServer server(test::SteadySite({test::SteadyUnit(1001, 20)}), Clock::System());
    const std::string error = test::UseSimulator(server);
    // One lost reply must fail a reading here: no resends.
    QSettings("Vantrel", "VLInstall").setValue("LinkRetries", 0);
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(), {{1, 1001}}).empty());
    InWindow([&](TMainForm& w) {
      auto* page = w.findChild<QTabWidget*>();
      auto* time = w.findChild<QLineEdit*>("TestTimeEdit");
      auto* start = w.findChild<QPushButton*>("StartSignalLevelTestButton");
      auto* stop = w.findChild<QPushButton*>("StopSignalLevelTestButton");
      auto* clear = w.findChild<QPushButton*>("ResetResultButton");
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      QVERIFY(w.PrinterCount() > 0);  // the built-in PDF printer always counts
      QCOMPARE(w.CurrentRunState(), WaitingForStart);
      QCOMPARE(Mismatches(w), QStringList());

      // The click on Start takes the focus from the time field, which is validated first: a time
      // of 0 ends the test after its first pass, each unit measured once.
      Type(time, "0:00");
      QCOMPARE(page->currentIndex(), 0);  // the window opens on "Measurement"
      page->setCurrentIndex(1);
      QTest::mouseClick(start, Qt::LeftButton);
      QCOMPARE(time->text(), QString("00:00:00"));
      QCOMPARE(w.CurrentRunState(), TestRunning);
      QCOMPARE(page->currentIndex(), 1);  // the page stays where the operator put it
      QCOMPARE(Mismatches(w), QStringList());
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);
      QCOMPARE(page->currentIndex(), 1);
      QCOMPARE(Mismatches(w), QStringList());
      QCOMPARE(grid->model()->index(0, 10).data().toString(), QString("1"));

      clear->click();
      QCOMPARE(w.CurrentRunState(), WaitingForStart);
      QCOMPARE(page->currentIndex(), 1);
      QCOMPARE(Mismatches(w), QStringList());

      // Stop during the CU levels: finishing until the channels are sampled; with no unit
      // measured the test failed.
      start->click();
      QCOMPARE(w.CurrentRunState(), TestRunning);
      stop->click();
      QCOMPARE(w.CurrentRunState(), FinishingTest);
      QCOMPARE(Mismatches(w), QStringList());
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestFailed, 60000);
      QCOMPARE(Mismatches(w), QStringList());

      // Only the CU, sampled until a sampling fails: the CU stops answering.
      RadioItem(w, "TestWhatRadioGroup", "Only CU")->click();
      start->click();
      QCOMPARE(w.CurrentRunState(), TestRunning);
      sim::FaultSettings silent;
      silent.Silent = true;
      server.Cu().SetFaults(silent);
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestFailed, 60000);
      server.Cu().SetFaults({});
      QCOMPARE(Mismatches(w), QStringList());
    });
  }

  void theTimeFieldTakesOnlyItsKeys() {
    InWindow([&](TMainForm& w) {
      auto* time = w.findChild<QLineEdit*>("TestTimeEdit");
      const struct {
        const char* Typed;
        const char* Shown;
      } cases[] = {{"1:30", "1:30"}, {"1a:b3 0-", "1:30"}, {"12.5,+", "125"}, {"::9", "::9"}};
      for (const auto& c : cases) {
        Type(time, c.Typed);
        QCOMPARE(time->text(), QString(c.Shown));
      }
      // The keys that type nothing edit as in any field: replacing the whole time is a selection
      // and the new digits.
      time->setText("01:00:00");
      QTest::keyClick(time, Qt::Key_Home);
      QTest::keyClick(time, Qt::Key_End, Qt::ShiftModifier);
      QTest::keyClicks(time, "2:00");
      QCOMPARE(time->text(), QString("2:00"));
      QTest::keyClick(time, Qt::Key_Home);
      QTest::keyClick(time, Qt::Key_Delete);
      QTest::keyClick(time, Qt::Key_End);
      QTest::keyClick(time, Qt::Key_Backspace);
      QTest::keyClick(time, Qt::Key_Left, Qt::ShiftModifier);
      QTest::keyClick(time, Qt::Key_9);
      QCOMPARE(time->text(), QString(":9"));
      QTest::keyClick(time, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(time, Qt::Key_4);
      QCOMPARE(time->text(), QString("4"));
      // A selection made with the mouse is typed over too.
      time->setText("12:34:56");
      const QPoint left(3, time->height() / 2), right(time->width() - 3, time->height() / 2);
      QTest::mousePress(time, Qt::LeftButton, {}, left);
      QTest::mouseMove(time, right);
      QTest::mouseRelease(time, Qt::LeftButton, {}, right);
      QCOMPARE(time->selectedText(), QString("12:34:56"));
      Shot(*time->parentWidget(), "time-field-selected");
      QTest::keyClicks(time, "7");
      QCOMPARE(time->text(), QString("7"));
      // Return and a paste type nothing.
      QTest::keyClick(time, Qt::Key_Return);
      QGuiApplication::clipboard()->setText("ab");
      QTest::keyClick(time, Qt::Key_V, Qt::ControlModifier);
      QTest::keyClick(time, Qt::Key_Insert, Qt::ShiftModifier);
      QCOMPARE(time->text(), QString("7"));
      // Escape abandons the edit for the last valid time.
      QTest::keyClick(time, Qt::Key_Escape);
      QCOMPARE(time->text(), QString("01:00:00"));
      QVERIFY(dialogs.empty());
    });
  }

  void theTimeIsValidatedWhenTheFocusMovesOn() {
    InWindow([&](TMainForm& w) {
      auto* time = w.findChild<QLineEdit*>("TestTimeEdit");
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      const struct {
        const char* How;
        std::function<void()> Leave;
      } ways[] = {
          {"Tab", [&] { QTest::keyClick(time, Qt::Key_Tab); }},
          {"Backtab", [&] { QTest::keyClick(time, Qt::Key_Backtab); }},
          {"click", [&] { QTest::mouseClick(grid->viewport(), Qt::LeftButton); }},
      };
      std::uint32_t seconds = 90;
      for (const auto& way : ways) {
        ++seconds;
        const QString shown = QString("00:01:%1").arg(seconds - 60);
        Type(time, QString("1:%1").arg(seconds - 60));
        way.Leave();
        QTRY_VERIFY2(!time->hasFocus(), way.How);
        QCOMPARE(time->text(), shown);

        dialogs.clear();
        Type(time, "90:00");
        way.Leave();
        QCOMPARE(TimeMessages(), 1);
        QTRY_VERIFY2(time->hasFocus(), way.How);
        QCOMPARE(time->text(), QString("90:00"));
        QTest::keyClick(time, Qt::Key_Escape);  // the time taken last
        QCOMPARE(time->text(), shown);
      }

      // The window losing activation is no exit: the text stays as typed, unjudged.
      dialogs.clear();
      Type(time, "90:00");
      QWidget other;
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
      QCOMPARE(w.focusWidget(), time);
      if (QGuiApplication::platformName() == QLatin1String("minimal"))
        QSKIP("the minimal platform (Windows pass) activates a window only once");
      w.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&w));
      QTRY_VERIFY(time->hasFocus());
      QCOMPARE(time->text(), QString("90:00"));
      QCOMPARE(TimeMessages(), 0);

      // A second exit while the message is up is not judged again.
      whileAsked = [&](const DialogRequest&) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(time, &out);
      };
      QTest::keyClick(time, Qt::Key_Tab);
      whileAsked = nullptr;
      QCOMPARE(TimeMessages(), 1);
      QTRY_VERIFY(time->hasFocus());

      // A click on Start with an invalid time: the one message, no test, the focus back.
      dialogs.clear();
      QTest::mouseClick(w.findChild<QPushButton*>("StartSignalLevelTestButton"), Qt::LeftButton);
      QTRY_VERIFY(time->hasFocus());
      QCOMPARE(TimeMessages(), 1);
      QCOMPARE(dialogs.size(), std::size_t{1});
      QCOMPARE(w.CurrentRunState(), WaitingForStart);
    });
  }

  void doubleClicksOpenTheDetails() {
    InWindowWithTwoUnits([&](TMainForm& w) {
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      auto* group = w.findChild<QGroupBox*>("SignalLevelNoiseLevelGroupBox");
      TShowDetailsForm* du = DetailsWindow(false);
      TShowDetailsForm* cu = DetailsWindow(true);
      QVERIFY(du && cu);
      const auto onRow = [&](int row) { DoubleClickRow(grid, row); };
      QList<QWidget*> cuLevels = group->findChildren<QWidget*>();
      QCOMPARE(cuLevels.size(), 16);  // eight labels and eight read-only fields
      cuLevels.prepend(group);

      // An empty list shows one blank row; double-clicking it does nothing.
      RadioItem(w, "TestWhatRadioGroup", "Only CU")->click();
      QCOMPARE(grid->model()->rowCount(), 1);
      du->DetailsRowIndex = 7;
      onRow(0);
      QCOMPARE(du->DetailsRowIndex, 7);

      // Before a test the row is taken, but neither details window opens.
      RadioItem(w, "TestWhatRadioGroup", "Selected")->click();
      QCOMPARE(grid->model()->rowCount(), 2);
      onRow(1);
      QCOMPARE(du->DetailsRowIndex, 1);
      for (QWidget* target : cuLevels) DoubleClick(target);
      QVERIFY(!du->isVisible() && !cu->isVisible());

      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);
      for (int row : {1, 0}) {
        du->hide();
        onRow(row);
        QTRY_VERIFY(du->isVisible());
        QCOMPARE(du->DetailsRowIndex, row);
        QCOMPARE(du->SeatNumberEdit->text(), QString::number(row + 1));
      }
      for (QWidget* target : cuLevels) {
        cu->hide();
        DoubleClick(target);
        QTRY_VERIFY2(cu->isVisible(), qPrintable(target->metaObject()->className() + QString(" ") +
                                                 target->property("text").toString()));
      }
    });
  }

  // A test of two units with both details windows open: each result, the unit switch, another
  // row and Clear reach them; the status bar names each seat as its measurement starts; the
  // control panel stays where it was when the firmware versions arrive.
  void detailsWindowsAndStatusFollowTheTest() {
    InWindowWithTwoUnits([&](TMainForm& w) {
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      TShowDetailsForm* du = DetailsWindow(false);
      TShowDetailsForm* cu = DetailsWindow(true);
      QVERIFY(du && cu);
      const auto onRow = [&](int row) { DoubleClickRow(grid, row); };
      // Panels 0..4 come first, in order.
      const QList<QLabel*> panels = w.statusBar()->findChildren<QLabel*>();
      QVERIFY(panels.size() >= 5);
      // Panel 3 as each unit's measurement begins, that is when panel 4 turns to its first channel.
      QStringList seatsNamed;
      QString channel;
      QTimer look;
      connect(&look, &QTimer::timeout, &look, [&] {
        if (panels[4]->text() == channel) return;
        channel = panels[4]->text();
        if (channel == "Audio channel 1") seatsNamed << panels[3]->text();
      });
      look.start(2);
      const auto places = ControlPanelPlaces(w);

      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      QCOMPARE(w.CurrentRunState(), TestRunning);
      QCOMPARE(ControlPanelPlaces(w), places);
      // Opened before any unit's result, the unit window follows every result.
      onRow(0);
      QTRY_VERIFY(du->isVisible());
      DoubleClick(w.findChild<QGroupBox*>("SignalLevelNoiseLevelGroupBox"));
      QTRY_VERIFY(cu->isVisible());
      QCOMPARE(du->DUContactEdit->text(), QString("0"));
      QTRY_COMPARE_WITH_TIMEOUT(du->DUContactEdit->text(), QString("1"), 60000);
      QCOMPARE(du->LevelEdits[0][2]->text(), QString("1.758"));  // step 90
      QCOMPARE(cu->LevelEdits[0][2]->text(), QString("0.352"));  // noise step 18
      QTRY_COMPARE_WITH_TIMEOUT(du->DUContactEdit->text(), QString("2"), 60000);
      look.stop();
      // The plots: the unit's level in both passes, the CU's noise channel with its mean.
      const std::optional<double> step90 = 90 * VoltsPerStep;
      const std::vector<PlotLine>& lines = du->LevelsPlotView->Shown().Lines;
      QVERIFY(lines.size() >= 4 && lines[0].Values.size() >= 2);
      QCOMPARE(lines[0].Values[0], step90);
      QCOMPARE(lines[0].Values[1], step90);
      QCOMPARE(cu->NoisePlotView->Shown().Bars.at(0).Mean,
               std::optional<double>(18 * VoltsPerStep));
      // The CU phase's first channel, then the seats in turn.
      QVERIFY(seatsNamed.size() >= 4);
      QCOMPARE(seatsNamed[0], QString("Measuring CU levels"));
      for (int i = 1; i < seatsNamed.size(); ++i)
        QCOMPARE(seatsNamed[i], QString("Measuring seat %1 levels").arg((i - 1) % 2 + 1));

      Shot(w, "main-during-test");
      Shot(*du, "du-details-during-test");
      Shot(*cu, "cu-details-during-test");

      // Another row while the window is open.
      onRow(1);
      QCOMPARE(du->SeatNumberEdit->text(), QString("2"));
      QCOMPARE(du->SeatIDEdit->text(), QString("00001002"));

      // The unit switch reaches both windows at once.
      RadioItem(w, "SelectResultUnitRadioGroup", "uV")->click();
      QCOMPARE(du->LevelEdits[0][2]->text(), QString("90uV"));
      QCOMPARE(cu->LevelEdits[0][2]->text(), QString("950uV"));
      QCOMPARE(du->LevelsPlotView->Shown().Title, std::string("Mean level per pass (uV)"));
      QCOMPARE(du->LevelsPlotView->Shown().Lines.at(0).Values.at(0), std::optional<double>(90));
      QCOMPARE(cu->NoisePlotView->Shown().Bars.at(0).Mean, std::optional<double>(950));
      RadioItem(w, "SelectResultUnitRadioGroup", "Raw")->click();
      QCOMPARE(du->LevelEdits[0][2]->text(), QString("1.758"));

      w.findChild<QPushButton*>("StopSignalLevelTestButton")->click();
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);
      QCOMPARE(ControlPanelPlaces(w), places);
      // Clear hides both and leaves nothing of the test in them for the next opening.
      w.findChild<QPushButton*>("ResetResultButton")->click();
      QVERIFY(!du->isVisible() && !cu->isVisible());
      QCOMPARE(du->DUContactEdit->text(), QString("0"));
      QCOMPARE(du->LevelEdits[0][2]->text(), QString("- - - -"));
      QCOMPARE(cu->LevelEdits[0][2]->text(), QString("- - - -"));
      for (const std::optional<double>& v : du->LevelsPlotView->Shown().Lines.at(0).Values)
        QVERIFY(!v);
      QCOMPARE(cu->NoisePlotView->Shown().Bars.at(0), PlotBar{});
    });
  }

  // Tab visits each control once: the read-only level fields are left out, the grid takes the
  // focus once and Tab leaves it again. Clear and Export have their mnemonics.
  void tabGoesThroughTheWindowOnce() {
    InWindow([&](TMainForm& w) {
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      auto* start = w.findChild<QPushButton*>("StartSignalLevelTestButton");
      start->setFocus();
      QTRY_VERIFY(start->hasFocus());
      QList<QWidget*> chain;
      while (!chain.contains(QApplication::focusWidget()) && chain.size() < 100) {
        chain << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      QCOMPARE(QApplication::focusWidget(), start);  // round the whole window
      QCOMPARE(chain.count(grid), qsizetype{1});
      QVERIFY(chain.contains(w.findChild<QLineEdit*>("TestTimeEdit")));
      for (QWidget* c : chain) {
        const auto* field = qobject_cast<QLineEdit*>(c);
        QVERIFY2(!field || !field->isReadOnly(), qPrintable(field ? field->text() : QString()));
      }
      QCOMPARE(w.findChild<QPushButton*>("ResetResultButton")->shortcut(),
               QKeySequence(Qt::AltModifier | Qt::Key_C));
      QCOMPARE(w.findChild<QPushButton*>("ExportButton")->shortcut(),
               QKeySequence(Qt::AltModifier | Qt::Key_X));
    });
  }

  // While the window waits on a silent CU it shows the busy cursor and says what it waits for;
  // both go once the wait is over.
  void waitingOnTheCuShowsItself() {
    sim::CuConfig site = test::SteadySite({});
    site.Faults.Silent = true;
    sim::SimServer server(site, Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    InWindow([&](TMainForm& w) {
      QString shownWhileAsked;
      bool busyWhileAsked = false;
      whileAsked = [&](const DialogRequest&) {
        shownWhileAsked = w.statusBar()->currentMessage();
        busyWhileAsked = QApplication::overrideCursor() &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      };
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      QVERIFY(!dialogs.empty());  // the contact check failed
      QCOMPARE(shownWhileAsked, QString("Waiting for the Central Unit ..."));
      QVERIFY(busyWhileAsked);
      QTRY_VERIFY(!QApplication::overrideCursor());
      QCOMPARE(w.statusBar()->currentMessage(), QString());
      whileAsked = nullptr;
    });
  }

  // "Set" answered No sends nothing and keeps the typed level; a later Yes sends it, clamped
  // to the largest step.
  void setAnsweredNoKeepsTheChange() {
    sim::SimServer server(test::SteadySite({}), Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    InWindow([&](TMainForm& w) {
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);
      w.findChild<QTabWidget*>()->setCurrentIndex(1);
      const auto* setMute =
          Find<QGroupBox>(w, [](const QGroupBox& g) { return g.title() == " Set mute level "; });
      QVERIFY(setMute);
      const QList<QLineEdit*> inputs = setMute->findChildren<QLineEdit*>();
      QCOMPARE(inputs.size(), 4);
      auto* set = w.findChild<QPushButton*>("LevelChangeButton");
      Type(inputs[1], "4.9999999");
      server.Cu().ClearLog();
      dialogs.clear();
      answer = [](const DialogRequest& r) {
        return r.Text.startsWith("Changing the factory") ? int(IdNo) : int(IdYes);
      };
      QTest::mouseClick(set, Qt::LeftButton);
      QCOMPARE(dialogs.size(), std::size_t{1});
      QVERIFY(MuteRequests(server.Cu()).empty());
      QCOMPARE(inputs[1]->text(), QString("4.9999999"));

      answer = nullptr;
      dialogs.clear();
      QTest::mouseClick(set, Qt::LeftButton);
      QCOMPARE(MuteRequests(server.Cu()), (std::vector<std::vector<std::uint8_t>>{{0x47, 1, 255}}));
      QCOMPARE(dialogs.back().Text, QString("New mute levels successfully set"));
      QCOMPARE(inputs[1]->text(), QString("4.980"));
      // Filled again, the edit counts as unchanged: the next Set sends nothing.
      server.Cu().ClearLog();
      QTest::mouseClick(set, Qt::LeftButton);
      QVERIFY(MuteRequests(server.Cu()).empty());
    });
  }

  // Idle, with the port closed and with the CU held after a test, the window arms no periodic
  // timer once the views have laid themselves out (Qt's own 0 ms timers, fired once): the
  // engine's tick runs while the test does and stops with it.
  void anIdleWindowArmsNoPeriodicTimer() {
    sim::SimServer server(test::SteadySite({}), Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    InWindow([&](TMainForm& w) {
      QTRY_COMPARE(PeriodicTimers().join(", "), QString());
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      QCOMPARE(w.CurrentRunState(), TestRunning);
      QVERIFY2(PeriodicTimers().contains("EngineTickTimer QTimer 100 ms"),
               qPrintable(PeriodicTimers().join(", ")));
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);
      QVERIFY(w.Contact().CuContactEstablished.load());
      QTRY_COMPARE(PeriodicTimers().join(", "), QString());
    });
  }

  // A quiet room: a strong seat, a weak one, one with a low battery, one too weak, one that never
  // answers and one the stopped test never reached.
  void theGridJudgesEverySeat() {
    const auto unit = [](std::uint32_t address, std::uint8_t cu, std::uint8_t battery) {
      sim::UnitConfig u = test::SteadyUnit(address, 20);
      u.CuLevels = {cu, cu, cu, cu};
      u.AudioLevel = u.DataLevel = 32;
      u.Battery = battery;
      return u;
    };
    sim::UnitConfig silent = unit(1005, 32, 200);
    silent.AnswerProbability = 0;
    sim::CuConfig site =
        test::SteadySite({unit(1001, 32, 200), unit(1002, 160, 200), unit(1003, 32, 150),
                          unit(1004, 176, 200), silent, unit(1006, 32, 200)});
    site.Noise = {184, 184, 184, 184};  // 1 uV
    site.MuteLevels = site.Noise;       // the CU opens for every seat
    sim::SimServer server(site, Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(!test::MakeTestTable(test::TemplateBesideProgram(),
                                 {{1, 1001}, {2, 1002}, {3, 1003}, {4, 1004}, {5, 1005}, {6, 1006}})
                 .empty());
    InWindow([&](TMainForm& w) {
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      auto* summary = w.findChild<QLabel*>("VerdictSummaryPanel");
      QVERIFY(summary);
      QAbstractItemModel* model = grid->model();
      QCOMPARE(model->columnCount(), 13);
      QCOMPARE(model->headerData(12, Qt::Horizontal).toString(), QString("Verdict"));
      QCOMPARE(model->index(0, 12).data().toString(), QString());  // no verdict before a test

      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      // Stopped while the silent seat is measured: the last seat is never reached.
      QTRY_VERIFY_WITH_TIMEOUT(w.Run().Rows()[3].ContactCount > 0, 60000);
      w.findChild<QPushButton*>("StopSignalLevelTestButton")->click();
      QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);

      const struct {
        const char* Verdict;
        const char* Reason;
        QColor Colour;
      } rows[] = {
          {"Pass", "", QColor(0x2e, 0x7d, 0x32)},
          {"Weak", "CU audio 1: 16uV, margin 24.1 dB", QColor(0xff, 0xb3, 0x00)},
          {"Weak", "battery 4.395 V", QColor(0xff, 0xb3, 0x00)},
          {"Fail", "CU audio 1: 8uV, margin 18.1 dB", QColor(0xc6, 0x28, 0x28)},
          {"Fail", "no contact", QColor(0xc6, 0x28, 0x28)},
          {"Not tested", "not reached", QColor(0xbd, 0xbd, 0xbd)},
      };
      for (int r = 0; r < 6; ++r) {
        const QModelIndex cell = model->index(r, 12);
        QCOMPARE(cell.data().toString(), QString(rows[r].Verdict));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString().section(u'\n', 0, 0),
                 QString(rows[r].Reason));
        QCOMPARE(cell.data(Qt::BackgroundRole).value<QBrush>().color(), rows[r].Colour);
      }
      QCOMPARE(model->index(1, 3).data().toString(), QString("3.125"));  // the levels unchanged
      QCOMPARE(summary->text(), QString("Pass 1, Weak 2, Fail 2, Not tested 1"));

      w.findChild<QPushButton*>("ResetResultButton")->click();
      QCOMPARE(w.CurrentRunState(), WaitingForStart);
      QCOMPARE(model->index(0, 12).data().toString(), QString());
      QCOMPARE(summary->text(), QString());
    });
  }
};

}  // namespace vl

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    vl::MainFormTest test;
    return QTest::qExec(&test, argc, argv);
  });
}

#include "MainFormTest.moc"
