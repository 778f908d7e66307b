#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <memory>

#include "Regstri.h"
#include "SandboxedQtTest.h"
#include "Settings.h"
#include "SettingsSandbox.h"

namespace vl {

class SettingsFormTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sandbox = std::make_unique<test::SettingsSandbox>();
    store = OpenProgramKey();
    QVERIFY(store);
    comPortNumber = 5;
    comPortDevice.clear();
    mainWindow = std::make_unique<QWidget>();
    form = new TSettingsForm(mainWindow.get(), *store, comPortNumber, comPortDevice);
  }

  void cleanup() {
    mainWindow.reset();
    store.reset();
    sandbox.reset();
  }

  void showsTheSavedChoiceWithFocusOnCancel() {
    comPortNumber = 7;
    comPortDevice = QStringLiteral("/dev/ttyUSB3");
    Open();
    QCOMPARE(form->ComPortRzSpinEdit->value(), 7);
    QCOMPARE(form->ComPortRzSpinEdit->minimum(), 1);
    QCOMPARE(form->ComPortRzSpinEdit->maximum(), 32);
    QCOMPARE(form->ComPortDeviceComboBox->itemText(0), QString());
    QCOMPARE(form->ComPortDeviceComboBox->currentText(), comPortDevice);
    QVERIFY(!form->ComPortChanged);
    QCOMPARE(form->focusWidget(), form->CancelButton);
  }

  void untouchedDialogWritesNothing_data() { CloseWays(); }
  void untouchedDialogWritesNothing() {
    QFETCH(QString, how);
    for (int opening = 0; opening < 2; ++opening) {
      Open();
      Close(how);
    }
    QVERIFY(!store->Contains(SettingNames().ComPortNew));
    QVERIFY(!store->Contains(SettingNames().ComPortDevice));
    QCOMPARE(comPortNumber, 5);
  }

  void changedPortIsStoredHoweverClosed_data() { CloseWays(); }
  void changedPortIsStoredHoweverClosed() {
    QFETCH(QString, how);
    Open();
    QTest::keyClick(form->ComPortRzSpinEdit, Qt::Key_Up);
    Close(how);
    QCOMPARE(comPortNumber, 6);
    QCOMPARE(store->Value(SettingNames().ComPortNew).toInt(), 6);

    // The change was consumed: the next untouched opening leaves the store alone.
    WriteIntegerSetting(*store, SettingNames().ComPortNew, 9);
    Open();
    Close(how);
    QCOMPARE(store->Value(SettingNames().ComPortNew).toInt(), 9);
  }

  void chosenDeviceIsStored() {
    Open();
    QTest::keyClicks(form->ComPortDeviceComboBox->lineEdit(), QStringLiteral("/dev/ttyUSB3"));
    Close(QStringLiteral("OK"));
    QCOMPARE(comPortDevice, QStringLiteral("/dev/ttyUSB3"));
    QCOMPARE(store->Value(SettingNames().ComPortDevice).toString(), comPortDevice);
    QCOMPARE(store->Value(SettingNames().ComPortNew).toInt(), 5);

    // Back to the COM number: the empty entry.
    Open();
    QVERIFY(form->ComPortDeviceComboBox->findText(QStringLiteral("/dev/ttyUSB3")) > 0);
    form->ComPortDeviceComboBox->setCurrentIndex(0);
    Close(QStringLiteral("Cancel"));
    QCOMPARE(comPortDevice, QString());
    QCOMPARE(store->Value(SettingNames().ComPortDevice).toString(), QString());
  }

  void rowsKeepTheirOrderInAnyFont_data() {
    QTest::addColumn<int>("pointSize");
    for (int size : {6, 9, 14}) QTest::addRow("%dpt", size) << size;
  }
  void rowsKeepTheirOrderInAnyFont() {
    QFETCH(int, pointSize);
    const QFont appFont = QApplication::font();
    QFont font = appFont;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    TSettingsForm sized(mainWindow.get(), *store, comPortNumber, comPortDevice);
    QApplication::setFont(appFont);

    const QRect com = sized.ComLabel->geometry(), spin = sized.ComPortRzSpinEdit->geometry(),
                ok = sized.OKButton->geometry(), cancel = sized.CancelButton->geometry(),
                device = sized.ComPortDeviceComboBox->geometry();
    QVERIFY(com.right() < spin.left());
    QVERIFY(spin.right() < ok.left());
    QVERIFY(ok.right() < cancel.left());
    QVERIFY(cancel.right() < sized.width());
    QVERIFY(sized.DeviceLabel->geometry().bottom() < device.top());
    QCOMPARE(device.right(), cancel.right());
    QVERIFY(device.bottom() < sized.height());
    QCOMPARE(sized.minimumSize(), sized.maximumSize());
    if (com.right() < 35) {
      QCOMPARE(spin, QRect(37, 28, 47, 21));
      QCOMPARE(ok, QRect(87, 26, 60, 25));
      QCOMPARE(cancel, QRect(151, 26, 60, 25));
      QCOMPARE(sized.width(), 228);
    }
  }

 private:
  static void CloseWays() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"OK", "Cancel", "Escape", "window close"})
      QTest::newRow(how) << QString::fromLatin1(how);
  }

  void Open() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  }

  void Close(const QString& how) {
    if (how == u"OK")
      QTest::mouseClick(form->OKButton, Qt::LeftButton);
    else if (how == u"Cancel")
      QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    else if (how == u"Escape")
      QTest::keyClick(form, Qt::Key_Escape);
    else
      form->close();
    QVERIFY(!form->isVisible());
  }

  std::unique_ptr<test::SettingsSandbox> sandbox;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<QWidget> mainWindow;
  TSettingsForm* form = nullptr;
  int comPortNumber = 5;
  QString comPortDevice;
};

}  // namespace vl

VL_QTEST_MAIN(vl::SettingsFormTest)
#include "SettingsFormTest.moc"
