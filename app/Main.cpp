#include "Main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CuContact.h"
#include "DataModule1.h"
#include "Dialogs.h"
#include "EditDelegateUnits.h"
#include "HistoryForm.h"
#include "LevelFormat.h"
#include "LevelPlot.h"
#include "ManageDatabase.h"
#include "OurMessageBox.h"
#include "QRSignalLevelTest.h"
#include "Regstri.h"
#include "ReportCommands.h"
#include "ResultGridModel.h"
#include "RoomPage.h"
#include "RoomSeats.h"
#include "RoomStore.h"
#include "Settings.h"
#include "TestHistory.h"
#include "TestListTable.h"
#include "TestRun.h"
#include "TestTime.h"
#include "WindowGeometry.h"
#include "splash.h"

namespace vl {

TMainForm* MainForm = nullptr;

namespace {

constexpr int ControlPanelHeight = 116;
constexpr int ControlPanelMargin = 12;  // between the control group and the window's right edge
constexpr std::array<int, 5> StatusPanelWidths = {100, 100, 100, 150, 50};
constexpr const char* WaitingForCuText = "Waiting for the Central Unit ...";

QLineEdit* ReadOnlyLevelField(const QString& hint) {
  auto* edit = new QLineEdit("- - - -");
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignCenter);
  edit->setToolTip(hint);
  edit->setBackgroundRole(QPalette::Button);
  edit->setFixedWidth(72);
  // Out of the tab chain: Tab goes from control to control; a click still selects to copy.
  edit->setFocusPolicy(Qt::ClickFocus);
  return edit;
}

// A read-only number field whose arrows step it within 4..20.
QSpinBox* UpDownField(int value, const QString& hint) {
  auto* box = new QSpinBox;
  box->setRange(4, 20);
  box->setValue(value);
  box->setToolTip(hint);
  box->setAlignment(Qt::AlignCenter);
  box->findChild<QLineEdit*>()->setReadOnly(true);
  box->setFixedWidth(46);
  return box;
}

}  // namespace

TMainForm::TMainForm(SettingsStore& settings, const StartupInfo& startup)
    : settings_(settings),
      startup_(startup),
      handOver_(this),
      cuSettings_(QFile::encodeName(SettingsFolder()).toStdString()) {
  MainForm = this;
  link_.SetSettingsKeeper(&cuSettings_);
  // The engine and the test run exist from the start (the grid draws from the run); the engine
  // thread starts once the window is built and its settings read.
  engine_ = std::make_unique<MeasEngine>(link_, handOver_, *this, contact_.CuContactEstablished);
  run_ = std::make_unique<TestRun>(link_, *engine_, contact_, *this, parameters_);
  BuildWindow();
  messageBox_ = std::make_unique<TMessageBoxForm>(this);
  MessageBoxForm = messageBox_.get();
  if (!startup_.DebuggerAttached) ShowSplash(this);
  setWindowTitle(QCoreApplication::applicationName());
  contact_.FirmwareHintShown = false;
  contact_.CuContactEstablished = false;

  ComPortNumber = ReadComPortNumber(settings_);
  ComPortDevice = ReadComPortDevice(settings_);
  link_.LinkRetries = ReadLinkRetries(settings_);
  thresholds_ = ReadVerdictThresholds(settings_);
  ReadWindowGeometry(settings_, *this);

  ProgramFolder = QCoreApplication::applicationDirPath() + "/";
  AppDataFolder = vl::AppDataFolder();
  ControlDatabaseFolder = AppDataFolder + "/Vantrel/VLDB";
  ControlDatabaseFolder3 = AppDataFolder + "/Vantrel/VLDB3";
  WorkFolder = WorkFolderIn(AppDataFolder);
  lastTestRoom_ = std::make_unique<LastTestRoom>(WorkFolder, contact_, parameters_, thresholds_,
                                                 ReadRoomRowLength(settings_));
  run_->SetRoomRecord(lastTestRoom_.get());
  LoadControlDatabaseLists();
  QDir().mkpath(WorkFolder);  // a failure shows when the test table opens
  roomView_->OpenLayout(WorkFolder + "/" + RoomLayoutFileName, ReadRoomRowLength(settings_));
  UpdateControls();  // the run starts waiting; the grid's titles are its model's
  // One hour, or the test time the settings hold (the demo's do); nothing is written back.
  parameters_.MaxTestTime = 3600;
  if (settings_.Contains(SettingNames().TestTime)) {
    const std::int64_t seconds =
        ParseTestTime(settings_.Value(SettingNames().TestTime).toString().toStdString());
    if (seconds > 0) parameters_.MaxTestTime = static_cast<std::uint32_t>(seconds);
  }
  TestTimeEdit->setText(QString::fromStdString(FormatTestTime(parameters_.MaxTestTime)));
  NumberOfSamplesUpDown->setValue(4);

  link_.SetSlowRequestWatcher([this](bool waiting) { WaitingForCu(waiting); });
  link_.Start();  // the link worker first, then the engine with its tick
  engine_->Start();
  // The tick runs only while the engine has something for it, so an idle window sleeps.
  engineTimer_ = new QTimer(this);
  engineTimer_->setObjectName("EngineTickTimer");
  engineTimer_->setInterval(startup_.TickInterval);
  connect(engineTimer_, &QTimer::timeout, this, [this] {
    engine_->AddTick();
    if (!engine_->TicksWanted()) engineTimer_->stop();  // auto-adding ended by the engine
  });
  engine_->OnTicksWantedChanged([this] {
    if (!engine_->TicksWanted())
      engineTimer_->stop();
    else if (!engineTimer_->isActive())
      engineTimer_->start();
  });

  CountPrinters();
  ControlPanelResize();
  MuteLevelChanged.fill(false);
  CuDetailsWindow = std::make_unique<TShowDetailsForm>(*this, true);
  DuDetailsWindow = std::make_unique<TShowDetailsForm>(*this, false);
}

TMainForm::~TMainForm() {
  StopWorkers();
  engine_.reset();
  CuDetailsWindow.reset();
  DuDetailsWindow.reset();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildWindow() {
  setMinimumSize(650, 460);
  resize(777, 538);
  setToolTipDuration(-1);

  const QIcon settingsIcon = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  const QIcon unitsIcon = style()->standardIcon(QStyle::SP_FileDialogListView);
  const QIcon exitIcon = style()->standardIcon(QStyle::SP_DialogCloseButton);

  QMenu* file = menuBar()->addMenu("&File");
  MainMenuFileSettings = file->addAction(settingsIcon, "&Settings...");
  MainMenuPrinterSettings = file->addAction("Printer settings...");
  MainMenuFileHistory = file->addAction("&History...");
  file->addSeparator();
  MainMenuFileExit = file->addAction(exitIcon, "&Exit");
  QMenu* edit = menuBar()->addMenu("&Edit");
  MainMenuEditDelegateUnits = edit->addAction(unitsIcon, "&Delegate Units...");
  QMenu* help = menuBar()->addMenu("&Help");
  MainMenuHelpAbout = help->addAction("&About...");
  connect(MainMenuFileSettings, &QAction::triggered, this, &TMainForm::MainMenuFileSettingsClick);
  connect(MainMenuPrinterSettings, &QAction::triggered, this,
          &TMainForm::MainMenuPrinterSettingsClick);
  connect(MainMenuFileHistory, &QAction::triggered, this, &TMainForm::MainMenuFileHistoryClick);
  connect(MainMenuFileExit, &QAction::triggered, this, &QWidget::close);
  connect(MainMenuEditDelegateUnits, &QAction::triggered, this,
          &TMainForm::MainMenuEditDelegateUnitsClick);
  connect(MainMenuHelpAbout, &QAction::triggered, this, &TMainForm::MainMenuHelpAboutClick);

  QToolBar* toolbar = addToolBar("Toolbar");
  toolbar->setMovable(false);
  const auto toolButton = [&](const QIcon& icon, const QString& hint, QAction* action) {
    auto* button = new QToolButton;
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    toolbar->addWidget(button);
    return button;
  };
  SettingsToolButton = toolButton(settingsIcon, "Program settings", MainMenuFileSettings);
  DelegateUnitsToolButton = toolButton(unitsIcon, "Edit test list", MainMenuEditDelegateUnits);
  toolbar->addSeparator();
  ExitToolButton = toolButton(exitIcon, "Exit program", MainMenuFileExit);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildControlPanel());
  PageControl = new QTabWidget;
  PageControl->addTab(BuildMeasurementPage(), "Measurement");
  PageControl->addTab(BuildMuteLevelsPage(), "Mute Levels");
  PageControl->addTab(BuildRoomPage(roomView_ = BuildRoomView()), "Room");
  layout->addWidget(PageControl, 1);
  setCentralWidget(central);

  // Named as the controls are, so tests and accessibility tools find them.
  const std::pair<QObject*, const char*> names[] = {
      {ControlPanel, "ControlPanel"},
      {TestTimeEdit, "TestTimeEdit"},
      {NumberOfSamplesUpDown, "NumberOfSamplesUpDown"},
      {SignalLevelTestTimeoutUpDown, "SignalLevelTestTimeoutUpDown"},
      {SignalLevelTestOfflineCountUpDown, "SignalLevelTestOfflineCountUpDown"},
      {StartSignalLevelTestButton, "StartSignalLevelTestButton"},
      {StopSignalLevelTestButton, "StopSignalLevelTestButton"},
      {PrintButton, "PrintButton"},
      {ResetResultButton, "ResetResultButton"},
      {ExportButton, "ExportButton"},
      {TestWhatRadioGroup, "TestWhatRadioGroup"},
      {SelectResultUnitRadioGroup, "SelectResultUnitRadioGroup"},
      {SignalLevelNoiseLevelGroupBox, "SignalLevelNoiseLevelGroupBox"},
      {TestSignalLevelDrawGrid, "TestSignalLevelDrawGrid"},
      {LevelChangeButton, "LevelChangeButton"}};
  for (const auto& [object, name] : names) object->setObjectName(name);

  // Each panel is at least its design width and wider when its text needs it (a four-digit
  // seat); the last one takes the rest of the bar, as a channel name is wider than its 50 px.
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    statusPanels_[i] = new QLabel;
    statusPanels_[i]->setMinimumWidth(StatusPanelWidths[i]);
    statusBar()->addWidget(statusPanels_[i], i + 1 == statusPanels_.size() ? 1 : 0);
  }
  verdictPanel_ = new QLabel;
  verdictPanel_->setObjectName("VerdictSummaryPanel");
  statusBar()->addPermanentWidget(verdictPanel_);
  resendPanel_ = new QLabel;
  resendPanel_->setObjectName("LinkResendsPanel");
  resendPanel_->setToolTip("Requests sent again to the CU after a lost or damaged reply");
  resendPanel_->hide();
  statusBar()->addPermanentWidget(resendPanel_);
  // A clean start shows the whole control panel in the platform's font; a stored size is kept.
  resize(std::max(width(), ControlRzGroupBox->minimumSizeHint().width() + ControlPanelMargin),
         height());
}

QWidget* TMainForm::BuildControlPanel() {
  ControlPanel = new QWidget;
  ControlPanel->setFixedHeight(ControlPanelHeight);
  ControlPanel->installEventFilter(this);
  ControlRzGroupBox = new QGroupBox(" Control ", ControlPanel);
  auto* row = new QHBoxLayout(ControlRzGroupBox);
  row->setSpacing(6);
  row->setContentsMargins(6, 2, 6, 4);

  TestWhatRadioGroup = new QGroupBox("&Test units ");
  TestWhatRadioGroup->setToolTip("Test All or only Selected delegate units");
  testWhatButtons_ = new QButtonGroup(this);
  auto* testWhat = new QVBoxLayout(TestWhatRadioGroup);
  testWhat->setSpacing(0);
  for (const char* item : {"All", "Selected", "Only CU"}) {
    auto* button = new QRadioButton(item);
    testWhatButtons_->addButton(button, testWhatButtons_->buttons().size());
    testWhat->addWidget(button);
  }
  testWhatButtons_->button(parameters_.TestWhat)->setChecked(true);
  connect(testWhatButtons_, &QButtonGroup::idClicked, this, [this](int id) {
    parameters_.TestWhat = id;
    run_->BuildTestList();
    UpdateStatusBar();
    UpdateControls();
  });
  row->addWidget(TestWhatRadioGroup);

  auto* parameters = new QGridLayout;
  TestTimeEdit = new QLineEdit;
  TestTimeEdit->setToolTip("Maximum test time");
  // Wide enough for a whole time such as 00:00:00 in the platform's font.
  TestTimeEdit->setFixedWidth(
      std::max(58, TestTimeEdit->fontMetrics().horizontalAdvance("00:00:00") + 14));
  TestTimeEdit->installEventFilter(this);
  NumberOfSamplesUpDown = UpDownField(4, "Samples/measurement");
  SignalLevelTestTimeoutUpDown = UpDownField(4, "Measurement attempt timeout in seconds");
  SignalLevelTestOfflineCountUpDown = UpDownField(4, "No contact count for Off-line state");
  connect(NumberOfSamplesUpDown, &QSpinBox::valueChanged, this,
          [this](int v) { parameters_.SampleCount = v; });
  connect(SignalLevelTestTimeoutUpDown, &QSpinBox::valueChanged, this,
          [this](int v) { parameters_.ReportTimeoutSeconds = v; });
  connect(SignalLevelTestOfflineCountUpDown, &QSpinBox::valueChanged, this,
          [this](int v) { parameters_.OfflineCount = v; });
  const std::pair<const char*, QWidget*> fields[] = {
      {"Test ti&me:", TestTimeEdit},
      {"Sam&ples:", NumberOfSamplesUpDown},
      {"Timeout:", SignalLevelTestTimeoutUpDown},
      {"Offline:", SignalLevelTestOfflineCountUpDown}};
  parameters->setHorizontalSpacing(4);
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(fields[i].first);
    label->setBuddy(fields[i].second);
    label->setMinimumWidth(label->sizeHint().width());
    parameters->addWidget(label, i % 2, (i / 2) * 3);
    parameters->addWidget(fields[i].second, i % 2, (i / 2) * 3 + 1);
  }
  // A gap between the two pairs of columns, so "Timeout:" keeps clear of the time field.
  parameters->setColumnMinimumWidth(2, 8);
  row->addLayout(parameters);

  SelectResultUnitRadioGroup = new QGroupBox("&Unit");
  SelectResultUnitRadioGroup->setToolTip(
      "Result presentation, Raw A/D voltage or receiver EMF in microvolt");
  resultUnitButtons_ = new QButtonGroup(this);
  auto* unit = new QVBoxLayout(SelectResultUnitRadioGroup);
  unit->setSpacing(0);
  for (const char* item : {"Raw", "uV"}) {
    auto* button = new QRadioButton(item);
    resultUnitButtons_->addButton(button, resultUnitButtons_->buttons().size());
    unit->addWidget(button);
  }
  resultUnitButtons_->button(0)->setChecked(true);
  connect(resultUnitButtons_, &QButtonGroup::idClicked, this, [this](int id) {
    parameters_.Raw = id == 0;
    run_->SelectResultUnitRadioGroupClick();
  });
  row->addWidget(SelectResultUnitRadioGroup);

  const auto button = [](const char* caption, const char* hint) {
    auto* b = new QPushButton(caption);
    b->setToolTip(hint);
    return b;
  };
  auto* control = new QGroupBox(" Control ");
  auto* controlButtons = new QVBoxLayout(control);
  StartSignalLevelTestButton = button("St&art", "Start signal level test");
  StopSignalLevelTestButton = button("St&op", "Stop signal level test");
  StopSignalLevelTestButton->setEnabled(false);
  controlButtons->addWidget(StartSignalLevelTestButton);
  controlButtons->addWidget(StopSignalLevelTestButton);
  connect(StartSignalLevelTestButton, &QPushButton::clicked, this,
          &TMainForm::StartSignalLevelTestButtonClick);
  connect(StopSignalLevelTestButton, &QPushButton::clicked, this,
          [this] { run_->StopSignalLevelTestButtonClick(true); });
  row->addWidget(control);

  auto* report = new QGroupBox(" Report ");
  auto* reportButtons = new QGridLayout(report);
  PrintButton = button("P&rint", "Print test results");
  ResetResultButton = button("&Clear", "Reset test results");
  ExportButton = button("E&xport", "Export test results");
  auto* exportMenu = new QMenu(ExportButton);
  QAction* asRtf = exportMenu->addAction("As RTF...");
  QAction* asExcel = exportMenu->addAction("As Excel...");
  asRtf->setObjectName("ExportSignalTestAsRTFPopUpMenu");
  asExcel->setObjectName("ExportSignalTestAsExcelPopUpMenu");
  ExportButton->setMenu(exportMenu);
  connect(PrintButton, &QPushButton::clicked, this, &TMainForm::PrintButtonClick);
  connect(asRtf, &QAction::triggered, this, &TMainForm::ExportSignalTestAsRTFPopUpMenuClick);
  connect(asExcel, &QAction::triggered, this, &TMainForm::ExportSignalTestAsExcelPopUpMenuClick);
  connect(ResetResultButton, &QPushButton::clicked, this,
          [this] { run_->ResetResultButtonClick(true); });
  reportButtons->addWidget(PrintButton, 0, 0);
  reportButtons->addWidget(ResetResultButton, 0, 1);
  reportButtons->addWidget(ExportButton, 1, 0, 1, 2);
  row->addWidget(report);

  auto* versions = new QGridLayout;
  versions->setVerticalSpacing(0);
  const char* versionCaptions[] = {
      "CU firmware:", "DU 7kB firmware:", "DU 8kB firmware:", "DU 16kB firmware:"};
  for (int i = 0; i < 4; ++i) {
    versions->addWidget(new QLabel(versionCaptions[i]), i, 0);
    auto* label = new QLabel("- - -");
    // As wide as the widest version from the start, so the panel never moves when they arrive.
    label->setFixedWidth(std::max(label->fontMetrics().horizontalAdvance("- - -"),
                                  label->fontMetrics().horizontalAdvance("0.00")));
    versionLabels_[static_cast<std::size_t>(i)] = label;
    versions->addWidget(label, i, 1);
  }
  row->addLayout(versions);
  row->addStretch(1);
  return ControlPanel;
}

QWidget* TMainForm::BuildMeasurementPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  SignalLevelNoiseLevelGroupBox = new QGroupBox(" CU levels ");
  SignalLevelNoiseLevelGroupBox->setToolTip("Double-click for details");
  auto* levels = new QGridLayout(SignalLevelNoiseLevelGroupBox);
  const char* noise[] = {"Audio 1 noise:", "Audio 2 noise:", "Audio 3 noise:", "Data noise:"};
  const char* mute[] = {"Audio 1 mute:", "Audio 2 mute:", "Audio 3 mute:", "Data mute:"};
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<std::size_t>(i);
    noiseLevelEdits_[c] = ReadOnlyLevelField("FM receiver RF noise level");
    muteLevelEdits_[c] = ReadOnlyLevelField("FM receiver mute level");
    levels->addWidget(new QLabel(noise[i]), 0, i * 2, Qt::AlignRight);
    levels->addWidget(noiseLevelEdits_[c], 0, i * 2 + 1);
    levels->addWidget(new QLabel(mute[i]), 1, i * 2, Qt::AlignRight);
    levels->addWidget(muteLevelEdits_[c], 1, i * 2 + 1);
  }
  // The group, its labels and its read-only fields all open the CU details on a double-click;
  // the fields would swallow it, so their events are watched.
  SignalLevelNoiseLevelGroupBox->installEventFilter(this);
  for (QWidget* w : SignalLevelNoiseLevelGroupBox->findChildren<QWidget*>())
    w->installEventFilter(this);
  layout->addWidget(SignalLevelNoiseLevelGroupBox);

  gridModel_ = new ResultGridModel(*run_, parameters_, contact_, thresholds_, this);
  TestSignalLevelDrawGrid = new QTableView;
  SetUpResultGrid(*TestSignalLevelDrawGrid, *gridModel_);
  TestSignalLevelDrawGrid->setToolTip("Double-click for details");
  // The title row counts as row 0, as the grid's own rows are numbered.
  connect(TestSignalLevelDrawGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) { SelectedGridRow = index.row() + 1; });
  connect(TestSignalLevelDrawGrid, &QTableView::doubleClicked, this,
          [this] { ShowUnitDetails(SelectedGridRow - 1); });
  layout->addWidget(TestSignalLevelDrawGrid, 1);
  return page;
}

QWidget* TMainForm::BuildMuteLevelsPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  SetMuteLevelGroupBox = new QGroupBox(" Set mute level ");
  auto* grid = new QGridLayout(SetMuteLevelGroupBox);
  const char* labels[] = {"Audio 1:", "Audio 2:", "Audio 3:", "Data:"};
  for (int i = 0; i < 4; ++i) {
    // Any typed text reaches "Set", which judges it.
    auto* input = new QLineEdit("0.000");
    input->setAlignment(Qt::AlignCenter);
    input->setFixedWidth(72);
    input->installEventFilter(this);
    const auto c = static_cast<std::size_t>(i);
    connect(input, &QLineEdit::textEdited, this, [this, c] { MuteLevelChanged[c] = true; });
    muteLevelInputs_[c] = input;
    grid->addWidget(new QLabel(labels[i]), i, 0, Qt::AlignRight);
    grid->addWidget(input, i, 1);
  }
  LevelChangeButton = new QPushButton("Set");
  connect(LevelChangeButton, &QPushButton::clicked, this, &TMainForm::LevelChangeButtonClick);
  grid->addWidget(LevelChangeButton, 4, 1);
  layout->addWidget(SetMuteLevelGroupBox, 0, Qt::AlignTop);
  layout->addStretch(1);
  return page;
}

void TMainForm::LoadControlDatabaseLists() {
  vl::LoadControlDatabaseLists({ControlDatabaseFolder, ControlDatabaseFolder3, ControlDatabaseList,
                                ControlDatabaseListVersion, ControlDatabaseList3,
                                ControlDatabaseList3Loaded});
}

// Qt's built-in PDF printer always counts, so printing to a file works without a printer.
void TMainForm::CountPrinters() {
  printerCount_ = static_cast<int>(QPrinterInfo::availablePrinters().size()) + 1;
  printer_ = std::make_unique<QPrinter>();
  MainMenuPrinterSettings->setEnabled(printerCount_ > 0);
}

// Never narrower than its controls need: a narrow window cuts the panel off at its right edge
// instead of laying its controls over each other.
void TMainForm::ControlPanelResize() {
  ControlRzGroupBox->setGeometry(0, 0,
                                 std::max(ControlPanel->contentsRect().width() - ControlPanelMargin,
                                          ControlRzGroupBox->minimumSizeHint().width()),
                                 ControlPanel->height());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ControlPanel && event->type() == QEvent::Resize) ControlPanelResize();
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == SignalLevelNoiseLevelGroupBox ||
       watched->parent() == SignalLevelNoiseLevelGroupBox)) {
    if (run_->RunState() != WaitingForStart) CuDetailsWindow->ShowDetails();
    return true;
  }
  if (watched == TestTimeEdit) {
    if (event->type() == QEvent::KeyPress)
      return TestTimeEditKeyPress(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::FocusOut) {
      // Only a real move of the focus validates, not the window losing activation.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
          reason == Qt::MouseFocusReason)
        TestTimeEditExit();
    }
  }
  for (std::size_t c = 0; c < muteLevelInputs_.size(); ++c)
    if (watched == muteLevelInputs_[c] && event->type() == QEvent::FocusIn)
      MuteLevelOnEnter[c] = muteLevelInputs_[c]->text();
  return QMainWindow::eventFilter(watched, event);
}

// Typed characters are filtered: digits, ":" and backspace pass, Escape restores the last valid
// time, the rest (letters, Return, ...) is dropped without a sound, and so is a paste, which would
// type what the filter never sees. Keys that type nothing (Delete, Home, End, the arrows with or
// without Shift, Tab, Ctrl+A, Ctrl+C) work as in any field.
bool TMainForm::TestTimeEditKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    TestTimeEdit->setText(QString::fromStdString(FormatTestTime(parameters_.MaxTestTime)));
    return true;
  }
  if (event->matches(QKeySequence::Paste)) return true;
  const QString text = event->text();
  const bool command =
      event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool typed =
      !command && !text.isEmpty() &&
      (text[0].isPrint() || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
  if (!typed) return false;
  const QChar c = text[0];
  return !(c == ':' || (c >= '0' && c <= '9'));
}

bool TMainForm::TestTimeEditExit() {
  if (validatingTime_) return false;
  const std::int64_t seconds = ParseTestTime(TestTimeEdit->text().toStdString());
  if (seconds < 0) {
    // Neither the message box taking the focus nor the click that moved it (on Start, whose
    // release follows) is a second exit: the guard holds until the focus is back.
    validatingTime_ = true;
    ShowMessage("Invalid time! Use ESC to abandon", MessageStop, ButtonsOk, 0);
    QTimer::singleShot(0, TestTimeEdit, [this] {
      TestTimeEdit->setFocus();
      validatingTime_ = false;
    });
    return false;
  }
  parameters_.MaxTestTime = static_cast<std::uint32_t>(seconds);
  TestTimeEdit->setText(QString::fromStdString(FormatTestTime(parameters_.MaxTestTime)));
  return true;
}

void TMainForm::StartSignalLevelTestButtonClick() {
  if (!TestTimeEditExit()) return;  // a click that took the focus from an invalid time
  parameters_.Port = {ComPortNumber, ComPortDevice.toStdString()};
  run_->StartSignalLevelTestButtonClick();
}

void TMainForm::LevelChangeButtonClick() {
  std::array<std::optional<std::string>, 4> changed;
  for (std::size_t c = 0; c < 4; ++c)
    if (MuteLevelChanged[c]) changed[c] = muteLevelInputs_[c]->text().toStdString();
  // The flags stay when the question is answered No; after a Yes, filling the edits again clears
  // them (ShowMuteLevel).
  run_->LevelChangeButtonClick(changed);
}

int TMainForm::ShowMessage(const std::string& text, int kind, int buttons, int defaultButton) {
  return messageBox_->ShowMessageBox(QString::fromStdString(text), kind, buttons, defaultButton,
                                     MessageBoxCaption);
}

void TMainForm::ShowVersions(const std::string& cu, const std::string& du7k,
                             const std::optional<std::string>& du8k,
                             const std::optional<std::string>& du16k) {
  versionLabels_[0]->setText(QString::fromStdString(cu));
  versionLabels_[1]->setText(QString::fromStdString(du7k));
  if (du8k) versionLabels_[2]->setText(QString::fromStdString(*du8k));
  if (du16k) versionLabels_[3]->setText(QString::fromStdString(*du16k));
}

void TMainForm::ShowNoiseLevel(int channel, const std::string& text) {
  noiseLevelEdits_[static_cast<std::size_t>(channel)]->setText(QString::fromStdString(text));
}

void TMainForm::ShowMuteLevel(int channel, const std::string& text, const std::string& edit) {
  const auto c = static_cast<std::size_t>(channel);
  muteLevelEdits_[c]->setText(QString::fromStdString(text));
  muteLevelInputs_[c]->setText(QString::fromStdString(edit));
  MuteLevelChanged[c] = false;
}

void TMainForm::RestoreMuteEdit(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  muteLevelInputs_[c]->setText(MuteLevelOnEnter[c]);
}

void TMainForm::ShowStatus(int panel, const std::string& text) {
  statusPanels_[static_cast<std::size_t>(panel)]->setText(QString::fromStdString(text));
  // The status changes at least every second of a test: this test's resends show with it, and
  // a new test starts without them.
  const std::uint32_t resends = run_->Resends();
  resendPanel_->setText(QString("Resent: %1").arg(resends));
  resendPanel_->setVisible(resends > 0);
}

// Every change of the rows (a result, a new list, Clear) and of the unit reaches both details
// windows, visible or not, so a window opened later or left open never shows stale values.
void TMainForm::RowsChanged() {
  gridModel_->Refresh();
  CuDetailsWindow->Refresh();
  DuDetailsWindow->Refresh();
  roomView_->Refresh();
  verdictPanel_->setText(VerdictSummaryText());
}

QString TMainForm::VerdictSummaryText() const {
  if (run_->RunState() == WaitingForStart) return {};
  const VerdictSummary summary = JudgeRows(run_->Rows(), run_->Conditions(), thresholds_).Summary;
  return summary.Judged() > 0 ? QString::fromStdString(summary.Text()) : QString();
}

void TMainForm::ControlsChanged() {
  UpdateControls();
  RowsChanged();
  const std::int32_t state = run_->RunState();
  if (state != TestDone && state != TestFailed) return;
  if (historyForm_) historyForm_->Reload();  // the test just kept is listed
}

void TMainForm::ShowUnitDetails(int row) {
  if (run_->Rows().empty()) return;
  DuDetailsWindow->DetailsRowIndex = row;
  if (run_->RunState() != WaitingForStart) DuDetailsWindow->ShowDetails();
}

RoomMapView* TMainForm::BuildRoomView() {
  const auto rowOf = [this](std::int32_t seat) -> std::optional<std::size_t> {
    const int row = RowOfSeat(seat);
    if (row < 0) return std::nullopt;
    return static_cast<std::size_t>(row);
  };
  RoomPageSource source;
  source.Seats = [this] {
    return RoomSeatsOf(*run_, contact_, parameters_.Raw, thresholds_, false);
  };
  source.Tip = [this, rowOf](std::int32_t seat) {
    const auto row = rowOf(seat);
    return row ? QString::fromStdString(
                     RoomSeatTip(*run_, *row, contact_, parameters_.Raw, thresholds_))
               : QString();
  };
  source.TableSeats = []() -> std::optional<std::vector<std::int32_t>> {
    if (!DM1 || !DM1->TestTable.IsOpen()) return std::nullopt;
    std::vector<std::int32_t> seats;
    for (const TestRunTable::Listed& row : TestListTable(DM1->TestTable).Rows())
      seats.push_back(row.SeatNumber);
    return seats;
  };
  source.OpenDetails = [this, rowOf](std::int32_t seat) {
    if (const auto row = rowOf(seat)) ShowUnitDetails(static_cast<int>(*row));
  };
  source.ShowMessage = [this](const QString& text, int kind) {
    ShowMessage(text.toStdString(), kind, ButtonsOk, 0);
  };
  return new RoomMapView(std::move(source));
}

void TMainForm::CuLevelsChanged() {
  CuDetailsWindow->Refresh();
}

void TMainForm::HideDetails() {
  CuDetailsWindow->hide();
  DuDetailsWindow->hide();
}

void TMainForm::SetDuDetailsRow(int row) {
  DuDetailsWindow->DetailsRowIndex = row;
}

// The table's refusals reach the operator as the table engine's errors always did: in the
// system's error box.
void TMainForm::ShowTableError(const std::string& text) {
  ShowSystemMessageBox(this, QString::fromStdString(text), MessageBoxCaption, MessageStop,
                       ButtonsOk, 0);
}

DetailsTexts TMainForm::CentralUnit() const {
  DetailsTexts t;
  const bool contact = contact_.CuContactEstablished.load();
  for (std::size_t c = 0; c < 4; ++c) {
    const auto& l = run_->CuChannelLevels()[c];  // max, min, mean
    const auto [min, max] = ShownMinMax(l[1], l[0], parameters_.Raw);
    const std::uint32_t order[3] = {min, max, l[2]};
    for (std::size_t i = 0; i < 3; ++i)
      t.Levels[c][i] =
          QString::fromStdString(FormatLevel(static_cast<int>(order[i]), parameters_.Raw, contact));
  }
  t.Id = QString::fromStdString(SerialText(link_.Identity().CuSerialNumber));
  const ChannelNoise noise = run_->CuNoise();
  for (std::size_t c = 0; c < 4; ++c)
    t.NoiseFloor[c] = noise[c] ? QString::number(*noise[c]) + "uV" : QString("- - - -");
  t.NoisePlot = CuNoisePlot(run_->CuChannelLevels(), noise, parameters_.Raw, contact);
  return t;
}

DetailsTexts TMainForm::Unit(int index) const {
  DetailsTexts t;
  const ResultRow& r = run_->Rows()[static_cast<std::size_t>(index)];
  const bool contact = contact_.CuContactEstablished.load();
  // As the table and the report write them.
  const TableResults texts =
      ResultTexts(r, parameters_.Raw, contact, contact_.DuMeasurementsSupported);
  for (std::size_t g = 0; g < 7; ++g)
    for (std::size_t i = 0; i < 3; ++i)
      t.Levels[g][i] = QString::fromStdString(texts.Levels[g * 3 + i]);
  t.Seat = QString::number(static_cast<std::uint32_t>(r.SeatNumber));
  t.Id = QString::asprintf("%08d", r.DelegateUnitID);
  t.Status = UnitStatusTexts[static_cast<std::size_t>(r.UnitStatus == UnitOffline)];
  t.Contact = QString::number(static_cast<std::uint32_t>(r.ContactCount));
  t.NoContact = QString::number(static_cast<std::uint32_t>(r.NoContactCount));
  const bool du = contact_.DuMeasurementsSupported;
  const int passes = PassCount(run_->Rows());
  t.LevelsPlot = UnitLevelPlot(r, passes, parameters_.Raw, contact, du);
  t.BatteryPlot = UnitBatteryPlot(r, passes, du);
  if (const std::optional<UnitVerdict> v = gridModel_->VerdictOf(index)) {
    t.Verdict = VerdictText(v->Value);
    t.VerdictBack = VerdictBackColour(v->Value);
    t.VerdictText = VerdictTextColour(v->Value);
    t.Reasons = ReasonsText(*v);
  }
  return t;
}

int TMainForm::RowOfSeat(std::int32_t seat) const {
  const auto& rows = run_->Rows();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [seat](const ResultRow& r) { return r.SeatNumber == seat; });
  return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

// The page stays where the operator put it: the window opens on "Measurement", and only the
// operator changes the page, so a room watched during a test stays in view.
void TMainForm::UpdateControls() {
  const auto enabled = ControlsFor(run_->RunState(), printerCount_ > 0);
  if (!enabled) return;
  SettingsToolButton->setEnabled(enabled->Settings);
  MainMenuFileSettings->setEnabled(enabled->Settings);
  DelegateUnitsToolButton->setEnabled(enabled->DelegateUnits);
  MainMenuEditDelegateUnits->setEnabled(enabled->DelegateUnits);
  MainMenuPrinterSettings->setEnabled(enabled->PrinterSettings);
  for (QWidget* w : std::initializer_list<QWidget*>{
           TestWhatRadioGroup, TestTimeEdit, NumberOfSamplesUpDown, SignalLevelTestTimeoutUpDown,
           SignalLevelTestOfflineCountUpDown})
    w->setEnabled(enabled->TestParameters);
  StartSignalLevelTestButton->setEnabled(enabled->Start);
  StopSignalLevelTestButton->setEnabled(enabled->Stop);
  PrintButton->setEnabled(enabled->Print);
  ExportButton->setEnabled(enabled->ExportAndClear);
  ResetResultButton->setEnabled(enabled->ExportAndClear);
  SelectResultUnitRadioGroup->setEnabled(enabled->UnitChoice);
  for (QLineEdit* input : muteLevelInputs_) input->setEnabled(enabled->MuteInputs);
  LevelChangeButton->setEnabled(enabled->MuteInputs);
}

void TMainForm::UpdateStatusBar() {
  run_->UpdateStatusBar();
}

void TMainForm::TestTimeTick() {
  run_->TestTimeTick();
}

void TMainForm::HandleCuLevelResult() {
  run_->HandleCuLevelResult();
}

void TMainForm::HandleUnitResult() {
  run_->HandleUnitResult();
}

// Registrations arrive only while the editor's remote registration runs.
void TMainForm::AddRegisteredUnit() {
  if (EditDelegateUnitForm)
    EditDelegateUnitForm->AddRegisteredUnit(engine_->RegisteredUnitAddress());
}

RegistrationContext TMainForm::RemoteRegistrationContext() {
  const auto port = [this] { return PortChoice{ComPortNumber, ComPortDevice.toStdString()}; };
  const auto offlineCount = [this] { return parameters_.OfflineCount; };
  return {link_, *engine_, contact_, *this, port, offlineCount};
}

void TMainForm::ShowMeasuredChannel() {
  roomView_->Refresh();  // the unit being measured is marked
  const std::uint32_t c = engine_->CurrentChannel();
  if (c < 3)
    statusPanels_[4]->setText(QString("Audio channel %1").arg(c + 1));
  else if (c == 3)
    statusPanels_[4]->setText("Data channel");
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TMainForm::FormShow() {
  run_->BuildTestList();
  roomView_->TestTableChanged();
  UpdateStatusBar();
  UpdateControls();
}

bool TMainForm::FormCloseQuery() {
  if (run_->RunState() == WaitingForStart) return true;
  if (!MainMenuFileExit->isEnabled()) return false;
  return messageBox_->ShowMessageBox("Test in progress, exit program anyway?", 4, 2, 1,
                                     MessageBoxCaption) == 6;
}

bool TMainForm::FormClose() {
  if (!MainMenuFileExit->isEnabled()) return false;
  MainMenuFileExit->setEnabled(false);
  ExitToolButton->setEnabled(false);
  // The test's last step and the release of the CU take their time.
  const bool cuHeld = run_->RunState() != WaitingForStart ||
                      contact_.CuContactEstablished.load(std::memory_order_acquire);
  if (cuHeld) WaitingForCu(true);
  if (run_->RunState() != WaitingForStart) {
    if (StopSignalLevelTestButton->isEnabled()) run_->StopSignalLevelTestButtonClick(false);
    // The engine's hand-overs need the event loop to let the running step complete.
    while (run_->RunState() == TestRunning || run_->RunState() == FinishingTest)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ResetResultButton->isEnabled()) run_->ResetResultButtonClick(false);
  }
  // Whatever ended the test, a CU still under remote control is released before the program
  // goes; clearing the results alone would miss it after "Test failed".
  if (contact_.CuContactEstablished.load(std::memory_order_acquire))
    TakeCuOffline(link_, contact_.CuContactEstablished);
  if (cuHeld) WaitingForCu(false);
  WriteWindowGeometry(settings_, *this);
  StopWorkers();
  return true;
}

void TMainForm::CloseOnSignal() {
  const auto again = [this] { QTimer::singleShot(100, this, [this] { CloseOnSignal(); }); };
  // The measurement in progress is not waited for: it is cut short and not counted.
  run_->CutShort();
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->done(0);  // no button pressed
    else
      modal->close();
    again();
    return;
  }
  if (!FormClose()) {
    again();
    return;
  }
  hide();
  QCoreApplication::quit();
}

void TMainForm::WaitingForCu(bool waiting) {
  cuWaits_ += waiting ? 1 : -1;
  if (cuWaits_ > 0 && !cuWaitShown_) {
    cuWaitShown_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar()->showMessage(WaitingForCuText);
    // The thread goes on waiting: nothing else would paint the window before it returns (a box
    // just closed over it would stay on the screen).
    repaint();
  } else if (cuWaits_ == 0 && cuWaitShown_) {
    // Requests one after the other show as one wait: cleared when the loop runs again.
    QTimer::singleShot(0, this, [this] {
      if (cuWaits_ > 0 || !cuWaitShown_) return;
      cuWaitShown_ = false;
      statusBar()->clearMessage();
      QApplication::restoreOverrideCursor();
    });
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery() || !FormClose()) {
    event->ignore();
    return;
  }
  event->accept();
  // Windows without an owner would keep the application alive.
  QCoreApplication::quit();
}

// The engine first, serving its hand-overs while it ends (a pending TestTimeTick would
// otherwise never return); then the link worker, which never waits for this thread.
void TMainForm::StopWorkers() {
  if (workersStopped_) return;
  workersStopped_ = true;
  engine_->OnTicksWantedChanged({});
  if (engineTimer_) engineTimer_->stop();
  engine_->Terminate();
  handOver_.ServeUntil([this] { return engine_->Finished(); });
  engine_->Join();
  link_.Terminate();
  link_.WaitFor();
}

void TMainForm::SetHistory(TestHistory* history) {
  history_ = history;
  if (history_) history_->Thresholds = thresholds_;
  run_->SetHistory(history_ && history_->IsOpen() ? history_ : nullptr);
}

void TMainForm::MainMenuFileHistoryClick() {
  if (!history_ || !history_->IsOpen()) {
    ShowMessage(history_ ? HistoryUnavailableText(*history_) : "The test history is not open.",
                MessageWarning, ButtonsOk, 0);
    return;
  }
  if (!historyForm_) {
    historyForm_ = new THistoryForm(this, *history_, settings_, *printer_);
    historyForm_->setAttribute(Qt::WA_DeleteOnClose);
    historyForm_->SetCertificateSource(
        {[]() -> std::optional<std::vector<TestRunTable::Listed>> {
           if (!DM1 || !DM1->TestTable.IsOpen()) return std::nullopt;
           return TestListTable(DM1->TestTable).Rows();
         },
         [this](std::vector<RoomSeat> seats) { return roomView_->OnPaper(std::move(seats)); }});
  }
  historyForm_->show();
  historyForm_->raise();
  historyForm_->activateWindow();
}

void TMainForm::MainMenuFileSettingsClick() {
  if (SettingsForm) SettingsForm->exec();
  link_.LinkRetries = ReadLinkRetries(settings_);
  thresholds_ = ReadVerdictThresholds(settings_);
  if (history_) history_->Thresholds = thresholds_;
  RowsChanged();
}

void TMainForm::MainMenuPrinterSettingsClick() {
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

ReportContext TMainForm::ReportOf() {
  return {this, DM1 ? &DM1->TestTable : nullptr,
          [this] { return CurrentReportState(link_, *run_, parameters_, contact_, thresholds_); },
          [this](const QString& message) {
            ShowMessage(message.toStdString(), MessageStop, ButtonsOk, 0);
          }};
}

void TMainForm::PrintButtonClick() {
  PrintSignalLevelTest(ReportOf(), *printer_);
}

void TMainForm::ExportSignalTestAsRTFPopUpMenuClick() {
  ExportSignalLevelTest(ReportOf(), settings_, RtfExport);
}

void TMainForm::ExportSignalTestAsExcelPopUpMenuClick() {
  ExportSignalLevelTest(ReportOf(), settings_, ExcelExport);
}

// The editor may have changed the test list: the list, the status bar and the controls follow.
void TMainForm::MainMenuEditDelegateUnitsClick() {
  if (EditDelegateUnitForm) EditDelegateUnitForm->exec();
  run_->BuildTestList();
  roomView_->TestTableChanged();
  UpdateStatusBar();
  UpdateControls();
}

void TMainForm::MainMenuHelpAboutClick() {
  ShowAbout(this);
}

}  // namespace vl
