#include "ResultGridModel.h"

#include <QBrush>
#include <QColor>

#include "RoomSeats.h"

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

QColor VerdictTextColour(Verdict v) {
  return v == Verdict::Pass || v == Verdict::Fail ? Qt::white : Qt::black;
}

const QStringList& ResultGridModel::Titles() {
  static const QStringList titles = [] {
    QStringList t;
    for (const char* title : GridTitles) t << title;
    return t << QStringLiteral("Verdict");
  }();
  return titles;
}

ResultGridModel::ResultGridModel(const TestRun& run, const TestParameters& parameters,
                                 const CuContactState& contact, const VerdictThresholds& thresholds,
                                 QObject* parent)
    : QAbstractTableModel(parent),
      run_(run),
      parameters_(parameters),
      contact_(contact),
      thresholds_(thresholds) {}

int ResultGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return std::max(1, static_cast<int>(run_.Rows().size()));
}

QString ResultGridModel::CellText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(run_.Rows().size())) return {};
  if (column == VerdictColumn) {
    const std::optional<UnitVerdict> v = VerdictOf(row);
    return v ? QString::fromLatin1(VerdictText(v->Value)) : QString();
  }
  return QString::fromStdString(GridCellText(run_.Rows()[static_cast<std::size_t>(row)], column,
                                             parameters_.Raw, contact_.CuContactEstablished.load(),
                                             contact_.DuMeasurementsSupported));
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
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
  if (run_.RunState() == WaitingForStart || row < 0 || row >= static_cast<int>(run_.Rows().size()))
    return std::nullopt;
  return JudgeUnit(run_.Rows()[static_cast<std::size_t>(row)], run_.CuNoise(),
                   contact_.DuMeasurementsSupported, thresholds_);
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section >= 0 && section < Titles().size() ? QVariant(Titles()[section]) : QVariant();
}

// The same number of rows keeps the grid's current cell; another number starts it afresh.
void ResultGridModel::Refresh() {
  if (rowCount() == shownRows_) {
    emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  shownRows_ = rowCount();
  endResetModel();
}

}  // namespace vl
