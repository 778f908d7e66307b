/*
 * Shows the test table to a Qt view as a three-column model, with the vertical header as the row
 * indicator. It is the table's view listener for its whole lifetime and turns each ViewChange into
 * a reset, a refresh of one row or a refresh of the header. While a row is being inserted, the
 * model shows one extra row at the cursor and maps view rows to table rows around it. The current
 * row reads the table's pending values while in Edit or Insert. setData writes only to the current
 * row, and MoveToRow moves the table's cursor by the seat key.
 */
#include "TestTableDS.h"

#include <array>

namespace vl {

namespace {

constexpr std::array<const char*, TestTableDS::ColumnCount> kTitles = {"Seat", "Unit ID", "Test"};

}  // namespace

TestTable::Field TestTableDS::FieldOf(int column) {
  // Any column other than Seat and Unit falls to the test mark.
  switch (column) {
    case SeatColumn:
      return TestTable::SeatNumber;
    case UnitColumn:
      return TestTable::DelegateUnitID;
    default:
      return TestTable::TestThisUnit;
  }
}

TestTableDS::TestTableDS(TestTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  // The lambda captures this, and the destructor clears the listener, so the table does not call a
  // destroyed model.
  table_.SetViewListener([this](TestTable::ViewChange change) { TableChanged(change); });
}

TestTableDS::~TestTableDS() {
  table_.SetViewListener(nullptr);
}

int TestTableDS::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !table_.IsOpen()) return 0;
  // The row being inserted is not stored yet and adds one to the count.
  return table_.RowCount() + (Inserting() ? 1 : 0);
}

// The row being inserted is shown where the cursor was, as the row above it.
int TestTableDS::CurrentRow() const {
  if (!table_.IsOpen()) return -1;
  const int current = table_.CurrentIndex();
  // An insert into a table with no current row is shown at row 0.
  return Inserting() && current < 0 ? 0 : current;
}

int TestTableDS::TableRow(int row) const {
  if (!Inserting()) return row;
  const int inserted = CurrentRow();
  // Inserting at view row 2: row 2 maps to -1 (not stored), row 3 to table row 2, and row 1 stays
  // 1.
  return row == inserted ? -1 : row > inserted ? row - 1 : row;
}

QVariant TestTableDS::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const TestTable::Field field = FieldOf(index.column());
  // While editing or inserting, the current row shows the pending text rather than the stored one.
  if (index.row() == CurrentRow() && table_.State() != TestTable::EditingState::Browse)
    return QString::fromStdString(table_.AsText(field));
  return QString::fromStdString(table_.TextAt(TableRow(index.row()), field));
}

// The vertical header is the row indicator: the current row, and whether it is being inserted
// or changed.
QVariant TestTableDS::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section >= 0 && section < ColumnCount ? QVariant(kTitles[section]) : QVariant();
  // Only the current row gets an indicator, and every other row stays blank.
  if (section != CurrentRow()) return QString();
  switch (table_.State()) {
    case TestTable::EditingState::Insert:
      return QStringLiteral("*");
    case TestTable::EditingState::Edit:
      return QStringLiteral("I");
    case TestTable::EditingState::Browse:
      break;
  }
  // In Browse the current row shows the arrow.
  return QStringLiteral(u"\u25BA");
}

Qt::ItemFlags TestTableDS::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TestTableDS::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() != CurrentRow()) return false;
  const TestTable::Field field = FieldOf(index.column());
  const std::string text = value.toString().toStdString();
  if (table_.State() == TestTable::EditingState::Browse) {
    // Unchanged text in Browse returns true without calling Edit, so closing an editor without a
    // change leaves the row unedited.
    if (text == table_.AsText(field)) return true;
    if (!table_.Edit()) return false;
  }
  // In Edit or Insert the text goes straight into the pending row.
  return table_.SetText(field, text);
}

bool TestTableDS::MoveToRow(int row) {
  if (row == CurrentRow()) return true;
  const int tableRow = TableRow(row);
  // Neither the inserted row (-1) nor a row outside the table can be moved to.
  if (tableRow < 0 || tableRow >= table_.RowCount()) return false;
  // A saved row always has its key, and a bookmark is the key.
  return table_.GotoBookmark(table_.IntegerAt(tableRow, TestTable::SeatNumber));
}

void TestTableDS::TableChanged(TestTable::ViewChange change) {
  switch (change) {
    case TestTable::ViewChange::Rows:
      // A change of rows resets the whole model, since their count and order may both differ.
      beginResetModel();
      endResetModel();
      emit CursorMoved();
      return;
    case TestTable::ViewChange::CurrentRowData: {
      const int row = CurrentRow();
      if (row < 0) return;
      emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
      emit headerDataChanged(Qt::Vertical, row, row);
      return;
    }
    case TestTable::ViewChange::CurrentRow:
      // The whole vertical header is refreshed, because the old row's indicator has to be cleared
      // too and its position is not kept.
      if (rowCount() > 0) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
      emit CursorMoved();
      return;
  }
}

}  // namespace vl
