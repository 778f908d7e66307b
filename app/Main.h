#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>

#include "CuContact.h"
#include "CuSettingsFile.h"
#include "DetailsForm.h"
#include "MeasurementEngine.h"
#include "QtHandOver.h"
#include "RunState.h"
#include "TestRun.h"
#include "Verdict.h"
#include "commthrd.h"

class QAction;
namespace vl {
class LastTestRoom;
}
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QKeyEvent;
class QPrinter;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolButton;
class QWidget;

namespace vl {

class SettingsStore;
struct RegistrationContext;
class TMessageBoxForm;
struct ReportContext;
class ResultGridModel;
class THistoryForm;
class RoomMapView;

// What the program entry found out before the main window is built.
struct StartupInfo {
  int OsVersionCode = 0;
  bool DebuggerAttached = false;
  // Milliseconds between engine ticks; tests shorten it.
  int TickInterval = 100;
};

// The main window: the test controls, the CU levels and the result grid, the mute levels, the
// status bar; owner of the serial link worker, the measurement engine and the message box.
class TMainForm final : public QMainWindow,
                        public EngineClient,
                        public TestRunView,
                        public DetailsSource {
  Q_OBJECT
 public:
  TMainForm(SettingsStore& settings, const StartupInfo& startup);
  ~TMainForm() override;

  // Folders computed at creation.
  QString ProgramFolder;
  QString AppDataFolder;
  QString ControlDatabaseFolder;
  QString ControlDatabaseFolder3;
  QString WorkFolder;
  // The sibling program's database lists.
  QStringList ControlDatabaseList;
  int ControlDatabaseListVersion = 0;
  QStringList ControlDatabaseList3;
  bool ControlDatabaseList3Loaded = false;

  int ComPortNumber = 1;
  QString ComPortDevice;
  std::int32_t CurrentRunState() const { return run_->RunState(); }
  TestRun& Run() { return *run_; }
  // The archive every finished test goes into; one that could not be opened keeps only the
  // reason, which "History..." shows.
  void SetHistory(TestHistory* history);
  int PrinterCount() const { return printerCount_; }
  const CuContactState& Contact() const { return contact_; }
  // The link, the engine and the contact for the test list editor's remote registration.
  RegistrationContext RemoteRegistrationContext();

  void UpdateControls();
  void UpdateStatusBar();
  // The verdict counts once a test has results; empty before.
  QString VerdictSummaryText() const;

  // Engine hand-overs, on the user interface thread while the engine waits.
  void TestTimeTick() override;
  void AddRegisteredUnit() override;
  void HandleCuLevelResult() override;
  void ShowMeasuredChannel() override;
  void HandleUnitResult() override;

  // What the test run shows.
  int ShowMessage(const std::string& text, int kind, int buttons, int defaultButton) override;
  void ShowVersions(const std::string& cu, const std::string& du7k,
                    const std::optional<std::string>& du8k,
                    const std::optional<std::string>& du16k) override;
  void ShowNoiseLevel(int channel, const std::string& text) override;
  void ShowMuteLevel(int channel, const std::string& text, const std::string& edit) override;
  void RestoreMuteEdit(int channel) override;
  void ShowStatus(int panel, const std::string& text) override;
  void RowsChanged() override;
  void CuLevelsChanged() override;
  // The verdicts follow the run state too: none before a test. A finished test's map is kept.
  void ControlsChanged() override;
  void HideDetails() override;
  void SetDuDetailsRow(int row) override;
  void ShowTableError(const std::string& text) override;

  // Ends the program as Exit does, without its questions: a question on the screen is closed
  // unanswered, a test in progress stopped and its results written, the CU released. Tried
  // again every 100 ms while a step that must not be cut short still runs.
  void CloseOnSignal();

  // The user interface thread waits on the CU (a link request that takes long, the end of a test
  // at Exit): the busy cursor and "Waiting for the Central Unit ..." in the status bar, until the
  // thread is back in its event loop after the last such wait. Calls nest.
  void WaitingForCu(bool waiting);

  // What the details windows show.
  int RowCount() const override { return static_cast<int>(run_->Rows().size()); }
  DetailsTexts CentralUnit() const override;
  DetailsTexts Unit(int row) const override;
  int RowOfSeat(std::int32_t seat) const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  QWidget* BuildControlPanel();
  QWidget* BuildMeasurementPage();
  QWidget* BuildMuteLevelsPage();
  void LoadControlDatabaseLists();
  void CountPrinters();
  void ControlPanelResize();
  bool eventFilter(QObject* watched, QEvent* event) override;

  void FormShow();
  bool FormCloseQuery();
  // False when the close is a second one while the first still runs.
  bool FormClose();
  void StopWorkers();

  void MainMenuFileSettingsClick();
  void MainMenuPrinterSettingsClick();
  // The history dialog, or why there is none.
  void MainMenuFileHistoryClick();
  void MainMenuEditDelegateUnitsClick();
  void MainMenuHelpAboutClick();
  void StartSignalLevelTestButtonClick();
  // Validates the test time when the focus really leaves the field; false keeps it there.
  bool TestTimeEditExit();
  bool TestTimeEditKeyPress(QKeyEvent* event);
  void LevelChangeButtonClick();
  // The report of the last test, printed or exported.
  void PrintButtonClick();
  void ExportSignalTestAsRTFPopUpMenuClick();
  void ExportSignalTestAsExcelPopUpMenuClick();
  ReportContext ReportOf();
  // Row `row`'s unit details window: its row set, shown once a test has run (grid and room).
  void ShowUnitDetails(int row);
  RoomMapView* BuildRoomView();

  SettingsStore& settings_;
  const StartupInfo startup_;

  TestParameters parameters_;
  CuContactState contact_;
  VerdictThresholds thresholds_;
  bool validatingTime_ = false;
  std::array<bool, 4> MuteLevelChanged{};
  int printerCount_ = 0;
  bool workersStopped_ = false;

  // Menus and toolbar.
  QAction* MainMenuFileSettings = nullptr;
  QAction* MainMenuPrinterSettings = nullptr;
  QAction* MainMenuFileHistory = nullptr;
  QAction* MainMenuFileExit = nullptr;
  QAction* MainMenuEditDelegateUnits = nullptr;
  QAction* MainMenuHelpAbout = nullptr;
  QToolButton* SettingsToolButton = nullptr;
  QToolButton* DelegateUnitsToolButton = nullptr;
  QToolButton* ExitToolButton = nullptr;

  // Control panel.
  QWidget* ControlPanel = nullptr;
  QGroupBox* ControlRzGroupBox = nullptr;
  QGroupBox* TestWhatRadioGroup = nullptr;
  QButtonGroup* testWhatButtons_ = nullptr;
  QLineEdit* TestTimeEdit = nullptr;
  QSpinBox* NumberOfSamplesUpDown = nullptr;
  QSpinBox* SignalLevelTestTimeoutUpDown = nullptr;
  QSpinBox* SignalLevelTestOfflineCountUpDown = nullptr;
  QGroupBox* SelectResultUnitRadioGroup = nullptr;
  QButtonGroup* resultUnitButtons_ = nullptr;
  QPushButton* StartSignalLevelTestButton = nullptr;
  QPushButton* StopSignalLevelTestButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* ResetResultButton = nullptr;
  QPushButton* ExportButton = nullptr;
  std::array<QLabel*, 4> versionLabels_{};  // CU, DU 7kB, DU 8kB, DU 16kB firmware

  // Pages.
  QTabWidget* PageControl = nullptr;
  QGroupBox* SignalLevelNoiseLevelGroupBox = nullptr;
  std::array<QLineEdit*, 4> noiseLevelEdits_{};
  std::array<QLineEdit*, 4> muteLevelEdits_{};
  QTableView* TestSignalLevelDrawGrid = nullptr;
  ResultGridModel* gridModel_ = nullptr;
  RoomMapView* roomView_ = nullptr;
  QGroupBox* SetMuteLevelGroupBox = nullptr;
  std::array<QLineEdit*, 4> muteLevelInputs_{};
  std::array<QString, 4> MuteLevelOnEnter;
  QPushButton* LevelChangeButton = nullptr;
  std::array<QLabel*, 5> statusPanels_{};
  QLabel* verdictPanel_ = nullptr;     // the counts of the verdicts, right of the five panels
  QLabel* resendPanel_ = nullptr;      // the link's resends, once there are any
  std::unique_ptr<QPrinter> printer_;  // remembered for the report

  // Owned for the window's whole life; created in this order, released in reverse.
  std::unique_ptr<TMessageBoxForm> messageBox_;
  QtHandOver handOver_;
  CuSettingsFile cuSettings_;  // where the link keeps what it changed in a CU
  sercomm link_;
  std::unique_ptr<MeasEngine> engine_;
  std::unique_ptr<TestRun> run_;
  std::unique_ptr<LastTestRoom> lastTestRoom_;  // kept by the run when a test ends
  TestHistory* history_ = nullptr;
  QPointer<THistoryForm> historyForm_;  // while open
  QTimer* engineTimer_ = nullptr;       // the engine's tick, while it has something for it
  // Without an owner, so they stay on top of every window; released with the main window.
  std::unique_ptr<TShowDetailsForm> CuDetailsWindow;
  std::unique_ptr<TShowDetailsForm> DuDetailsWindow;
  int SelectedGridRow = 0;
  int cuWaits_ = 0;           // WaitingForCu(true) calls not yet ended
  bool cuWaitShown_ = false;  // the busy cursor is set
};

extern TMainForm* MainForm;

}  // namespace vl
