// Writes PNGs of the test list editor for a person to look at: a few rows with a new one being
// typed, and the remote registration panel's layout:
//   QT_QPA_PLATFORM=offscreen editor_shot OUT_DIR
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "DBGrid.h"
#include "EditDelegateUnits.h"
#include "SavePicture.h"
#include "TestTable.h"

using vl::test::SavePicture;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  const QTemporaryDir work;
  const std::filesystem::path file =
      QFile::encodeName(work.path()).toStdString() + "/DelegateUnitContactTest2.DB";
  std::filesystem::copy_file(VL_TABLE_TEMPLATE, file);
  vl::TestTable table;
  if (!table.Open(file, true)) return 1;
  const struct {
    int Seat, Unit;
    const char* Mark;
  } rows[] = {
      {1, 10234, "Yes"}, {2, 10235, "Yes"}, {3, 10236, "No"}, {5, 10301, "Yes"}, {6, 0, "No"}};
  for (const auto& r : rows) {
    table.Insert();
    table.SetInteger(vl::TestTable::SeatNumber, r.Seat);
    table.SetInteger(vl::TestTable::DelegateUnitID, r.Unit);
    table.SetText(vl::TestTable::TestThisUnit, r.Mark);
    table.Post();
  }
  table.First();
  table.Next();
  table.Next();

  const std::atomic<bool> cuContactEstablished{false};
  QWidget owner;
  owner.setGeometry(100, 100, 777, 538);
  vl::TEditDelegateUnitForm form(&owner, table, cuContactEstablished);
  form.show();
  if (!QTest::qWaitForWindowActive(&form)) return 1;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
  for (const char c : {'4'}) QTest::keyClick(QApplication::focusWidget(), c);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  for (const char c : {'1', '0', '2', '9'}) QTest::keyClick(QApplication::focusWidget(), c);
  bool ok = SavePicture(form, out + "/EditDelegateUnits.png");

  // The registration panel stays hidden in the window for now; this is its layout.
  QWidget& panel = *form.AutoAddingRzPanel;
  panel.setFixedSize(form.width(), 43);
  ok = SavePicture(panel, out + "/AutoAddingRzPanel.png") && ok;
  return ok ? 0 : 1;
}
