#pragma once

#include <QDialog>
#include <atomic>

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

// "Edit Delegate Unit's": the modal window in which the operator keeps the test list. It edits
// the test table directly; every saved change is in the table at once. One instance exists from
// start-up to shutdown, reached through `EditDelegateUnitForm` while it exists. The window works
// without an open table: the grid is empty and the table's refusals are shown.
class TEditDelegateUnitForm final : public QDialog {
  Q_OBJECT
 public:
  // `cuContactEstablished` is the main window's flag: while it is set the window is in remote
  // registration mode.
  TEditDelegateUnitForm(QWidget* parent, TestTable& table,
                        const std::atomic<bool>& cuContactEstablished);
  ~TEditDelegateUnitForm() override;

  void UpdateEditorControls();

  // The toolbar.
  QToolBar* RzToolbar1;
  QToolButton* RzToolButton3;  // "Exit"
  QToolButton* EditDelegateMainMenuDeleteRecord;
  QToolButton* EditDelegateMainMenuClearTable;
  QToolButton* EditDelegateMainMenuAddSeatingList;
  QToolButton* AutoAddButton;
  QToolButton* EditDelegateMainMenuTestNone;
  QToolButton* EditDelegateMainMenuTestAll;

  // The remote registration panel, laid out for the registration mode and hidden until that
  // mode is built.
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

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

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
  void EditDelegateMainMenuClearTableClick();
  void EditDelegateMainMenuTestAllClick(const QToolButton* sender);
  void EditDelegateMainMenuAddSeatingListClick();

  // The typed text of an open cell and a pending row saved before a walk over the table; false,
  // with the table's message shown, when they are refused.
  bool SavePendingRow();
  void ShowTableError(const QString& text);
  bool GridActive() const;

  TestTable& table_;
  const std::atomic<bool>& cuContactEstablished_;
  QMetaObject::Connection focusWatch_;
};

extern TEditDelegateUnitForm* EditDelegateUnitForm;

}  // namespace vl
