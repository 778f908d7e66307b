#include <QScreen>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "SandboxedQtTest.h"
#include "ScreenFit.h"
#include "SettingsSandbox.h"
#include "WindowGeometry.h"

namespace vl {

class WindowGeometryTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sandbox = std::make_unique<test::SettingsSandbox>();
    store = OpenProgramKey();
    QVERIFY(store);
    area = QGuiApplication::primaryScreen()->availableGeometry();
  }

  void cleanup() {
    store.reset();
    sandbox.reset();
  }

  void firstStartKeepsTheWindowsOwnGeometry() {
    QWidget window;
    window.setGeometry(150, 60, 500, 400);
    ReadWindowGeometry(*store, window);
    QCOMPARE(window.geometry(), QRect(150, 60, 500, 400));
    QCOMPARE(StoredGeometry(), (QList<int>{150, 60, 500, 400}));
  }

  void storedGeometryIsApplied() {
    Store({30, 40, 100, 300});
    QWidget window;
    window.setMinimumSize(450, 260);
    ReadWindowGeometry(*store, window);
    QCOMPARE(window.geometry(), QRect(30, 40, 450, 300));
  }

  // The offscreen platform gives windows a frame, so mixing frame and client geometry would move
  // the window by the frame's width at every start. The values stored are the client area's, which
  // a window manager that places a new window by its client area keeps as they are.
  void savedAndRestoredWindowDoesNotCreep() {
    auto window = std::make_unique<QWidget>();
    window->setGeometry(150, 60, 500, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    QVERIFY(frame != client);
    for (int start = 0; start < 5; ++start) {
      WriteWindowGeometry(*store, *window);
      QCOMPARE(StoredGeometry(),
               (QList<int>{client.x(), client.y(), client.width(), client.height()}));
      window = std::make_unique<QWidget>();
      ReadWindowGeometry(*store, *window);
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window.get()));
      QCOMPARE(window->frameGeometry(), frame);
      QCOMPARE(window->geometry(), client);
    }
  }

  // A stored geometry that no longer fits (a larger scale factor, a smaller or another screen)
  // is fitted into the available area once the window is shown with its frame; a minimum size
  // larger than the screen gives way.
  void aRestoredGeometryIsFittedOnTheScreen_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("size");  // -1: as large as the area allows
    QTest::newRow("twice the screen")
        << QRect(0, 0, 2560, 1562) << QSize(100, 100) << QSize(-1, -1);
    QTest::newRow("off to the right and below")
        << QRect(5000, 4000, 300, 200) << QSize(100, 100) << QSize(300, 200);
    QTest::newRow("off to the left and above")
        << QRect(-900, -700, 300, 200) << QSize(100, 100) << QSize(300, 200);
    QTest::newRow("a minimum larger than the screen")
        << QRect(10, 10, 300, 200) << QSize(5000, 5000) << QSize(-1, -1);
  }
  void aRestoredGeometryIsFittedOnTheScreen() {
    QFETCH(QRect, stored);
    QFETCH(QSize, minimum);
    QFETCH(QSize, size);
    const WindowsOnScreen onScreen;
    Store({stored.x(), stored.y(), stored.width(), stored.height()});
    QWidget window;
    window.setMinimumSize(minimum);
    ReadWindowGeometry(*store, window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect frame = window.frameGeometry();
    QVERIFY2(area.contains(frame), qPrintable(QString("%1,%2 %3x%4 outside %5x%6")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(area.width())
                                                  .arg(area.height())));
    if (size.isValid()) {
      QCOMPARE(window.size(), size);
    } else {
      QCOMPARE(frame.size(), area.size());
      QVERIFY(window.minimumWidth() <= window.width() && window.minimumHeight() <= window.height());
    }
  }

  // A window of fixed size larger than the screen keeps its size, with its top-left corner (and so
  // its caption) on the screen.
  void aFixedWindowTooLargeKeepsItsCornerOnTheScreen() {
    const WindowsOnScreen onScreen;
    QWidget window;
    window.setFixedSize(area.size() + QSize(200, 100));
    window.move(area.topLeft() + QPoint(300, 200));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), area.size() + QSize(200, 100));
    QCOMPARE(window.frameGeometry().topLeft(), area.topLeft());
  }

 private:
  void Store(const QList<int>& values) {
    const SettingNamesTable& names = SettingNames();
    const QString keys[] = {names.MainFormLeft, names.MainFormTop, names.MainFormWidth,
                            names.MainFormHeight};
    for (int i = 0; i < 4; ++i) WriteIntegerSetting(*store, keys[i], values[i]);
  }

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
  QRect area;
};

}  // namespace vl

VL_QTEST_MAIN(vl::WindowGeometryTest)
#include "WindowGeometryTest.moc"
