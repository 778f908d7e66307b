#pragma once

#include <QTableView>
#include <functional>

#include "TestTableDS.h"

class QKeyEvent;

namespace vl {

class CellDelegate;

// The grid bound to the test table through its data source. It keeps the table's pending row
// the way a data-bound grid does: Insert starts a new empty row, typing changes the current
// row, Enter (by the owner's key rule) or moving to another row saves it, Esc drops it. A row
// whose save is refused stays current and the table's message is reported. "Test" is edited
// with a pick list of "Yes" and "No".
class DBGrid final : public QTableView {
  Q_OBJECT
 public:
  DBGrid(TestTableDS& source, QWidget* parent);
  ~DBGrid() override;

  // The owner's key rules: run for every key, in the grid and in its cell editors, before the
  // grid's own handling; true consumes the key.
  std::function<bool(QKeyEvent*)> KeyDown;

  TestTableDS& Source() const { return source_; }
  // The column of the current cell; it is kept while the grid has no rows.
  int CurrentColumn() const { return column_; }
  bool EditorOpen() const;
  // Writes the open cell editor's text into the current row and closes the editor. False when
  // the text is refused: the editor stays open and TableError reports why.
  bool CommitEditor();
  // Closes the open cell editor without writing its text.
  void DiscardEditor();
  // Reports the table's last error through TableError.
  void ReportTableError();

 signals:
  // A value or a row save was refused; the table's message. Delivered from the event loop, so
  // that a message box never opens in the middle of a key or mouse event.
  void TableError(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  using QTableView::edit;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  friend class CellDelegate;
  friend class RowSelection;

  bool HandleKey(QKeyEvent* event);
  // Where the current cell goes when the grid is asked to move it to `index`: to `index` once
  // the table's cursor is on that row, else it stays on the current row.
  QModelIndex LeaveRowFor(const QModelIndex& index);
  void FollowCursor();

  TestTableDS& source_;
  CellDelegate* delegate_;
  int column_ = 0;
};

}  // namespace vl
