#include "ResultGridModel.h"

namespace vl {

const QStringList& ResultGridModel::Titles() {
  static const QStringList titles = {"Seat",       "ID",           "Status",    "CU A1 Mean",
                                     "CU A2 Mean", "CU A3 Mean",   "CU D Mean", "DU A Mean",
                                     "DU D Mean",  "Battery Mean", "Contact",   "No contact"};
  return titles;
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::TextAlignmentRole && index.isValid()) return int(Qt::AlignCenter);
  return {};
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section >= 0 && section < Titles().size() ? QVariant(Titles()[section]) : QVariant();
}

}  // namespace vl
