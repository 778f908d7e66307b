#pragma once

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DBGrid.h"
#include "Dialogs.h"
#include "EditDelegateUnits.h"
#include "SettingsSandbox.h"
#include "TestTable.h"

namespace vl::test {

struct SeedRow {
  int Seat;
  int Unit;
  const char* Mark;  // "" leaves the mark empty
};

// One test's editor: its own XDG folders, its own copy of the table template opened as the
// program opens it, a main window to own the editor, and scripted dialogs that record every
// question and message.
class EditorFixture {
 public:
  // With `remote`, the editor's remote registration works over its link and engine.
  explicit EditorFixture(const RegistrationContext* remote = nullptr)
      : TableFile(QFile::encodeName(Sandbox.Data).toStdString() + "/DelegateUnitContactTest2.DB") {
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFile);
    if (!Table.Open(TableFile, true)) qFatal("%s", Table.ErrorText().c_str());
    MainWindow.setGeometry(100, 100, 777, 538);
    Form = new TEditDelegateUnitForm(
        &MainWindow, Table, remote ? remote->Contact.CuContactEstablished : CuContactEstablished,
        remote);
  }

  void Seed(const std::vector<SeedRow>& rows) {
    TableWalk walk(Table);
    for (const SeedRow& r : rows)
      if (!Table.Insert() || !Table.SetInteger(TestTable::SeatNumber, r.Seat) ||
          !Table.SetInteger(TestTable::DelegateUnitID, r.Unit) ||
          !Table.SetText(TestTable::TestThisUnit, r.Mark) || !Table.Post())
        qFatal("%s", Table.ErrorText().c_str());
    if (!walk.Finish()) qFatal("%s", Table.ErrorText().c_str());
  }

  // The saved rows as "seat unit mark", an empty field as "-".
  QStringList Rows() const {
    QStringList rows;
    for (int r = 0; r < Table.RowCount(); ++r) {
      QStringList fields;
      for (const auto field :
           {TestTable::SeatNumber, TestTable::DelegateUnitID, TestTable::TestThisUnit}) {
        const std::string text = Table.TextAt(r, field);
        fields << (text.empty() ? QStringLiteral("-") : QString::fromStdString(text));
      }
      rows << fields.join(u' ');
    }
    return rows;
  }

  DBGrid& Grid() const { return *Form->EditDBGrid; }

  bool Show() {
    Form->show();
    return QTest::qWaitForWindowActive(Form);
  }

  // The grid's current cell, moved as a click or a cursor key would move it.
  void GoTo(int row, int column) const {
    Grid().setCurrentIndex(Grid().Source().index(row, column));
  }

  // Keys go where the keyboard focus is: the grid or its open cell editor.
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  static void Type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }

  QStringList Texts(DialogSource source) const {
    QStringList texts;
    for (const DialogRequest& r : Dialogs.Requests())
      if (r.Source == source) texts << r.Text;
    return texts;
  }

  SettingsSandbox Sandbox;
  const std::filesystem::path TableFile;
  TestTable Table;
  std::atomic<bool> CuContactEstablished{false};
  ScriptedDialogs Dialogs;
  QWidget MainWindow;
  TEditDelegateUnitForm* Form;  // owned by MainWindow
};

}  // namespace vl::test
