/*
 * Runs the window for editing the test table: a toolbar of table actions, a panel for remote
 * registration, a data-bound grid and a help line below it. Grid edits reach `table_` through a
 * TestTableDS. The `BeforePost`, `AfterPost` and `AfterDelete` hooks, set in the constructor and
 * cleared in the destructor, let the table check typed rows and update the buttons. When a
 * registration context is given, a RemoteRegistration drives the panel and calls back through the
 * view methods at the end of the file (RunningChanged, StopWaitChanged, ShowContactedCount,
 * WaitUntil, AskYesNo). The global `EditDelegateUnitForm` points at the live window.
 */
#include "EditDelegateUnits.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "DBGrid.h"
#include "Dialogs.h"
#include "ManageDatabase.h"
#include "OurMessageBox.h"
#include "SeatingImport.h"
#include "TestListEdits.h"
#include "TestTableDS.h"
#include "ToolbarPictures.h"

namespace vl {

// Set by the constructor; the destructor clears it only while it still points at that window, so a
// newer window's pointer survives.
TEditDelegateUnitForm* EditDelegateUnitForm = nullptr;

namespace {

// The starting client size. The width grows in the constructor when the toolbar's buttons need
// more.
constexpr QSize kClientSize{462, 339};
// The smallest outer size, 470 x 300, less the frame the window was laid out with.
constexpr QSize kMinimumClientSize{462, 269};
// Heights and sizes of the toolbar and its buttons. A caption must fit the button width less the
// margins, 60 - 8 = 52 pixels.
constexpr int kToolbarHeight = 44;
constexpr QSize kToolButtonSize{60, 40};
constexpr int kToolButtonMargins = 8;
// Captions are never shrunk below this point size, even if one still does not fit.
constexpr int kSmallestCaptionPoints = 6;
// The help line and the auto-adding panel get these heights when shown and 0 when hidden.
constexpr int kHelpHeight = 20;
constexpr int kAutoAddingHeight = 43;
// How often a stop that waits for the engine looks whether auto-adding has ended.
constexpr int kStopLookInterval = 50;
// Room for the row indicator, the grid lines and a scroll bar.
constexpr int kGridReserve = 48;

// The auto-adding panel has no layout, so its children are placed at absolute positions.
QLabel* PlacedLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  return label;
}

// Number fields share top 17 and size 65 x 21 and start at "0". The hint goes through
// NormalizeLineBreaks because the expected count's hint is written with "\r\n" breaks.
QLineEdit* PlacedNumberEdit(QWidget* parent, int x, const QString& hint) {
  auto* edit = new QLineEdit(QStringLiteral("0"), parent);
  edit->setGeometry(x, 17, 65, 21);
  edit->setAlignment(Qt::AlignCenter);
  edit->setToolTip(NormalizeLineBreaks(hint));
  return edit;
}

// Both check boxes share x = 156 and differ only by `y`.
QCheckBox* PlacedCheckBox(QWidget* parent, const QString& text, int y, const QString& hint) {
  auto* box = new QCheckBox(text, parent);
  box->move(156, y);
  box->setToolTip(hint);
  return box;
}

}  // namespace

TEditDelegateUnitForm::TEditDelegateUnitForm(QWidget* parent, TestTable& table,
                                             const std::atomic<bool>& cuContactEstablished,
                                             const RegistrationContext* remote)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      table_(table),
      cuContactEstablished_(cuContactEstablished) {
  // Made before BuildToolbar, which enables AutoAddButton only when this exists. Without a context
  // `registration_` stays null and the panel is never used.
  if (remote)
    registration_ = std::make_unique<RemoteRegistration>(
        *remote, table_, static_cast<RemoteRegistrationView&>(*this));
  EditDelegateUnitForm = this;
  setWindowTitle(QStringLiteral("Edit Delegate Unit's"));
  setMinimumSize(kMinimumClientSize);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildToolbar());
  layout->addWidget(BuildAutoAddingPanel());
  // The data source is parented to the dialog, so it lives as long as the grid that holds a
  // reference to it.
  EditDBGrid = new DBGrid(*new TestTableDS(table_, this), this);
  EditDBGrid->setObjectName(QStringLiteral("EditDBGrid"));
  // Kept so UpdateEditorControls can restore the grid's triggers after read-only remote mode.
  editTriggers_ = EditDBGrid->editTriggers();
  layout->addWidget(EditDBGrid, 1);
  TableHelpRzPanel = new QLabel(
      QStringLiteral("Enter = Save, Esc = Undo, Ctrl + Del = Delete Line, Ins = Insert Line"),
      this);
  TableHelpRzPanel->setObjectName(QStringLiteral("TableHelpRzPanel"));
  TableHelpRzPanel->setAlignment(Qt::AlignCenter);
  TableHelpRzPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  layout->addWidget(TableHelpRzPanel);
  // As wide as the toolbar's buttons need, so none hides behind its extension arrow.
  resize(std::max(kClientSize.width(), RzToolbar1->sizeHint().width()), kClientSize.height());

  // Key-down rules run first; the key-press rule runs only when they did not consume the key.
  // Enter is taken by EditDBGridKeyDown. A letter in the Test column falls through it and is
  // swallowed by EditDBGridKeyPress.
  EditDBGrid->KeyDown = [this](QKeyEvent* event) {
    return EditDBGridKeyDown(event) || EditDBGridKeyPress(event);
  };
  // qOverload picks the QString overload; ShowTableError also takes a std::string.
  connect(EditDBGrid, &DBGrid::TableError, this,
          qOverload<const QString&>(&TEditDelegateUnitForm::ShowTableError));
  connect(EditDBGrid, &QAbstractItemView::doubleClicked, this,
          &TEditDelegateUnitForm::EditDBGridDblClick);
  // Kept so the destructor can cut this one connection before the grid is destroyed.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        &TEditDelegateUnitForm::EditDBGridEnterOrExit);
  // Rows typed in the grid, on every way they are saved; the imports check their own rows.
  table_.BeforePost = [this] {
    // A non-empty string refuses the save with that text; an empty one lets it go ahead. The unit
    // ID check runs first, then the duplicate-unit check.
    if (std::string refusal = UnitIDRefusal(table_); !refusal.empty()) return refusal;
    const std::optional<std::int32_t> other = SeatWithSameUnit(table_);
    if (!other) return std::string();
    const std::string same = SameUnitText(table_.AsInteger(TestTable::DelegateUnitID), *other);
    const QString question =
        QString::fromStdString(same) +
        QString(" Save it at seat %1 as well?").arg(table_.AsInteger(TestTable::SeatNumber));
    // Yes keeps the same unit at both seats. Any other answer refuses the save with "Not saved: "
    // followed by the duplicate text.
    if (ShowMessageBox(question, MessageQuestion, ButtonsYesNo, 1, MessageBoxCaption) == IdYes)
      return std::string();
    return "Not saved: " + same;
  };
  // After a save or a deletion, the buttons follow whether the table still has rows.
  table_.AfterPost = [this] { UpdateEditorControls(); };
  table_.AfterDelete = [this] { UpdateEditorControls(); };
  UpdateEditorControls();
}

TEditDelegateUnitForm::~TEditDelegateUnitForm() {
  // Destroying the grid moves the focus, which must not reach a window that is half gone.
  disconnect(focusWatch_);
  // The filter was installed on the number field in BuildAutoAddingPanel.
  AutoAddingExpectedRzNumericEdit->removeEventFilter(this);
  // Cleared so the table never calls into a window that is gone.
  table_.BeforePost = nullptr;
  table_.AfterPost = nullptr;
  table_.AfterDelete = nullptr;
  if (EditDelegateUnitForm == this) EditDelegateUnitForm = nullptr;
}

QToolBar* TEditDelegateUnitForm::BuildToolbar() {
  RzToolbar1 = new QToolBar(this);
  RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
  RzToolbar1->setFixedHeight(kToolbarHeight);
  RzToolbar1->setMovable(false);
  RzToolbar1->setFloatable(false);
  RzToolbar1->setIconSize(QSize(20, 20));
  // Each button shows its caption under its icon at a fixed size and is added to the toolbar in
  // call order.
  const auto button = [this](const char* name, ToolbarPicture picture, const char* caption,
                             const char* hint) {
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setIcon(DrawToolbarPicture(picture));
    b->setText(QLatin1String(caption));
    b->setToolTip(QLatin1String(hint));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(kToolButtonSize);
    b->setAutoRaise(true);
    // In the tab chain, but a click leaves the focus, and with it the help line, in the grid.
    b->setFocusPolicy(Qt::TabFocus);
    RzToolbar1->addWidget(b);
    return b;
  };
  RzToolButton3 = button("RzToolButton3", ToolbarPicture::Exit, "E&xit", "Close test list");
  RzToolbar1->addSeparator();
  EditDelegateMainMenuDeleteRecord =
      button("EditDelegateMainMenuDeleteRecord", ToolbarPicture::Delete, "&Delete", "Delete line");
  EditDelegateMainMenuClearTable =
      button("EditDelegateMainMenuClearTable", ToolbarPicture::ClearTable, "&Clear table",
             "Delete all lines in table");
  RzToolbar1->addSeparator();
  EditDelegateMainMenuAddSeatingList =
      button("EditDelegateMainMenuAddSeatingList", ToolbarPicture::AddList, "&Add list...",
             "Add Seating List from Vantrel Control");
  AutoAddButton = button("AutoAddButton", ToolbarPicture::Remote, "&Remote",
                         "Remote-registering of delegate units show/hide");
  RzToolbar1->addSeparator();
  EditDelegateMainMenuTestNone = button("EditDelegateMainMenuTestNone", ToolbarPicture::TestNone,
                                        "Test &none", "Remove all units from test");
  EditDelegateMainMenuTestAll = button("EditDelegateMainMenuTestAll", ToolbarPicture::TestAll,
                                       "&Test all", "Include all units in test");
  EditDelegateMainMenuTestWeakAndFail = button(
      "EditDelegateMainMenuTestWeakAndFail", ToolbarPicture::TestWeakAndFail, "Test &Weak and Fail",
      "Include the units whose last verdict in the history is Weak, Fail or Not tested; "
      "remove the others from test");

  // The captions share the largest size at which every one of them fits its button. Each has a
  // mnemonic: Alt with the underlined letter presses it.
  const QList<QToolButton*> buttons = RzToolbar1->findChildren<QToolButton*>();
  QFont captions = RzToolbar1->font();
  // Only the long caption is left out; its button is widened below instead.
  const auto fits = [&] {
    return std::ranges::all_of(buttons, [&](const QToolButton* b) {
      return b == EditDelegateMainMenuTestWeakAndFail ||
             QFontMetrics(captions).horizontalAdvance(QString(b->text()).remove(u'&')) <=
                 kToolButtonSize.width() - kToolButtonMargins;
    });
  };
  // The font shrinks one point at a time until every other caption fits. From 9 points, a caption
  // wider than 52 pixels leads to 8, then 7, and the loop stops at 6 regardless. A font sized in
  // pixels reports a point size of -1, so the loop does not run for it.
  while (captions.pointSize() > kSmallestCaptionPoints && !fits())
    captions.setPointSize(captions.pointSize() - 1);
  RzToolbar1->setFont(captions);
  // The one long caption widens its own button instead of shrinking every caption.
  EditDelegateMainMenuTestWeakAndFail->setFixedWidth(
      QFontMetrics(captions).horizontalAdvance(EditDelegateMainMenuTestWeakAndFail->text()) +
      kToolButtonMargins);

  // Enabled only when a registration object exists, so the clicks reaching AutoAddButtonClick find
  // one.
  AutoAddButton->setEnabled(registration_ != nullptr);
  connect(RzToolButton3, &QToolButton::clicked, this, &QDialog::close);
  connect(EditDelegateMainMenuDeleteRecord, &QToolButton::clicked, this,
          &TEditDelegateUnitForm::EditDelegateMainMenuDeleteRecordClick);
  // From the toolbar, clearing always asks first.
  connect(EditDelegateMainMenuClearTable, &QToolButton::clicked, this,
          [this] { EditDelegateMainMenuClearTableClick(true); });
  connect(AutoAddButton, &QToolButton::clicked, this, &TEditDelegateUnitForm::AutoAddButtonClick);
  connect(EditDelegateMainMenuAddSeatingList, &QToolButton::clicked, this,
          &TEditDelegateUnitForm::EditDelegateMainMenuAddSeatingListClick);
  // Test none and Test all share one handler, which tells them apart by the sender: Test all marks
  // every row and Test none unmarks them.
  for (const QToolButton* b : {EditDelegateMainMenuTestNone, EditDelegateMainMenuTestAll})
    connect(b, &QToolButton::clicked, this, [this, b] { EditDelegateMainMenuTestAllClick(b); });
  connect(EditDelegateMainMenuTestWeakAndFail, &QToolButton::clicked, this,
          &TEditDelegateUnitForm::EditDelegateMainMenuTestWeakAndFailClick);
  return RzToolbar1;
}

QFrame* TEditDelegateUnitForm::BuildAutoAddingPanel() {
  // Starts hidden with zero height; UpdateEditorControls shows it in remote mode.
  AutoAddingRzPanel = new QFrame(this);
  AutoAddingRzPanel->setObjectName(QStringLiteral("AutoAddingRzPanel"));
  AutoAddingRzPanel->setFixedHeight(0);
  AutoAddingRzPanel->hide();
  RzLabel2 = PlacedLabel(AutoAddingRzPanel, QStringLiteral("Expected:"), 4, 1);
  AutoAddingExpectedRzNumericEdit = PlacedNumberEdit(
      AutoAddingRzPanel, 4,
      QStringLiteral("Specify the number of delegate units to contact. The\r\nauto-add function "
                     "will automatically stop when this\r\nnumber is reached. Set this to 0 for "
                     "manual stop"));
  RzLabel3 = PlacedLabel(AutoAddingRzPanel, QStringLiteral("Done:"), 80, 1);
  AutoAddedIDSCounterRzNumericEdit = PlacedNumberEdit(
      AutoAddingRzPanel, 80, QStringLiteral("Shows the number of delegate units contacted so far"));
  // The validator keeps the count from 0 up to the largest int. A typed "-" is also stopped by the
  // event filter.
  AutoAddingExpectedRzNumericEdit->setValidator(
      new QIntValidator(0, std::numeric_limits<int>::max(), AutoAddingExpectedRzNumericEdit));
  AutoAddingExpectedRzNumericEdit->installEventFilter(this);
  // Shown with thousands separators once typed. The edit also finishes when the window is
  // destroyed around it, so the window takes no part.
  QLineEdit* expected = AutoAddingExpectedRzNumericEdit;
  // QLocale().toInt returns 0 for text it cannot read, so bad text shows as "0". In an English
  // locale "12345" becomes "12,345".
  connect(expected, &QLineEdit::editingFinished, expected,
          [expected] { expected->setText(QLocale().toString(QLocale().toInt(expected->text()))); });
  AutoAddedIDSCounterRzNumericEdit->setReadOnly(true);
  // The read-only counter takes the button colour as its background, so it reads as a display and
  // not as an input.
  QPalette buttonFace = AutoAddedIDSCounterRzNumericEdit->palette();
  buttonFace.setColor(QPalette::Base, buttonFace.color(QPalette::Button));
  AutoAddedIDSCounterRzNumericEdit->setPalette(buttonFace);
  AutoAddingPressKeyRzCheckBox = PlacedCheckBox(
      AutoAddingRzPanel, QStringLiteral("Auto-add"), 3,
      QStringLiteral(
          "Checking this will send a press-button to all delegate units within signal range"));
  AutoAddingClearTableRzCheckBox =
      PlacedCheckBox(AutoAddingRzPanel, QStringLiteral("Clear list"), 23,
                     QStringLiteral("Clear test list when starting"));
  AutoAddingStartRzButton = new QPushButton(QStringLiteral("Start"), AutoAddingRzPanel);
  AutoAddingStartRzButton->move(234, 13);
  // Enter belongs to the grid, never to this button.
  AutoAddingStartRzButton->setAutoDefault(false);
  connect(AutoAddingStartRzButton, &QPushButton::clicked, this,
          &TEditDelegateUnitForm::AutoAddingStartRzButtonClick);
  return AutoAddingRzPanel;
}

// FormShow runs after the base class has made the window visible.
void TEditDelegateUnitForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show is the window system restoring the window, not the program opening it.
  if (!event->spontaneous()) FormShow();
}

void TEditDelegateUnitForm::hideEvent(QHideEvent* event) {
  // FormHide runs before the base class hides the window, while the grid's editor can still be
  // committed.
  if (!event->spontaneous()) FormHide();
  QDialog::hideEvent(event);
}

void TEditDelegateUnitForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Columns are resized after the base class has applied the new size.
  FormResize();
}

void TEditDelegateUnitForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject, and so close, on Esc. Here Esc belongs to the grid, where it undoes the
  // row.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TEditDelegateUnitForm::FormShow() {
  // Focus on the grid makes GridActive true, so the help line shows.
  EditDBGrid->setFocus();
  UpdateEditorControls();
}

void TEditDelegateUnitForm::FormHide() {
  // Text the table refuses is dropped rather than left in an open editor.
  if (!EditDBGrid->CommitEditor()) EditDBGrid->DiscardEditor();
  // Nothing is needed when the table is closed or its pending row saves.
  if (!table_.IsOpen() || table_.Flush()) return;
  // A row that cannot be saved is dropped rather than left pending for the main window, whose
  // walks over the table would trip over it.
  ShowTableError(QString::fromStdString(table_.ErrorText()));
  table_.Cancel();
  table_.Flush();
}

void TEditDelegateUnitForm::FormResize() {
  // The width is split three ways after the reserve. A 462-pixel grid gives (462 - 48) / 3 = 138
  // pixels per column.
  const int width = (EditDBGrid->width() - kGridReserve) / 3;
  for (int column = 0; column < TestTableDS::ColumnCount; ++column)
    EditDBGrid->setColumnWidth(column, width);
}

bool TEditDelegateUnitForm::GridActive() const {
  // True also when the focus is in a cell editor, which is a child of the grid.
  const QWidget* active = focusWidget();
  return active && (active == EditDBGrid || EditDBGrid->isAncestorOf(active));
}

// The grid's cell editors belong to the grid: moving into one is no exit.
void TEditDelegateUnitForm::EditDBGridEnterOrExit(QWidget* old, QWidget* now) {
  const auto inGrid = [this](const QWidget* w) {
    return w && (w == EditDBGrid || EditDBGrid->isAncestorOf(w));
  };
  // Moving between cells, or into and out of a cell editor, changes nothing. Only crossing the
  // grid's edge updates the help line.
  if (inGrid(old) != inGrid(now)) UpdateEditorControls();
}

void TEditDelegateUnitForm::UpdateEditorControls() {
  const bool remote = cuContactEstablished_.load();
  // Eof and Bof together mean an empty table. Row actions also stay off while remote contact is
  // established.
  const bool rows = !(table_.Eof() && table_.Bof()) && !remote;
  for (QToolButton* b :
       {EditDelegateMainMenuClearTable, EditDelegateMainMenuTestNone, EditDelegateMainMenuTestAll,
        EditDelegateMainMenuTestWeakAndFail, EditDelegateMainMenuDeleteRecord})
    b->setEnabled(rows);
  EditDelegateMainMenuAddSeatingList->setEnabled(!remote);
  // The grid is read-only in remote registration mode, also when the window opens in it.
  EditDBGrid->setEditTriggers(remote ? QAbstractItemView::NoEditTriggers : editTriggers_);
  AutoAddingRzPanel->setFixedHeight(remote ? kAutoAddingHeight : 0);
  AutoAddingRzPanel->setVisible(remote);
  // The help line shows only while the grid, or one of its cell editors, has the focus.
  const bool help = !remote && GridActive();
  TableHelpRzPanel->setFixedHeight(help ? kHelpHeight : 0);
  TableHelpRzPanel->setVisible(help);
}

bool TEditDelegateUnitForm::EditDBGridKeyDown(QKeyEvent* event) {
  // No new row and no deletion in remote registration mode either.
  if (RemoteMode() && (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete))
    return true;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A refused cell text keeps the editor open. The grid has reported it already.
      if (!EditDBGrid->CommitEditor()) return true;
      // With no pending row, Enter goes on to the grid's own handling.
      if (table_.State() == TestTable::EditingState::Browse) return false;
      if (!table_.Post()) EditDBGrid->ReportTableError();
      return true;
    case Qt::Key_Delete:
      if (event->modifiers() & Qt::ControlModifier) {
        EditDelegateMainMenuDeleteRecordClick();
        return true;
      }
      // A plain Delete in the Test column is swallowed so the mark cannot be erased. In other
      // columns it goes on to the grid or its editor.
      return EditDBGrid->CurrentColumn() == TestTableDS::TestColumn;
    default:
      return false;
  }
}

// The test mark is chosen from its list or by a double-click, never typed. Tab moves between
// cells and is no typing.
bool TEditDelegateUnitForm::EditDBGridKeyPress(QKeyEvent* event) const {
  const int key = event->key();
  // Any key that yields text in the Test column is consumed, except Esc and Tab or Backtab.
  return EditDBGrid->CurrentColumn() == TestTableDS::TestColumn && !event->text().isEmpty() &&
         key != Qt::Key_Escape && key != Qt::Key_Tab && key != Qt::Key_Backtab;
}

void TEditDelegateUnitForm::EditDBGridDblClick() {
  if (RemoteMode() || EditDBGrid->CurrentColumn() != TestTableDS::TestColumn) return;
  // "Yes" becomes "No"; anything else, an empty mark included, becomes "Yes".
  const char* mark = table_.AsText(TestTable::TestThisUnit) == "Yes" ? "No" : "Yes";
  // The steps stop at the first failure, and that step's table error is shown.
  if (!table_.Edit() || !table_.SetText(TestTable::TestThisUnit, mark) || !table_.Post() ||
      !table_.Refresh())
    ShowTableError(QString::fromStdString(table_.ErrorText()));
}

void TEditDelegateUnitForm::EditDelegateMainMenuDeleteRecordClick() {
  if (ShowMessageBox(QStringLiteral("Delete current record?"), MessageQuestion, ButtonsYesNo, 0,
                     MessageBoxCaption) != IdYes)
    return;
  // The editor is closed without writing, so its text is not posted to a row being deleted.
  EditDBGrid->DiscardEditor();
  if (!table_.Delete()) ShowTableError(QString::fromStdString(table_.ErrorText()));
}

void TEditDelegateUnitForm::EditDelegateMainMenuClearTableClick(bool ask) {
  if (ask && ShowMessageBox(QStringLiteral("Clear test table?"), MessageQuestion, ButtonsYesNo, 1,
                            MessageBoxCaption) != IdYes)
    return;
  EditDBGrid->DiscardEditor();
  // Button states are updated even when clearing fails, since part of the table may be gone.
  if (!ClearTestList(table_)) ShowTableError(QString::fromStdString(table_.ErrorText()));
  UpdateEditorControls();
}

void TEditDelegateUnitForm::EditDelegateMainMenuTestAllClick(const QToolButton* sender) {
  // A pending row that cannot be saved stops the marking; its error is shown already.
  if (!SavePendingRow()) return;
  if (!MarkEveryRow(table_, sender != EditDelegateMainMenuTestNone))
    ShowTableError(QString::fromStdString(table_.ErrorText()));
}

void TEditDelegateUnitForm::EditDelegateMainMenuTestWeakAndFailClick() {
  if (!SavePendingRow()) return;
  std::string error;
  // On failure the reason arrives in `error`, not in the table's error text.
  const std::optional<SeatVerdicts> last = LastVerdictsOfList(table_, history_, error);
  if (!last) {
    ShowTableError(QString::fromStdString(error));
    return;
  }
  if (!MarkByVerdict(table_, *last, {RetestVerdicts.begin(), RetestVerdicts.end()}, true))
    ShowTableError(QString::fromStdString(table_.ErrorText()));
}

void TEditDelegateUnitForm::EditDelegateMainMenuAddSeatingListClick() {
  // Returns without a word when there is no database form, the operator cancels, no folder was
  // picked or the pending row will not save.
  if (!ManageDatabaseForm || ManageDatabaseForm->exec() != QDialog::Accepted ||
      ManageDatabaseForm->SelectedDatabaseFolder.isEmpty() || !SavePendingRow())
    return;
  const auto overwrite = [](std::int32_t seat) {
    return ShowMessageBox(QString::asprintf("Seat %d already exists, overwrite?", seat),
                          MessageQuestion, ButtonsYesNo, 1, MessageBoxCaption) == IdYes;
  };
  std::size_t skipped = 0;
  std::string error;
  // The plan's rows are its own; the grid's question is for rows typed here.
  const std::function<std::string()> typedRows = std::exchange(table_.BeforePost, nullptr);
  const bool imported = ImportSeatingList(
      table_, QFile::encodeName(ManageDatabaseForm->SelectedDatabaseFolder).toStdString(),
      overwrite, skipped, error);
  table_.BeforePost = typedRows;
  if (!imported) ShowTableError(QString::fromStdString(error));
  // Skipped seats are reported even after a failed import, following any error box.
  if (skipped > 0)
    ShowMessageBox(QString::fromStdString(SkippedSeatsText(skipped)), MessageWarning, ButtonsOk, 0,
                   MessageBoxCaption);
}

bool TEditDelegateUnitForm::SavePendingRow() {
  // A refused cell text has been reported by the grid already.
  if (!EditDBGrid->CommitEditor()) return false;
  if (table_.Post()) return true;
  ShowTableError(QString::fromStdString(table_.ErrorText()));
  return false;
}

// The table's refusals reach the operator as the table engine's errors always did: in the
// system's error box.
void TEditDelegateUnitForm::ShowTableError(const QString& text) {
  ShowSystemMessageBox(this, text, MessageBoxCaption, MessageStop, ButtonsOk, 0);
}

void TEditDelegateUnitForm::AddRegisteredUnit(std::uint32_t unitAddress) {
  // Without a registration object the unit is ignored.
  if (registration_) registration_->AddRegisteredUnit(unitAddress);
}

void TEditDelegateUnitForm::AutoAddButtonClick() {
  // Disabled for the duration of the call, so it cannot be pressed again before the call returns.
  AutoAddButton->setEnabled(false);
  // A row typed but not saved would be stuck once the grid is read-only.
  if (RemoteMode() || SavePendingRow()) registration_->AutoAddButtonClick();
  AutoAddButton->setEnabled(true);
}

void TEditDelegateUnitForm::AutoAddingStartRzButtonClick() {
  // One button both starts and stops: while a run is going, a press stops it as the operator.
  if (registration_->Running()) {
    registration_->Stop(RemoteRegistration::StopSender::Operator);
    return;
  }
  // An expected count of 0 means the run is stopped by hand. Separators shown in the field are
  // read back by QLocale.
  registration_->Start({QLocale().toInt(AutoAddingExpectedRzNumericEdit->text()),
                        AutoAddingPressKeyRzCheckBox->isChecked(),
                        AutoAddingClearTableRzCheckBox->isChecked()});
}

bool TEditDelegateUnitForm::AutoAddingExpectedRzNumericEditKeyPress(const QKeyEvent* event) const {
  // Only the minus sign is filtered; the validator handles the rest.
  return event->text() == QStringLiteral("-");
}

bool TEditDelegateUnitForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == AutoAddingExpectedRzNumericEdit && event->type() == QEvent::KeyPress &&
      AutoAddingExpectedRzNumericEditKeyPress(static_cast<QKeyEvent*>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

void TEditDelegateUnitForm::reject() {
  // A run that refuses to close keeps the window open. The Exit button and the title-bar close
  // both arrive here through QDialog's close handling.
  if (registration_) {
    if (!registration_->CloseQuery()) return;
    registration_->Close();
  }
  QDialog::reject();
}

bool TEditDelegateUnitForm::AskYesNo(const std::string& text) {
  // Asks in the system's message box and reports only a Yes.
  return ShowSystemMessageBox(this, QString::fromStdString(text), MessageBoxCaption,
                              MessageQuestion, ButtonsYesNo, 1) == IdYes;
}

void TEditDelegateUnitForm::ShowTableError(const std::string& text) {
  ShowTableError(QString::fromStdString(text));
}

void TEditDelegateUnitForm::RunningChanged() {
  // The start button reads "Done" while a run is going, and the run's settings are locked.
  const bool running = registration_->Running();
  AutoAddingStartRzButton->setText(running ? QStringLiteral("Done") : QStringLiteral("Start"));
  for (QWidget* w : std::initializer_list<QWidget*>{AutoAddingExpectedRzNumericEdit,
                                                    AutoAddingPressKeyRzCheckBox,
                                                    AutoAddingClearTableRzCheckBox})
    w->setEnabled(!running);
  if (running) return;
  // After a run, the settings go back to their starting values.
  AutoAddingPressKeyRzCheckBox->setChecked(false);
  AutoAddingClearTableRzCheckBox->setChecked(false);
  AutoAddingExpectedRzNumericEdit->setText(QStringLiteral("0"));
}

// Events go on while a stop waits; nothing may start, stop or close the run meanwhile.
void TEditDelegateUnitForm::StopWaitChanged() {
  // The Exit button is disabled along with the others, since closing would also stop the run.
  const bool waiting = registration_->StopWaiting();
  for (QWidget* w :
       std::initializer_list<QWidget*>{AutoAddingStartRzButton, RzToolButton3, AutoAddButton})
    w->setEnabled(!waiting);
}

void TEditDelegateUnitForm::ShowContactedCount(std::int32_t count) {
  // Shown with the locale's thousands separators, like the expected count.
  AutoAddedIDSCounterRzNumericEdit->setText(QLocale().toString(count));
}

// The window's events, the engine's tick and its hand-overs all go on while the stop waits.
void TEditDelegateUnitForm::WaitUntil(const std::function<bool()>& done) {
  // When the condition already holds, no event loop is started.
  if (done()) return;
  QEventLoop wait;
  QTimer look;
  // The condition is checked every 50 ms, and the nested loop ends the first time it holds. The
  // timer and the loop are local and end with the call.
  connect(&look, &QTimer::timeout, &wait, [&] {
    if (done()) wait.quit();
  });
  look.start(kStopLookInterval);
  wait.exec();
}

}  // namespace vl
