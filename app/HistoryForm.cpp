/*
 * Browses the archived tests held by TestHistory: the list mirrors tests_ row by row, and every
 * command turns the current selection into ids through SelectedIds before acting. Open, Compare,
 * Print and Export load whole tests through Load, which on failure shows the error and reloads the
 * list so it matches the archive again. Opened and comparison windows are built by the file-local
 * helpers and delete themselves on close; the QPointer members that track them then read null. The
 * certificate button works only once SetCertificateSource has given the form a source.
 */
#include "HistoryForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "HistoryCompare.h"
#include "HistoryReport.h"
#include "LevelFormat.h"
#include "OurMessageBox.h"
#include "Regstri.h"
#include "ReportCommands.h"
#include "ResultGridModel.h"
#include "TestTime.h"

namespace vl {

namespace {

// Rows are 24 px high, with no editing and no row numbers.
QTableWidget* ReadOnlyTable(QWidget* parent, const QStringList& titles) {
  auto* table = new QTableWidget(0, static_cast<int>(titles.size()), parent);
  table->setHorizontalHeaderLabels(titles);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(24);
  return table;
}

// The item belongs to the table once it is set into a cell.
QTableWidgetItem* Cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// Lower case so the caption can stand mid-sentence in the comparison header; the opened window's
// title raises its first letter.
QString TestCaption(const ArchivedTest& t) {
  return QString("test %1 of %2").arg(t.Id).arg(HistoryDateText(t.StartedAt));
}

// What the grid does not show: how the test ended, the CU it ran on and the CU's levels.
QString TestHeader(const ArchivedTest& t) {
  // Levels are formatted with the test's own archived unit and contact flag, not the window's
  // current choice; entry 2 of each channel's levels is the mean shown as noise.
  const CuIdentity& cu = t.Identity;
  VerdictSummary verdicts;
  for (const ArchivedUnit& u : t.Units) verdicts.Add(u.Verdict);
  // The 8k and 16k versions are read only from CU 3.00 on: 0 is none read.
  QStringList duVersions = {ReportVersionText(cu.DuVersion7k)};
  for (std::uint16_t v : {cu.DuVersion8k, cu.DuVersion16k})
    if (v != 0) duVersions << ReportVersionText(v);
  QStringList noise, mute;
  for (std::size_t c = 0; c < 4; ++c) {
    const auto level = [&](std::uint32_t step) {
      return Text(FormatLevel(static_cast<int>(step), t.Settings.Raw, t.CuContactEstablished));
    };
    noise << level(t.CuChannelLevels[c][2]);
    mute << level(t.MuteLevels[c]);
  }
  // Each multi-argument arg fills the lowest placeholders still left: the first call fills %1 to
  // %3, then %4, %5 to %9, %10 and %11, so the calls must follow the placeholders' order.
  return QString(
             "%1 at %2, test time %3, %4 samples\n"
             "CU %5, serial %6; DU firmware %7\n"
             "CU noise (mean) %8; mute %9\n"
             "%10 units: %11")
      .arg(Text(RunStateText(t.RunState)), HistoryDateText(t.EndedAt),
           Text(FormatTestTime(t.ElapsedTestTime)))
      .arg(t.Settings.SampleCount)
      .arg(ReportVersionText(cu.CuVersion), Text(SerialText(cu.CuSerialNumber)),
           duVersions.join(", "), noise.join(", "), mute.join(", "))
      .arg(t.Units.size())
      .arg(Text(verdicts.Text()));
}

QDialog* Window(QWidget* parent, const QString& title, const QString& header) {
  auto* window = new QDialog(parent);
  // The window deletes itself when closed, and the form's QPointer members then read null.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  auto* layout = new QVBoxLayout(window);
  auto* label = new QLabel(header, window);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  return window;
}

// An archived test read-only, in the result grid's own model and layout.
QDialog* OpenedTestWindow(QWidget* parent, ArchivedTest test) {
  QString title = TestCaption(test);
  title[0] = title[0].toUpper();
  QDialog* window = Window(parent, title, TestHeader(test));
  auto* grid = new QTableView(window);
  grid->setObjectName("ArchivedTestGrid");
  // The model takes the test by move and is owned by the grid, so it lives as long as the grid
  // does.
  SetUpResultGrid(*grid, *new ResultGridModel(std::move(test), grid));
  window->layout()->addWidget(grid);
  // Every column in sight, the verdict's included.
  const QMargins margins = window->layout()->contentsMargins();
  // The width is the header's full length plus both frames, the vertical scroll bar and the
  // layout's side margins, so every column fits without horizontal scrolling; the height is fixed
  // at 460.
  window->resize(grid->horizontalHeader()->length() + 2 * grid->frameWidth() +
                     grid->verticalScrollBar()->sizeHint().width() + margins.left() +
                     margins.right(),
                 460);
  return window;
}

QString UnitText(const SeatChange& s) {
  // A seat in one test only shows that side's unit, the same unit in both shows once, and
  // different units, e.g. 12 then 15, show as "12 -> 15".
  if (!s.A || !s.B) return QString::number((s.A ? s.A : s.B)->Row.DelegateUnitID);
  if (s.A->Row.DelegateUnitID == s.B->Row.DelegateUnitID)
    return QString::number(s.A->Row.DelegateUnitID);
  return QString("%1 -> %2").arg(s.A->Row.DelegateUnitID).arg(s.B->Row.DelegateUnitID);
}

// Two archived tests seat by seat: the verdicts, the change of each mean level, better beyond
// the noise in the fill of a pass, worse in that of a fail, a seat of one test only marked across
// the levels.
QDialog* ComparisonWindow(QWidget* parent, const ArchivedTest& a, const ArchivedTest& b,
                          double noiseDb) {
  QDialog* window = Window(
      parent, QString("Compare test %1 with test %2").arg(a.Id).arg(b.Id),
      QString("From %1, CU %2\nto %3, CU %4\n"
              "Change of each mean level in dB (the battery in V): better in green, worse in "
              "red; within %5 dB is noise")
          .arg(TestCaption(a), Text(SerialText(a.Identity.CuSerialNumber)), TestCaption(b),
               Text(SerialText(b.Identity.CuSerialNumber)), Text(ThresholdText(noiseDb))));
  QStringList titles = {"Verdict", "Seat", "Unit"};
  for (const char* name : ComparedLevelNames) titles << name;
  // The level columns start after Verdict, Seat and Unit.
  constexpr int FirstLevel = 3;
  QTableWidget* grid = ReadOnlyTable(window, titles);
  grid->setObjectName("ComparisonGrid");
  // a is the older test, because SelectedIds orders the selection oldest first.
  const std::vector<SeatChange> seats = CompareTests(a, b);
  grid->setRowCount(static_cast<int>(seats.size()));
  for (int r = 0; r < grid->rowCount(); ++r) {
    const SeatChange& s = seats[static_cast<std::size_t>(r)];
    grid->setItem(r, 0, Cell(Text(VerdictChangeText(s))));
    grid->setItem(r, 1, Cell(QString::number(s.SeatNumber)));
    grid->setItem(r, 2, Cell(UnitText(s)));
    // A seat in one test only has no change to show: one grey cell spans all level columns and
    // names the test it is in.
    if (!s.A || !s.B) {
      grid->setSpan(r, FirstLevel, 1, static_cast<int>(ComparedLevelNames.size()));
      QTableWidgetItem* note = Cell(QString("only in test %1").arg((s.A ? a : b).Id));
      note->setBackground(QColor(Qt::lightGray));
      grid->setItem(r, FirstLevel, note);
      continue;
    }
    for (std::size_t k = 0; k < s.Change.size(); ++k) {
      const int column = FirstLevel + static_cast<int>(k);
      const ChangeCell cell = ChangeCellOf(s, k, noiseDb);
      QTableWidgetItem* item = Cell(Text(cell.Text));
      // A change within the noise stays uncoloured; Better takes the pass colours, and any other
      // direction takes those of a fail.
      if (cell.Direction != ChangeDirection::Same) {
        const Verdict look =
            cell.Direction == ChangeDirection::Better ? Verdict::Pass : Verdict::Fail;
        item->setBackground(VerdictBackColour(look));
        item->setForeground(VerdictTextColour(look));
      }
      grid->setItem(r, column, item);
    }
  }
  // Each column is at least 64 px, and the Unit column at least 110 px, since it may hold two ids.
  for (int c = 0; c < grid->columnCount(); ++c)
    grid->setColumnWidth(c, std::max(64, grid->horizontalHeader()->sectionSizeHint(c)));
  grid->setColumnWidth(2, std::max(grid->columnWidth(2), 110));
  window->layout()->addWidget(grid);
  window->resize(720, 460);
  return window;
}

}  // namespace

THistoryForm::THistoryForm(QWidget* parent, TestHistory& history, SettingsStore& settings,
                           QPrinter& printer)
    : QDialog(parent), history_(history), settings_(settings), printer_(printer) {
  setWindowTitle("History");
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName("HistoryStatus");
  status_->setWordWrap(true);
  layout->addWidget(status_);
  list_ = ReadOnlyTable(
      this, {"Test", "Date", "CU serial", "Units", "State", "Pass", "Weak", "Fail", "Not tested"});
  list_->setObjectName("HistoryList");
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 50);
  list_->setColumnWidth(1, 150);
  list_->setColumnWidth(2, 90);
  list_->setColumnWidth(3, 50);
  list_->setColumnWidth(4, 90);
  for (int c = 5; c < 8; ++c) list_->setColumnWidth(c, 50);
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  open_ = new QPushButton("&Open", this);
  compare_ = new QPushButton("&Compare", this);
  print_ = new QPushButton("&Print...", this);
  export_ = new QPushButton("&Export", this);
  delete_ = new QPushButton("&Delete...", this);
  auto* close = new QPushButton("Close", this);
  open_->setToolTip("The selected test's results, read-only");
  compare_->setToolTip("Select two tests: each seat's change from the older to the newer");
  auto* exportMenu = new QMenu(export_);
  // ExportButtonClick takes false for RTF and true for Excel.
  connect(exportMenu->addAction("As RTF..."), &QAction::triggered, this,
          [this] { ExportButtonClick(false); });
  connect(exportMenu->addAction("As Excel..."), &QAction::triggered, this,
          [this] { ExportButtonClick(true); });
  export_->setMenu(exportMenu);
  for (QPushButton* b : {open_, compare_, print_, export_, delete_}) buttons->addWidget(b);
  certificateButton_ = new QPushButton("Certificate...", this);
  certificateButton_->setToolTip(
      "Every seat of the test list with its latest result, from the newest full test on");
  // Stays off until SetCertificateSource gives the form what a certificate needs.
  certificateButton_->setEnabled(false);
  connect(certificateButton_, &QPushButton::clicked, this, &THistoryForm::CertificateButtonClick);
  buttons->addWidget(certificateButton_);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(open_, &QPushButton::clicked, this, &THistoryForm::OpenButtonClick);
  connect(compare_, &QPushButton::clicked, this, &THistoryForm::CompareButtonClick);
  connect(print_, &QPushButton::clicked, this, &THistoryForm::PrintButtonClick);
  connect(delete_, &QPushButton::clicked, this, &THistoryForm::DeleteButtonClick);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(list_, &QTableWidget::itemSelectionChanged, this, &THistoryForm::UpdateButtons);
  // The double-clicked cell is ignored: OpenButtonClick acts on the selection and opens only when
  // exactly one row is selected.
  connect(list_, &QTableWidget::cellDoubleClicked, this, &THistoryForm::OpenButtonClick);
  resize(760, 400);
  Reload();
}

void THistoryForm::Reload() {
  // Taken before tests_ is replaced, since SelectedIds maps rows through tests_.
  const std::vector<std::int64_t> selected = SelectedIds();
  auto tests = history_.List();
  status_->setText(!tests           ? Text(history_.ErrorText())
                   : tests->empty() ? QString("No tests in the history yet.")
                                    : QString());
  status_->setVisible(!status_->text().isEmpty());
  // A failed read leaves an empty list below the error text.
  tests_ = tests ? std::move(*tests) : std::vector<ArchivedTestSummary>{};
  // Cleared right after tests_ changes, so SelectedIds, run by the selection signal, never reads a
  // row that tests_ no longer has.
  list_->clearSelection();
  list_->setRowCount(static_cast<int>(tests_.size()));
  for (int r = 0; r < list_->rowCount(); ++r) {
    const ArchivedTestSummary& t = tests_[static_cast<std::size_t>(r)];
    const VerdictSummary& v = t.Verdicts;
    const QStringList cells = {QString::number(t.Id),
                               HistoryDateText(t.StartedAt),
                               Text(SerialText(t.CuSerialNumber)),
                               QString::number(t.Units),
                               Text(RunStateText(t.RunState)),
                               QString::number(v.Pass),
                               QString::number(v.Weak),
                               QString::number(v.Fail),
                               QString::number(v.NotTested)};
    for (int c = 0; c < cells.size(); ++c) list_->setItem(r, c, Cell(cells[c]));
    // Reselected by id, not by row: test 7 at row 0 moves to row 1 when a newer test is listed,
    // and stays selected there.
    if (std::find(selected.begin(), selected.end(), t.Id) != selected.end())
      list_->selectionModel()->select(list_->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Called directly, because a list with no selection before or after emits no selection change.
  UpdateButtons();
}

std::vector<std::int64_t> THistoryForm::SelectedIds() const {
  // The list is newest first: from its bottom up.
  std::set<int, std::greater<>> rows;
  for (const QModelIndex& row : list_->selectionModel()->selectedRows()) rows.insert(row.row());
  std::vector<std::int64_t> ids;
  for (int row : rows) ids.push_back(tests_[static_cast<std::size_t>(row)].Id);
  return ids;
}

void THistoryForm::UpdateButtons() {
  const std::size_t selected = SelectedIds().size();
  // Open, Print and Export need exactly one test, Compare exactly two, and Delete at least one.
  for (QPushButton* b : {open_, print_, export_}) b->setEnabled(selected == 1);
  compare_->setEnabled(selected == 2);
  delete_->setEnabled(selected > 0);
}

void THistoryForm::ShowError(const QString& text) {
  ShowMessageBox(text, MessageStop, ButtonsOk, 0, MessageBoxCaption);
}

// On failure the error is shown and an empty optional is returned, so callers only need to return.
std::optional<ArchivedTest> THistoryForm::Load(std::int64_t id) {
  auto test = history_.Load(id);
  if (test) return test;
  ShowError(Text(history_.ErrorText()));
  Reload();  // the other program may have deleted it
  return test;
}

void THistoryForm::OpenButtonClick() {
  const std::vector<std::int64_t> ids = SelectedIds();
  if (ids.size() != 1) return;
  auto test = Load(ids[0]);
  if (!test) return;
  // Each Open makes a new window; earlier ones stay open until closed, and opened_ tracks only the
  // last.
  opened_ = OpenedTestWindow(this, std::move(*test));
  opened_->show();
}

void THistoryForm::CompareButtonClick() {
  const std::vector<std::int64_t> ids = SelectedIds();
  if (ids.size() != 2) return;
  const auto a = Load(ids[0]);
  // b is read only when a was, so a failed load shows one error box and reloads once.
  const auto b = a ? Load(ids[1]) : std::nullopt;
  if (!b) return;
  // The noise band is read from the settings at each comparison.
  comparison_ = ComparisonWindow(this, *a, *b, ReadCompareNoiseDb(settings_));
  comparison_->show();
}

void THistoryForm::Report(const std::function<void(const ReportContext&)>& command) {
  const std::vector<std::int64_t> ids = SelectedIds();
  if (ids.size() != 1) return;
  const auto test = Load(ids[0]);
  if (!test) return;
  ReportContext context;
  context.Parent = this;
  context.ShowError = [this](const QString& text) { ShowError(text); };
  // Points at the local test, which lives only until Report returns, so the command must not keep
  // the context.
  context.Archived = &*test;
  command(context);
}

void THistoryForm::PrintButtonClick() {
  Report([this](const ReportContext& context) { PrintSignalLevelTest(context, printer_); });
}

void THistoryForm::ExportButtonClick(bool excel) {
  Report([this, excel](const ReportContext& context) {
    ExportSignalLevelTest(context, settings_, excel ? ExcelExport : RtfExport);
  });
}

void THistoryForm::SetCertificateSource(CertificateSource source) {
  certificateSource_ = std::move(source);
  certificateButton_->setEnabled(true);
}

void THistoryForm::CertificateButtonClick() {
  if (!certificateSource_) return;
  // Each click makes a new window with its own copy of the source, and certificate_ follows only
  // the last.
  certificate_ = new TCertificateForm(this, history_, settings_, printer_, *certificateSource_);
  certificate_->setAttribute(Qt::WA_DeleteOnClose);
  certificate_->show();
}

void THistoryForm::DeleteButtonClick() {
  const std::vector<std::int64_t> ids = SelectedIds();
  if (ids.empty()) return;
  const QString question = ids.size() == 1
                               ? QString("Delete test %1 from the history?").arg(ids[0])
                               : QString("Delete these %1 tests from the history?").arg(ids.size());
  if (ShowMessageBox(question, MessageQuestion, ButtonsYesNo, 1, MessageBoxCaption) != IdYes)
    return;
  // Deleting stops at the first failure, whose error is shown; tests deleted before it stay
  // deleted, and the reload lists what remains.
  for (std::int64_t id : ids)
    if (!history_.Delete(id)) {
      ShowError(Text(history_.ErrorText()));
      break;
    }
  Reload();
}

}  // namespace vl
