// The window program from its entry to its close, on the offscreen platform. Every test function
// runs in a process of its own (see CMakeLists.txt) with its own settings, data and runtime
// folders, because the settings store keeps its paths for the life of a process.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>

#include "Dialogs.h"
#include "FaultVfs.h"
#include "SteadySite.h"
#include "TestTable.h"
#include "WindowFixture.h"

namespace vl {

class ProgramTest : public QObject {
  Q_OBJECT

 public:
  ProgramTest() {
    SetDialogScript([this](const DialogRequest& r) {
      dialogs.push_back(r);
      return answer;
    });
  }

 private:
  QStringList SimpleTexts() const {
    QStringList texts;
    for (const DialogRequest& r : dialogs)
      if (r.Source == DialogSource::SimpleDialog) texts << r.Text;
    return texts;
  }

  // Unit 1001 at seat 1 of the test table and served by `server`, the table on a disk that can
  // be made to fail (FaultVfs). The table's file; empty when it could not be made.
  static std::filesystem::path OneUnitOnAFailingDisk(sim::SimServer& server) {
    test::FaultVfs::Install();
    if (const std::string error = test::UseSimulator(server); !error.empty()) {
      qWarning("%s", error.c_str());
      return {};
    }
    return test::MakeTestTable(test::TemplateBesideProgram(), {{1, 1001}});
  }

  std::vector<DialogRequest> dialogs;
  int answer = 1;

 private slots:
  void installSwitchIsLowerCaseU() {
    const struct {
      QStringList Args;
      bool Given;
    } cases[] = {{{"update"}, true}, {{"-x u"}, true}, {{"Update"}, false},
                 {{"--u"}, false},   {{}, false},      {{"a", "uninstall"}, true}};
    for (const auto& c : cases)
      QCOMPARE(InstallSwitchGiven(QStringList{"vlinstall"} + c.Args), c.Given);
    // The program path itself is never a switch.
    QVERIFY(!InstallSwitchGiven({"/usr/bin/u"}));

    bool started = false;
    QCOMPARE(test::RunWindow({"update"}, [&](TMainForm&) { started = true; }), 0);
    QVERIFY(!started);
    QCOMPARE(SimpleTexts().size(), 1);
    QVERIFY(SimpleTexts()[0].startsWith("Vantrel Install is now installed and ready for use."));
    QVERIFY2(!QFile::exists(QSettings("Vantrel", "VLInstall").fileName()),
             "the settings must not be touched");
  }

  void aSecondInstanceIsRefused() {
    QLockFile first(InstanceLockPath());
    QVERIFY(first.tryLock(0));
    bool started = false;
    test::RunWindow({}, [&](TMainForm&) { started = true; });
    QVERIFY(!started);
    QCOMPARE(SimpleTexts(), QStringList{"Vantrel Install is already started!"});
    first.unlock();
    test::RunWindow({}, [&](TMainForm& w) {
      started = true;
      test::CloseSoon(w);
    });
    QVERIFY2(started, "free again once the first has ended");
  }

  void anUnreadableSettingsStoreEndsTheProgram() {
    // The settings folder's parent is a file, so nothing can be written.
    const QString blocked = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(QDir(blocked).removeRecursively());
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    bool started = false;
    test::RunWindow({}, [&](TMainForm&) { started = true; });
    QVERIFY(!started);
    QCOMPARE(SimpleTexts(), QStringList{"Registry error, terminating!"});
  }

  void theUnknownSystemWarningStopsAfterFive() {
    for (int i = 0; i < 7; ++i) test::RunWindow({}, test::CloseSoon, {0, false});
    QStringList warnings = SimpleTexts().filter("Unknown OS type and version, visit ");
    QCOMPARE(warnings.size(), 5);
    QVERIFY(warnings[0].endsWith(" for more information!"));
    QCOMPARE(QSettings("Vantrel", "VLInstall").value("OSWarningCount").toInt(), 5);
  }

  void geometryIsStoredAtCloseAndAppliedUnchanged() {
    const QRect placed(40, 30, 700, 500);  // on the offscreen platform's screen
    test::RunWindow({}, [&](TMainForm& w) {
      w.setGeometry(placed);
      test::CloseSoon(w);
    });
    for (int start = 0; start < 5; ++start) {
      QRect seen;
      test::RunWindow({}, [&](TMainForm& w) {
        seen = w.geometry();
        test::CloseSoon(w);
      });
      QCOMPARE(seen, placed);
    }
  }

  void aCleanStartWritesTheDefaults() {
    test::RunWindow({}, test::CloseSoon);
    QSettings s("Vantrel", "VLInstall");
    QCOMPARE(s.value("ComPort").toString(), QString("COM1"));
    QCOMPARE(s.value("ComPortNew").toInt(), 1);
    for (const char* key : {"MainFormLeft", "MainFormTop", "MainFormWidth", "MainFormHeight"})
      QVERIFY2(s.contains(key), key);
    QVERIFY2(!s.contains("TestTime"), "the test time is read, never written");
  }

  // The demo starts the window with a test time of its own; one that does not read as a time
  // leaves the hour.
  void theTestTimeStartsFromTheSettings() {
    for (const auto& [stored, shown] : {std::pair{"00:03:00", "00:03:00"}, {"3 min", "01:00:00"}}) {
      QSettings("Vantrel", "VLInstall").setValue("TestTime", stored);
      QString text;
      test::RunWindow({}, [&](TMainForm& w) {
        text = w.findChild<QLineEdit*>("TestTimeEdit")->text();
        test::CloseSoon(w);
      });
      QCOMPARE(text, QString(shown));
    }
  }

  // Stored values the program cannot use are said at start in one message, with what is used
  // instead; a value that was no number is replaced by its default, so the next start is quiet.
  void unusableSettingsAreSaidAtStart() {
    QSettings stored("Vantrel", "VLInstall");
    stored.setValue("ComPortNew", "abc");
    stored.setValue("WeakEmf", "5");
    stored.sync();
    const auto said = [this] {
      QStringList texts;
      for (const DialogRequest& r : dialogs)
        if (r.Source == DialogSource::MessageBox) texts << r.Text;
      return texts;
    };
    dialogs.clear();
    test::RunWindow({}, test::CloseSoon);
    QCOMPARE(said(), QStringList{"The setting ComPortNew=\"abc\" cannot be used: it is not a whole "
                                 "number; 1 is used instead.\r\nThe setting WeakEmf=\"5\" cannot "
                                 "be used: it lies below FailEmf (10); 30 is used instead."});
    QCOMPARE(dialogs.front().Kind, int(MessageWarning));
    stored.setValue("WeakEmf", "30");
    stored.sync();
    dialogs.clear();
    test::RunWindow({}, test::CloseSoon);
    QCOMPARE(said(), QStringList{});
  }

  void closingWhileWaitingAsksNothing() {
    test::RunWindow({}, [](TMainForm& w) {
      QCOMPARE(w.CurrentRunState(), 0);
      test::CloseSoon(w);
    });
    QVERIFY(dialogs.empty());
  }

  // A whole test in the window against the simulated CU: one unit answers, one never does.
  void aTestRunsInTheWindowAndWritesItsResults() {
    sim::UnitConfig silent = test::SteadyUnit(1002);
    silent.AnswerProbability = 0;
    sim::CuConfig config = test::SteadySite({test::SteadyUnit(1001, 20), silent});
    sim::SimServer server(config, Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    const auto file = test::MakeTestTable(test::TemplateBesideProgram(), {{1, 1001}, {2, 1002}});
    QVERIFY(!file.empty());
    QString panel1;
    QString grid;
    answer = 6;
    test::RunWindow({}, [&](TMainForm& w) {
      auto* time = w.findChild<QLineEdit*>("TestTimeEdit");
      time->setText("0:05");  // longer than the CU phase, so the units are measured once
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      auto* done = new QTimer(&w);
      connect(done, &QTimer::timeout, &w, [&w, &panel1, &grid, done] {
        if (w.CurrentRunState() == TestRunning) return;
        done->stop();
        panel1 = w.statusBar()->findChildren<QLabel*>()[1]->text();
        auto* view = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
        for (int c = 0; c < 12; ++c) grid += view->model()->index(0, c).data().toString() + "|";
        if (!qEnvironmentVariableIsEmpty("VL_SHOTS_DIR"))
          w.grab().save(qEnvironmentVariable("VL_SHOTS_DIR") + "/main-after-test.png");
        w.close();  // asks whether to exit with results held, answered Yes
      });
      done->start(100);
    });
    QCOMPARE(panel1, QString("Test done"));
    QCOMPARE(grid, QString("1| 1001| On-line|1.758|1.777|1.797|1.816|1.992|2.188|5.859|1|0|"));
    TestTable table;
    QVERIFY(table.Open(file, true));
    QVERIFY(table.First());
    QCOMPARE(table.AsText(TestTable::CUACOneMeanLevel), std::string("1.758"));
    QVERIFY(table.AsBoolean(TestTable::PrintThis));
    QVERIFY(table.Next());
    QCOMPARE(table.AsInteger(TestTable::NoContactCounter), 1);
    QCOMPARE(dialogs.back().Text, QString("Test in progress, exit program anyway?"));
  }

  // Ctrl+C or a `kill` during a test: the program ends as Exit would without asking: the
  // results so far written, the CU released. Without the handler the signal ends the test
  // program itself.
  void aSignalEndsTheProgramInOrder() {
    sim::SimServer server(test::SteadySite({test::SteadyUnit(1001, 20)}), Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    const auto file = test::MakeTestTable(test::TemplateBesideProgram(), {{1, 1001}});
    QVERIFY(!file.empty());
    dialogs.clear();
    bool held = false;
    QCOMPARE(test::RunWindow({},
                             [&](TMainForm& w) {
                               w.findChild<QLineEdit*>("TestTimeEdit")->setText("1:00");
                               w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
                               auto* measured = new QTimer(&w);
                               connect(measured, &QTimer::timeout, &w, [&, measured] {
                                 if (w.Run().Rows().empty() || w.Run().Rows()[0].ContactCount == 0)
                                   return;
                                 measured->stop();
                                 held = server.Cu().RemoteControlActive();
                                 std::raise(SIGTERM);
                               });
                               measured->start(50);
                             }),
             0);
    QVERIFY(held);
    QVERIFY(!server.Cu().RemoteControlActive());
    QVERIFY(dialogs.empty());
    TestTable table;
    QVERIFY(table.Open(file, true));
    QVERIFY(table.First());
    QVERIFY(table.AsBoolean(TestTable::PrintThis));
    QVERIFY(table.AsInteger(TestTable::ContactCounter) >= 1);
  }

  // A disk that fails when the results are written: the table's words in the error box, "Test
  // failed", the results still on the screen, and nothing to print or export.
  void resultsThatCannotBeWrittenFailTheTest() {
    sim::SimServer server(test::SteadySite({test::SteadyUnit(1001, 20)}), Clock::System());
    const auto file = OneUnitOnAFailingDisk(server);
    QVERIFY(!file.empty());
    std::optional<test::FaultVfs::Armed> failing;
    QString panel1;
    QString contacts;
    bool printable = true;
    answer = 6;
    test::RunWindow({}, [&](TMainForm& w) {
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:05");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      failing.emplace();
      auto* done = new QTimer(&w);
      connect(done, &QTimer::timeout, &w, [&, done] {
        if (w.CurrentRunState() == TestRunning || w.CurrentRunState() == FinishingTest) return;
        done->stop();
        failing.reset();
        panel1 = w.statusBar()->findChildren<QLabel*>()[1]->text();
        contacts = w.findChild<QTableView*>("TestSignalLevelDrawGrid")
                       ->model()
                       ->index(0, 10)
                       .data()
                       .toString();
        printable = w.findChild<QPushButton*>("PrintButton")->isEnabled() ||
                    w.findChild<QPushButton*>("ExportButton")->isEnabled();
        w.close();
      });
      done->start(100);
    });
    QCOMPARE(panel1, QString("Test failed"));
    QCOMPARE(contacts, QString("1"));
    QVERIFY(!printable);
    const auto shown = std::find_if(dialogs.begin(), dialogs.end(), [](const DialogRequest& r) {
      return r.Source == DialogSource::SystemMessageBox;
    });
    QVERIFY(shown != dialogs.end());
    QVERIFY2(shown->Text.startsWith("The test table could not be saved: "),
             qPrintable(shown->Text));
    QCOMPARE(shown->Kind, 5);  // stop
    TestTable table;
    QVERIFY(table.Open(file, true));
    QVERIFY(table.First());
    QVERIFY(!table.AsBoolean(TestTable::PrintThis));
    QCOMPARE(table.AsText(TestTable::Status), std::string());
  }

  // A table that cannot take the results refuses Start before the port is opened: the table's
  // reason in the error box, and no test.
  void aTableThatCannotTakeTheResultsRefusesStart() {
    sim::SimServer server(test::SteadySite({test::SteadyUnit(1001, 20)}), Clock::System());
    const auto file = OneUnitOnAFailingDisk(server);
    QVERIFY(!file.empty());
    std::int32_t state = -1;
    bool startEnabled = false;
    test::RunWindow({}, [&](TMainForm& w) {
      {
        const test::FaultVfs::Armed failing;
        w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      }
      state = w.CurrentRunState();
      startEnabled = w.findChild<QPushButton*>("StartSignalLevelTestButton")->isEnabled();
      test::CloseSoon(w);
    });
    QCOMPARE(state, WaitingForStart);
    QVERIFY(startEnabled);
    QVERIFY2(server.Cu().Log().empty(), "the CU was not contacted");
    const auto shown = std::find_if(dialogs.begin(), dialogs.end(), [](const DialogRequest& r) {
      return r.Source == DialogSource::SystemMessageBox;
    });
    QVERIFY(shown != dialogs.end());
    QCOMPARE(shown->Text, QString::fromStdString("The test table " + file.string() +
                                                 " cannot be written: disk I/O error\r\nThe test "
                                                 "is not started: its results could not be kept."));
    QCOMPARE(shown->Kind, 5);  // stop
  }

  // The engine hands TestTimeTick over every ten ticks while a test runs; with a 1 ms tick a
  // close during the test lands on a pending hand-over again and again. A deadlock would hang
  // the test.
  void closingAtATestTimeTickNeverHangs() {
    sim::SimServer server(test::SteadySite({test::SteadyUnit(1001)}), Clock::System());
    const std::string error = test::ServeTestList(server, {{1, 1001}});
    QVERIFY2(error.empty(), error.c_str());
    for (int i = 0; i < 40; ++i) {
      std::int32_t stateAtClose = -1;
      test::RunWindow(
          {},
          [&](TMainForm& w) {
            w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
            QTimer::singleShot(QRandomGenerator::global()->bounded(0, 40), &w, [&] {
              stateAtClose = w.CurrentRunState();
              w.CloseOnSignal();
            });
          },
          {0, true}, 1);
      QCOMPARE(stateAtClose, TestRunning);
    }
  }
};

}  // namespace vl

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    vl::ProgramTest test;
    return QTest::qExec(&test, argc, argv);
  });
}

#include "ProgramTest.moc"
