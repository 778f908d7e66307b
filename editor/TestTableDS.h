#pragma once

#include <QAbstractTableModel>

#include "TestTable.h"

namespace vl {

// The data source that binds the test table to the editor's grid: three columns over the
// table's saved rows, plus the row being inserted at the place where Insert was pressed. The
// row being inserted or changed shows its pending values; every write goes to the table's
// pending row, so the table is the only copy of the data. A table that is not open shows no
// rows.
class TestTableDS final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column : int { SeatColumn, UnitColumn, TestColumn, ColumnCount };
  static TestTable::Field FieldOf(int column);

  TestTableDS(TestTable& table, QObject* parent);
  ~TestTableDS() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : ColumnCount;
  }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes into the current row, which becomes pending unless the value is unchanged. Only the
  // current row takes values; false, with the table's ErrorText(), when the value is refused.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  TestTable& Table() const { return table_; }
  // The grid row of the table's current row or of the row being inserted; -1 without one.
  int CurrentRow() const;
  // Makes the row at `row` the table's current row. A pending row is saved first; when the
  // save is refused the cursor stays and the result is false, with the table's ErrorText().
  bool MoveToRow(int row);

 signals:
  // The table's cursor is on another grid row, or the rows were laid out afresh.
  void CursorMoved();

 private:
  void TableChanged(TestTable::ViewChange change);
  // The table's row shown at grid row `row`; -1 for the row being inserted.
  int TableRow(int row) const;
  bool Inserting() const { return table_.State() == TestTable::EditingState::Insert; }

  TestTable& table_;
};

}  // namespace vl
