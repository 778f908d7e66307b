#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <atomic>
#include <memory>

#include "RemoteRegistration.h"
#include "TestTable.h"

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QToolButton;

namespace vl {

class DBGrid;
class TestHistory;

// "Edit Delegate Unit's": the modal window in which the operator keeps the test list. It edits
// the test table directly; every saved change is in the table at once. One instance exists from
// start-up to shutdown, reached through `EditDelegateUnitForm` while it exists. The window works
// without an open table: the grid is empty and the table's refusals are shown.
class TEditDelegateUnitForm final : public QDialog, private RemoteRegistrationView {
  Q_OBJECT
 public:
  // `cuContactEstablished` is the main window's flag: while it is set the window is in remote
  // registration mode. Without `remote` (no link, no engine) "Remote" stays disabled.
  TEditDelegateUnitForm(QWidget* parent, TestTable& table,
                        const std::atomic<bool>& cuContactEstablished,
                        const RegistrationContext* remote = nullptr);
  ~TEditDelegateUnitForm() override;

  void UpdateEditorControls();
  // The engine's hand-over of a registered unit, forwarded by the main window.
  void AddRegisteredUnit(std::uint32_t unitAddress);
  // Null without remote registration.
  const RemoteRegistration* Registration() const { return registration_.get(); }
  // The archive "Test Weak and Fail" reads each seat's last verdict from; null: none yet.
  void SetHistory(TestHistory* history) { history_ = history; }

  // The toolbar.
  QToolBar* RzToolbar1;
  QToolButton* RzToolButton3;  // "Exit"
  QToolButton* EditDelegateMainMenuDeleteRecord;
  QToolButton* EditDelegateMainMenuClearTable;
  QToolButton* EditDelegateMainMenuAddSeatingList;
  QToolButton* AutoAddButton;
  QToolButton* EditDelegateMainMenuTestNone;
  QToolButton* EditDelegateMainMenuTestAll;
  QToolButton* EditDelegateMainMenuTestWeakAndFail;

  // The remote registration panel, shown while the mode is on.
  QFrame* AutoAddingRzPanel;
  QLabel* RzLabel2;
  QLineEdit* AutoAddingExpectedRzNumericEdit;
  QLabel* RzLabel3;
  QLineEdit* AutoAddedIDSCounterRzNumericEdit;
  QCheckBox* AutoAddingPressKeyRzCheckBox;
  QCheckBox* AutoAddingClearTableRzCheckBox;
  QPushButton* AutoAddingStartRzButton;

  DBGrid* EditDBGrid;
  QLabel* TableHelpRzPanel;

 public slots:
  // Both ways of closing (the close box, "Exit") come here: FormCloseQuery, FormClose.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Esc never closes the window (a dialog's default): in the grid it drops the row's change, and
  // elsewhere (in "Expected:", say) it would end remote registration and the CU contact.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolBar* BuildToolbar();
  QFrame* BuildAutoAddingPanel();

  void FormShow();
  void FormHide();
  void FormResize();
  void EditDBGridEnterOrExit(QWidget* old, QWidget* now);
  bool EditDBGridKeyDown(QKeyEvent* event);
  bool EditDBGridKeyPress(QKeyEvent* event) const;
  void EditDBGridDblClick();
  void EditDelegateMainMenuDeleteRecordClick();
  // `ask` is false when "Clear list" empties the list at the start of auto-adding.
  void EditDelegateMainMenuClearTableClick(bool ask);
  void EditDelegateMainMenuTestAllClick(const QToolButton* sender);
  void EditDelegateMainMenuTestWeakAndFailClick();
  void EditDelegateMainMenuAddSeatingListClick();
  void AutoAddButtonClick();
  void AutoAddingStartRzButtonClick();
  bool AutoAddingExpectedRzNumericEditKeyPress(const QKeyEvent* event) const;
  bool RemoteMode() const { return cuContactEstablished_.load(); }

  // What remote registration shows and asks.
  bool AskYesNo(const std::string& text) override;
  void ShowTableError(const std::string& text) override;
  void ModeChanged() override { UpdateEditorControls(); }
  void RunningChanged() override;
  void StopWaitChanged() override;
  void ShowContactedCount(std::int32_t count) override;
  void Registered(std::uint32_t, std::optional<std::int32_t>) override {}
  void ClearList() override { EditDelegateMainMenuClearTableClick(false); }
  void WaitUntil(const std::function<bool()>& done) override;

  // The typed text of an open cell and a pending row saved before a walk over the table; false,
  // with the table's message shown, when they are refused.
  bool SavePendingRow();
  void ShowTableError(const QString& text);
  bool GridActive() const;

  TestTable& table_;
  const std::atomic<bool>& cuContactEstablished_;
  QMetaObject::Connection focusWatch_;
  // The grid's edit triggers outside remote registration mode.
  QAbstractItemView::EditTriggers editTriggers_;
  std::unique_ptr<RemoteRegistration> registration_;
  TestHistory* history_ = nullptr;
};

extern TEditDelegateUnitForm* EditDelegateUnitForm;

}  // namespace vl
