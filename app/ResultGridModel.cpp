#include "ResultGridModel.h"

namespace vl {

const QStringList& ResultGridModel::Titles() {
  static const QStringList titles = [] {
    QStringList t;
    for (const char* title : GridTitles) t << title;
    return t;
  }();
  return titles;
}

ResultGridModel::ResultGridModel(const TestRun& run, const TestParameters& parameters,
                                 const CuContactState& contact, QObject* parent)
    : QAbstractTableModel(parent), run_(run), parameters_(parameters), contact_(contact) {}

int ResultGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return std::max(1, static_cast<int>(run_.Rows().size()));
}

QString ResultGridModel::CellText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(run_.Rows().size())) return {};
  return QString::fromStdString(GridCellText(run_.Rows()[static_cast<std::size_t>(row)], column,
                                             parameters_.Raw, contact_.CuContactEstablished.load(),
                                             contact_.DuMeasurementsSupported));
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
  return {};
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
