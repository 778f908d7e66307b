/*
 * Drives the settings dialog through Qt Test with real clicks and keys, against a program key in a
 * fresh sandbox for each test. init builds the sandbox, the key, a parent window and the form,
 * bound to comPortNumber and comPortDevice, which the form shows when opened and updates when a
 * change is closed. Open shows the form and waits until it is exposed; Close ends it in one of
 * four ways and checks it is hidden. The tests cover what is shown, what is stored and on which
 * way of closing, the layout at several font sizes, and the threshold checks on OK.
 */
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "Dialogs.h"
#include "Regstri.h"
#include "SandboxedQtTest.h"
#include "Settings.h"
#include "SettingsSandbox.h"

namespace vl {

class SettingsFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before every test function, so each one starts with an empty store, port 5
  // and no device.
  void init() {
    sandbox = std::make_unique<test::SettingsSandbox>();
    store = OpenProgramKey();
    QVERIFY(store);
    comPortNumber = 5;
    comPortDevice.clear();
    mainWindow = std::make_unique<QWidget>();
    form = new TSettingsForm(mainWindow.get(), *store, comPortNumber, comPortDevice);
  }

  // The window holding the form goes first, then the key the form was given, then the sandbox
  // under the key.
  void cleanup() {
    mainWindow.reset();
    store.reset();
    sandbox.reset();
  }

  // The values are set after init built the form, so what is checked proves the form takes them up
  // when it is shown. Item 0 of the combo is the empty entry that means the COM number.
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

  // The rows of the how column come from CloseWays, so the test runs once for each way of closing.
  void untouchedDialogWritesNothing_data() { CloseWays(); }
  void untouchedDialogWritesNothing() {
    QFETCH(QString, how);
    // Opening twice checks that a second untouched opening also writes nothing.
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
    // Key_Up steps the spin box from 5 to 6, which is a change, so every way of closing must store
    // it.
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
    // Choosing a device also stores the unchanged port number, 5, next to it.
    QCOMPARE(store->Value(SettingNames().ComPortNew).toInt(), 5);

    // Back to the COM number: the empty entry.
    Open();
    QVERIFY(form->ComPortDeviceComboBox->findText(QStringLiteral("/dev/ttyUSB3")) > 0);
    // Going back to the empty entry is itself a change, so even Cancel stores the empty device.
    form->ComPortDeviceComboBox->setCurrentIndex(0);
    Close(QStringLiteral("Cancel"));
    QCOMPARE(comPortDevice, QString());
    QCOMPARE(store->Value(SettingNames().ComPortDevice).toString(), QString());
  }

  // A link (as in /dev/serial/by-id) is listed with the device it points to, and choosing that
  // entry stores the link's own path.
  void aLinkIsListedWithItsDeviceAndStoredByItsPath() {
    const QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("usb-Adapter_A1-if00-port0"));
    // The link lives in a temporary folder and points at /dev/null, a target present on any such
    // system.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    comPortDevice = link;
    Open();
    QCOMPARE(form->ComPortDeviceComboBox->currentText(),
             link + QStringLiteral(" \u2192 /dev/null"));
    QCOMPARE(form->ComPortDeviceComboBox->itemData(form->ComPortDeviceComboBox->currentIndex()),
             QVariant(link));
    // Port bumped so the closing has a change to store along with the device.
    QTest::keyClick(form->ComPortRzSpinEdit, Qt::Key_Up);
    Close(QStringLiteral("OK"));
    QCOMPARE(comPortDevice, link);
    QCOMPARE(store->Value(SettingNames().ComPortDevice).toString(), link);
    QVERIFY(form->DeviceLabel->text().contains(QStringLiteral("instead of the COM port")));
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
    // The bigger or smaller font is set only while the form is built, then restored, so later
    // tests keep the usual font.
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
    QVERIFY(device.bottom() < sized.VerdictGroupBox->y());
    QVERIFY(sized.VerdictGroupBox->geometry().right() < sized.width());
    QVERIFY(sized.VerdictGroupBox->geometry().bottom() < sized.height());
    for (QLineEdit* edit : sized.ThresholdEdits) {
      const QRect r(edit->mapTo(&sized, QPoint(0, 0)), edit->size());
      QVERIFY(sized.rect().contains(r));
    }
    // Equal minimum and maximum size mean the dialog cannot be resized.
    QCOMPARE(sized.minimumSize(), sized.maximumSize());
    // Exact pixels are checked only when the COM label is narrow, as in the usual font; then the
    // spin box starts at x 37, just right of it.
    if (com.right() < 35) {
      QCOMPARE(spin, QRect(37, 28, 47, 21));
      QCOMPARE(ok, QRect(87, 26, 60, 25));
      QCOMPARE(cancel, QRect(151, 26, 60, 25));
      QCOMPARE(sized.width(), 228);
    }
  }

  // Each value is checked on OK, the dialog stays open on the first bad one with the focus
  // there, and only OK stores them.
  void thresholdsAreCheckedAndStoredByOk() {
    // Stored before opening, so the edit must show 15 rather than the default.
    WriteStringSetting(*store, QStringLiteral("FailEmf"), QStringLiteral("15"));
    Open();
    QLineEdit* failEmf = form->ThresholdEdits[0];
    QLineEdit* weakEmf = form->ThresholdEdits[1];
    QCOMPARE(failEmf->text(), QStringLiteral("15"));
    QCOMPARE(form->ThresholdEdits[4]->text(), QStringLiteral("4.6"));
    QCOMPARE(form->ThresholdEdits[5]->objectName(), QStringLiteral("WeakMuteMarginDb"));
    QCOMPARE(form->ThresholdEdits[5]->text(), QStringLiteral("6"));

    const struct {
      const char* WeakEmf;
      const char* Message;
      QLineEdit* Focus;
    } wrong[] = {
        {"abc", "\"Weak below EMF\" must be a number from 1 to 3000 uV.", weakEmf},
        {"12", "\"Fail below EMF\" must not be above \"Weak below EMF\".", failEmf},
    };
    for (const auto& w : wrong) {
      // ScriptedDialogs takes the message box requests in place of showing them, so each refused
      // OK can be counted and read.
      ScriptedDialogs dialogs;
      weakEmf->setText(QString::fromLatin1(w.WeakEmf));
      QTest::mouseClick(form->OKButton, Qt::LeftButton);
      QVERIFY(form->isVisible());
      QCOMPARE(dialogs.Requests().size(), std::size_t{1});
      QCOMPARE(dialogs.Requests()[0].Text, QString::fromLatin1(w.Message));
      QCOMPARE(QApplication::focusWidget(), w.Focus);
      // WeakEmf stays at its default 30 after a refused OK, so nothing is stored until every value
      // passes.
      QCOMPARE(store->Value(QStringLiteral("WeakEmf")).toString(), QStringLiteral("30"));
    }
    // 40.5 passes: it is a number and lies above FailEmf 15.
    weakEmf->setText(QStringLiteral("40.5"));
    Close(QStringLiteral("OK"));
    QCOMPARE(ReadVerdictThresholds(*store).WeakEmf, 40.5);
    QCOMPARE(ReadVerdictThresholds(*store).FailEmf, 15.0);

    Open();
    // Unlike the port, a threshold edit is dropped on Cancel, and BatteryLow stays 4.6.
    form->ThresholdEdits[4]->setText(QStringLiteral("5"));
    Close(QStringLiteral("Cancel"));
    QCOMPARE(ReadVerdictThresholds(*store).BatteryLow, 4.6);
  }

 private:
  static void CloseWays() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"OK", "Cancel", "Escape", "window close"})
      QTest::newRow(how) << QString::fromLatin1(how);
  }

  // Waiting for exposure makes sure clicks and focus checks hit a form that is really on screen.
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

// Runs the tests with a runtime folder of the process's own, since QApplication asks for one
// before any sandbox exists.
VL_QTEST_MAIN(vl::SettingsFormTest)
#include "SettingsFormTest.moc"
