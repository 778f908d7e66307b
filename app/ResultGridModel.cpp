/*
 * Feeds the result grid through one model over two row sources behind the Rows interface: the live
 * test run, judged on every call, and an archived test with its stored verdicts. The model adds
 * the verdict column after the grid titles, pads an empty list with one blank row and colours only
 * the verdict cell. Refresh compares the row count with the last one drawn to choose between a
 * repaint and a full reset. SetUpResultGrid fixes the view's behaviour and its column widths.
 */
#include "ResultGridModel.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QTableView>

#include "RoomSeats.h"
#include "TestHistory.h"

namespace vl {

// The fill is the room map's, so a seat reads the same on both pages.
QColor VerdictBackColour(Verdict v) {
  const Rgb back = VerdictFill(v);
  return QColor(back.R, back.G, back.B);
}

QString ReasonsText(const UnitVerdict& v) {
  QStringList reasons;
  for (const std::string& reason : v.Reasons) reasons << QString::fromStdString(reason);
  return reasons.join(u'\n');
}

// White text goes on the Pass and Fail fills, black on every other verdict.
QColor VerdictTextColour(Verdict v) {
  return v == Verdict::Pass || v == Verdict::Fail ? Qt::white : Qt::black;
}

const QStringList& ResultGridModel::Titles() {
  // Built once on first use: the grid titles in order, then "Verdict" as the last title, so
  // VerdictColumn (12) matches only while there are twelve grid titles.
  static const QStringList titles = [] {
    QStringList t;
    for (const char* title : GridTitles) t << title;
    return t << QStringLiteral("Verdict");
  }();
  return titles;
}

// Row reads without checks; the model keeps every index below Count() before it calls Row.
class ResultGridModel::Rows {
 public:
  virtual ~Rows() = default;
  virtual std::size_t Count() const = 0;
  // Of a row below Count().
  virtual const ResultRow& Row(std::size_t row) const = 0;
  virtual std::optional<UnitVerdict> VerdictOf(std::size_t row) const = 0;
  // How the levels read.
  virtual bool Raw() const = 0;
  virtual bool CuContactEstablished() const = 0;
  virtual bool DuMeasurementsSupported() const = 0;
};

namespace {

// The running test's rows, judged by the thresholds of the moment; no verdicts before a test.
class LiveRows final : public ResultGridModel::Rows {
 public:
  LiveRows(const TestRun& run, const TestParameters& parameters, const CuContactState& contact,
           const VerdictThresholds& thresholds)
      : run_(run), parameters_(parameters), contact_(contact), thresholds_(thresholds) {}
  std::size_t Count() const override { return run_.Rows().size(); }
  const ResultRow& Row(std::size_t row) const override { return run_.Rows()[row]; }
  // Judged anew on each call, so a change of thresholds or conditions shows at the next draw. The
  // live source holds references only, so the run, the parameters, the contact and the thresholds
  // must outlive the model.
  std::optional<UnitVerdict> VerdictOf(std::size_t row) const override {
    if (run_.RunState() == WaitingForStart) return std::nullopt;
    return JudgeUnit(run_.Rows()[row], run_.Conditions(), thresholds_);
  }
  bool Raw() const override { return parameters_.Raw; }
  bool CuContactEstablished() const override { return contact_.CuContactEstablished.load(); }
  bool DuMeasurementsSupported() const override { return contact_.DuMeasurementsSupported; }

 private:
  const TestRun& run_;
  const TestParameters& parameters_;
  const CuContactState& contact_;
  const VerdictThresholds& thresholds_;
};

// An archived test's rows with the verdicts they were given when it ended.
class ArchivedRows final : public ResultGridModel::Rows {
 public:
  explicit ArchivedRows(ArchivedTest test) : test_(std::move(test)) {}
  std::size_t Count() const override { return test_.Units.size(); }
  const ResultRow& Row(std::size_t row) const override { return test_.Units[row].Row; }
  // Every archived row has a verdict, rebuilt from the stored value and reasons.
  std::optional<UnitVerdict> VerdictOf(std::size_t row) const override {
    UnitVerdict v;
    v.Value = test_.Units[row].Verdict;
    v.Reasons = test_.Units[row].Reasons;
    return v;
  }
  bool Raw() const override { return test_.Settings.Raw; }
  bool CuContactEstablished() const override { return test_.CuContactEstablished; }
  bool DuMeasurementsSupported() const override { return test_.DuMeasurementsSupported; }

 private:
  const ArchivedTest test_;
};

}  // namespace

ResultGridModel::ResultGridModel(const TestRun& run, const TestParameters& parameters,
                                 const CuContactState& contact, const VerdictThresholds& thresholds,
                                 QObject* parent)
    : QAbstractTableModel(parent),
      rows_(std::make_unique<LiveRows>(run, parameters, contact, thresholds)) {}

ResultGridModel::ResultGridModel(ArchivedTest test, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::make_unique<ArchivedRows>(std::move(test))) {
  // The archived rows never change, so shownRows_ starts equal to their count and Refresh only
  // repaints.
  shownRows_ = rowCount();
}

ResultGridModel::~ResultGridModel() = default;

int ResultGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // An empty list still shows one row; CellText and VerdictOf give nothing for it, so it stays
  // blank.
  return std::max(1, static_cast<int>(rows_->Count()));
}

QString ResultGridModel::CellText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_->Count())) return {};
  if (column == VerdictColumn) {
    const std::optional<UnitVerdict> v = VerdictOf(row);
    return v ? QString::fromLatin1(VerdictText(v->Value)) : QString();
  }
  return QString::fromStdString(GridCellText(rows_->Row(static_cast<std::size_t>(row)), column,
                                             rows_->Raw(), rows_->CuContactEstablished(),
                                             rows_->DuMeasurementsSupported()));
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Every cell is centred; the colours and the tool tip exist only for the verdict column, and
  // only when the row has a verdict.
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
  if (index.column() != VerdictColumn) return {};
  const std::optional<UnitVerdict> v = VerdictOf(index.row());
  if (!v) return {};
  if (role == Qt::BackgroundRole) return QBrush(VerdictBackColour(v->Value));
  if (role == Qt::ForegroundRole) return QBrush(VerdictTextColour(v->Value));
  if (role == Qt::ToolTipRole) return ReasonsText(*v);
  return {};
}

std::optional<UnitVerdict> ResultGridModel::VerdictOf(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_->Count())) return std::nullopt;
  return rows_->VerdictOf(static_cast<std::size_t>(row));
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section >= 0 && section < Titles().size() ? QVariant(Titles()[section]) : QVariant();
}

// The same number of rows keeps the grid's current cell; another number starts it afresh.
void ResultGridModel::Refresh() {
  // Example: the empty list was drawn as 1 row and the test now has 3, so the model is reset; with
  // 3 rows again later, only dataChanged over all cells is sent.
  if (rowCount() == shownRows_) {
    emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  shownRows_ = rowCount();
  endResetModel();
}

void SetUpResultGrid(QTableView& view, ResultGridModel& model) {
  // The view keeps only a pointer to the model, which must outlive it.
  view.setModel(&model);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectItems);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid takes the focus once and Tab goes on to the next control; the arrows move the cell.
  view.setTabKeyNavigation(false);
  view.verticalHeader()->hide();
  view.verticalHeader()->setDefaultSectionSize(24);
  QHeaderView& header = *view.horizontalHeader();
  header.setDefaultSectionSize(64);
  header.setMinimumSectionSize(40);
  // No title is cut in the platform's font, nor the longest verdict.
  for (int c = 0; c < model.columnCount(); ++c)
    header.resizeSection(c, std::max(64, header.sectionSizeHint(c)));
  // The verdict column is then widened if needed, measured on the text of NotTested with 16 pixels
  // more.
  header.resizeSection(ResultGridModel::VerdictColumn,
                       std::max(header.sectionSize(ResultGridModel::VerdictColumn),
                                view.fontMetrics().horizontalAdvance(
                                    QString::fromStdString(VerdictText(Verdict::NotTested))) +
                                    16));
}

}  // namespace vl
