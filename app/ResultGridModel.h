#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace vl {

// The result grid's model: twelve columns under fixed titles, one row per unit of the test list.
// With no results the grid shows one empty row under the titles.
class ResultGridModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  static const QStringList& Titles();

  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(Titles().size());
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

}  // namespace vl
