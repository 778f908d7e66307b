#include <QWidget>
#include <QtTest>
#include <memory>

#include "WindowGeometry.h"
#include "SandboxedQtTest.h"
#include "SettingsSandbox.h"

namespace vl {

class WindowGeometryTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sandbox = std::make_unique<test::SettingsSandbox>();
    store = OpenProgramKey();
    QVERIFY(store);
  }

  void cleanup() {
    store.reset();
    sandbox.reset();
  }

  void firstStartKeepsTheWindowsOwnGeometry() {
    QWidget window;
    window.move(150, 160);
    window.resize(700, 500);
    ReadWindowGeometry(*store, window);
    QCOMPARE(window.pos(), QPoint(150, 160));
    QCOMPARE(window.size(), QSize(700, 500));
    QCOMPARE(StoredGeometry(), (QList<int>{150, 160, 700, 500}));
  }

  void storedGeometryIsApplied() {
    const SettingNamesTable& names = SettingNames();
    WriteIntegerSetting(*store, names.MainFormLeft, 30);
    WriteIntegerSetting(*store, names.MainFormTop, 40);
    WriteIntegerSetting(*store, names.MainFormWidth, 100);
    WriteIntegerSetting(*store, names.MainFormHeight, 600);
    QWidget window;
    window.setMinimumSize(650, 460);
    ReadWindowGeometry(*store, window);
    QCOMPARE(window.pos(), QPoint(30, 40));
    QCOMPARE(window.size(), QSize(650, 600));
  }

  // The offscreen platform gives windows a frame, so mixing frame and client geometry would move
  // the window by the frame's width at every start.
  void savedAndRestoredWindowDoesNotCreep() {
    auto window = std::make_unique<QWidget>();
    window->move(150, 160);
    window->resize(700, 500);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    QVERIFY(frame != client);
    for (int start = 0; start < 3; ++start) {
      WriteWindowGeometry(*store, *window);
      window = std::make_unique<QWidget>();
      ReadWindowGeometry(*store, *window);
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window.get()));
      QCOMPARE(window->frameGeometry(), frame);
      QCOMPARE(window->geometry(), client);
    }
  }

 private:
  QList<int> StoredGeometry() const {
    const SettingNamesTable& names = SettingNames();
    QList<int> values;
    for (const QString& name :
         {names.MainFormLeft, names.MainFormTop, names.MainFormWidth, names.MainFormHeight})
      values << store->Value(name).toInt();
    return values;
  }

  std::unique_ptr<test::SettingsSandbox> sandbox;
  std::unique_ptr<SettingsStore> store;
};

}  // namespace vl

VL_QTEST_MAIN(vl::WindowGeometryTest)
#include "WindowGeometryTest.moc"
