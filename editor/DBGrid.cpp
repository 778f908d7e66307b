#include "DBGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

namespace vl {

// The cell editors: a number field for the two integer columns, the pick list for "Test". Every
// key reaches the grid's rules before the editor sees it.
class CellDelegate final : public QStyledItemDelegate {
 public:
  explicit CellDelegate(DBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  QWidget* OpenEditor() const { return editor_; }
  bool Refused() const { return refused_; }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    if (index.column() == TestTableDS::TestColumn) {
      auto* pick = new QComboBox(parent);
      pick->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
      // A choice from the list changes the row at once, as typing does.
      connect(pick, &QComboBox::activated, &grid_, [this, pick] { grid_.commitData(pick); });
      editor_ = pick;
    } else {
      auto* edit = new QLineEdit(parent);
      edit->setValidator(new QIntValidator(edit));
      edit->setAlignment(Qt::AlignCenter);
      editor_ = edit;
    }
    return editor_;
  }

  // An empty mark shows as no choice, so that opening and leaving the list changes nothing.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* pick = qobject_cast<QComboBox*>(editor))
      pick->setCurrentIndex(pick->findText(index.data(Qt::EditRole).toString()));
    else
      QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    const auto* pick = qobject_cast<QComboBox*>(editor);
    const QString text = pick ? pick->currentText() : static_cast<QLineEdit*>(editor)->text();
    refused_ = !model->setData(index, text, Qt::EditRole);
    if (refused_) grid_.ReportTableError();
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor == editor_) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && grid_.HandleKey(static_cast<QKeyEvent*>(event)))
      return true;
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  DBGrid& grid_;
  mutable QPointer<QWidget> editor_;
  mutable bool refused_ = false;
};

// The current cell can only leave its row once the table's cursor has left it, which saves a
// pending row; a refused save keeps it where it is. The selection always is the current cell.
class RowSelection final : public QItemSelectionModel {
 public:
  explicit RowSelection(DBGrid& grid) : QItemSelectionModel(&grid.Source(), &grid), grid_(grid) {}

  void setCurrentIndex(const QModelIndex& index, SelectionFlags command) override {
    QItemSelectionModel::setCurrentIndex(grid_.LeaveRowFor(index), command);
  }

  using QItemSelectionModel::select;
  void select(const QItemSelection&, SelectionFlags) override {
    const QModelIndex current = currentIndex();
    QItemSelectionModel::select(
        current.isValid() ? QItemSelection(current, current) : QItemSelection(), ClearAndSelect);
  }

 private:
  DBGrid& grid_;
};

DBGrid::DBGrid(TestTableDS& source, QWidget* parent)
    : QTableView(parent), source_(source), delegate_(new CellDelegate(*this)) {
  setModel(&source_);
  QItemSelectionModel* initial = selectionModel();
  setSelectionModel(new RowSelection(*this));
  delete initial;
  setItemDelegate(delegate_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(true);
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setFixedWidth(12);
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->setHighlightSections(false);
  connect(&source_, &TestTableDS::CursorMoved, this, &DBGrid::FollowCursor);
  FollowCursor();
}

DBGrid::~DBGrid() = default;

bool DBGrid::CommitEditor() {
  QWidget* editor = delegate_->OpenEditor();
  if (!editor) return true;
  commitData(editor);
  if (delegate_->Refused()) return false;
  closeEditor(editor, QAbstractItemDelegate::NoHint);
  return true;
}

bool DBGrid::EditorOpen() const {
  return delegate_->OpenEditor() != nullptr;
}

void DBGrid::DiscardEditor() {
  if (QWidget* editor = delegate_->OpenEditor())
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event)) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

bool DBGrid::HandleKey(QKeyEvent* event) {
  if (KeyDown && KeyDown(event)) return true;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Insert:
      if (CommitEditor() && !source_.Table().Insert()) ReportTableError();
      return true;
    case Qt::Key_Escape:
      DiscardEditor();
      source_.Table().Cancel();
      return true;
    default:
      return false;
  }
}

QModelIndex DBGrid::LeaveRowFor(const QModelIndex& index) {
  if (!index.isValid()) return index;
  // An open cell editor has written its text already: it lost the focus to the grid first.
  if (index.row() != source_.CurrentRow() && !source_.MoveToRow(index.row())) {
    ReportTableError();
    return currentIndex();
  }
  column_ = index.column();
  // Saving a new row moves it to its place by key, so the row is asked for again.
  return source_.index(source_.CurrentRow(), column_);
}

// Only the table's current row takes values; a refused move leaves the cursor where it was.
bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (index.isValid() && index.row() != source_.CurrentRow()) return false;
  return QTableView::edit(index, trigger, event);
}

void DBGrid::FollowCursor() {
  const int row = source_.CurrentRow();
  if (row < 0) return;
  const QModelIndex current = source_.index(row, column_);
  selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
  scrollTo(current);
}

void DBGrid::ReportTableError() {
  QMetaObject::invokeMethod(
      this,
      [this, text = QString::fromStdString(source_.Table().ErrorText())] { emit TableError(text); },
      Qt::QueuedConnection);
}

}  // namespace vl
