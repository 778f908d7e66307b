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
#include <filesystem>

#include "Dialogs.h"
#include "ProgramEntry.h"
#include "SimServer.h"
#include "SteadySite.h"
#include "TestTable.h"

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
  // Runs the program; `onStarted` gets the main window once the message loop runs.
  int Run(const QStringList& args, const std::function<void(TMainForm&)>& onStarted,
          OperatingSystem os = {0, true}, int tickInterval = 100) {
    return RunProgram(
        QStringList{"vlinstall"} + args,
        [tickInterval] {
          StartupInfo info;
          info.DebuggerAttached = true;  // no splash in the tests
          info.TickInterval = tickInterval;
          return info;
        },
        [os] { return os; }, onStarted);
  }
  static void CloseSoon(TMainForm& window) {
    QTimer::singleShot(0, &window, [&window] { window.close(); });
  }
  QStringList SimpleTexts() const {
    QStringList texts;
    for (const DialogRequest& r : dialogs)
      if (r.Source == DialogSource::SimpleDialog) texts << r.Text;
    return texts;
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
    QCOMPARE(Run({"update"}, [&](TMainForm&) { started = true; }), 0);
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
    Run({}, [&](TMainForm&) { started = true; });
    QVERIFY(!started);
    QCOMPARE(SimpleTexts(), QStringList{"Vantrel Install is already started!"});
    first.unlock();
    Run({}, [&](TMainForm& w) {
      started = true;
      CloseSoon(w);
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
    Run({}, [&](TMainForm&) { started = true; });
    QVERIFY(!started);
    QCOMPARE(SimpleTexts(), QStringList{"Registry error, terminating!"});
  }

  void theUnknownSystemWarningStopsAfterFive() {
    for (int i = 0; i < 7; ++i) Run({}, CloseSoon, {0, false});
    QStringList warnings = SimpleTexts().filter("Unknown OS type and version, visit ");
    QCOMPARE(warnings.size(), 5);
    QVERIFY(warnings[0].endsWith(" for more information!"));
    QCOMPARE(QSettings("Vantrel", "VLInstall").value("OSWarningCount").toInt(), 5);
  }

  void geometryIsStoredAtCloseAndAppliedUnchanged() {
    const QRect placed(110, 90, 700, 500);
    Run({}, [&](TMainForm& w) {
      w.setGeometry(placed);
      CloseSoon(w);
    });
    QRect seen;
    for (int start = 0; start < 2; ++start)
      Run({}, [&](TMainForm& w) {
        seen = w.geometry();
        CloseSoon(w);
      });
    QCOMPARE(seen, placed);
  }

  void aCleanStartWritesTheDefaults() {
    Run({}, CloseSoon);
    QSettings s("Vantrel", "VLInstall");
    QCOMPARE(s.value("ComPort").toString(), QString("COM1"));
    QCOMPARE(s.value("ComPortNew").toInt(), 1);
    for (const char* key : {"MainFormLeft", "MainFormTop", "MainFormWidth", "MainFormHeight"})
      QVERIFY2(s.contains(key), key);
  }

  void closingWhileWaitingAsksNothing() {
    Run({}, [](TMainForm& w) {
      QCOMPARE(w.CurrentRunState(), 0);
      CloseSoon(w);
    });
    QVERIFY(dialogs.empty());
  }

  // A whole test in the window against the simulated CU: one unit answers, one never does.
  void aTestRunsInTheWindowAndWritesItsResults() {
    sim::UnitConfig silent = test::SteadyUnit(1002);
    silent.AnswerProbability = 0;
    sim::CuConfig config = test::SteadySite({test::SteadyUnit(1001, 20), silent});
    sim::SimServer server(config, Clock::System());
    std::string error;
    QVERIFY2(server.Start(&error), error.c_str());
    {
      QSettings settings("Vantrel", "VLInstall");
      settings.setValue("ComPortDevice", QString::fromStdString(server.DevicePath()));
    }
    const std::filesystem::path work =
        qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/Vantrel/VLIDB";
    std::filesystem::create_directories(work);
    const auto file = work / "DelegateUnitContactTest2.DB";
    std::filesystem::copy_file(QCoreApplication::applicationDirPath().toStdString() +
                                   "/DBWork/DelegateUnitContactTest2.DB",
                               file);
    {
      TestTable table;
      QVERIFY(table.Open(file, true));
      for (const auto& [seat, unit] : {std::pair{1, 1001}, std::pair{2, 1002}}) {
        table.Insert();
        table.SetInteger(TestTable::SeatNumber, seat);
        table.SetInteger(TestTable::DelegateUnitID, unit);
        QVERIFY(table.Post());
      }
    }
    QString panel1;
    QString grid;
    answer = 6;
    Run({}, [&](TMainForm& w) {
      auto* time = w.findChild<QLineEdit*>("TestTimeEdit");
      time->setText("0:01");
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

  // The engine hands TestTimeTick over every ten ticks; with a 1 ms tick the close lands on a
  // pending hand-over again and again. A deadlock would hang the test.
  void closingAtATestTimeTickNeverHangs() {
    for (int i = 0; i < 40; ++i) {
      QElapsedTimer lived;
      Run(
          {},
          [&](TMainForm& w) {
            lived.start();
            QTimer::singleShot(QRandomGenerator::global()->bounded(0, 40), &w, [&w] { w.close(); });
          },
          {0, true}, 1);
      QVERIFY(lived.isValid());
    }
  }
};

}  // namespace vl

int main(int argc, char** argv) {
  // Settings, data and the instance lock of this process live in a folder of its own.
  QTemporaryDir home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = home.path() + "/" + name;
    QDir().mkpath(dir);
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(name, dir.toUtf8());
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantrel Install");
  QApplication::setQuitOnLastWindowClosed(false);
  vl::ProgramTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ProgramTest.moc"
