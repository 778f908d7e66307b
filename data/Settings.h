#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>

#include "Regstri.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;

namespace vl {

// The serial port dialog. It exists for the whole run and is only shown and hidden.
class TSettingsForm : public QDialog {
  Q_OBJECT

 public:
  // comPortNumber and comPortDevice are the main window's; the dialog updates them when it stores
  // a change.
  TSettingsForm(QWidget* parent, SettingsStore& store, int& comPortNumber, QString& comPortDevice);
  ~TSettingsForm() override;

  // Every way of closing (OK, Cancel, Escape, the window manager) ends here.
  void done(int result) override;

  QLabel* SerialPortLabel;
  QLabel* ComLabel;
  QSpinBox* ComPortRzSpinEdit;
  QLabel* DeviceLabel;
  QComboBox* ComPortDeviceComboBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  // The verdict thresholds, one edit per `ThresholdFields`; stored by OK only, once each value
  // and their order are valid.
  // Resends of a request after a lost or damaged reply (LinkRetries), stored by OK.
  QLabel* RetriesLabel;
  QSpinBox* LinkRetriesSpinEdit;
  QGroupBox* VerdictGroupBox;
  std::array<QLineEdit*, ThresholdFields.size()> ThresholdEdits;
  // The port or the device was changed since the dialog was shown.
  bool ComPortChanged = false;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void ComPortRzSpinEditChange();
  void ComPortDeviceComboBoxChange();
  void OKButtonClick();

  SettingsStore& Store;
  int& ComPortNumber;
  QString& ComPortDevice;
};

extern TSettingsForm* SettingsForm;

// The serial devices of this machine. On Windows: ComPortsListed over the ports in the
// registry's HARDWARE\DEVICEMAP\SERIALCOMM key. Elsewhere: the stable names in /dev/serial/by-id by
// name, then /dev/ttyS* with a UART behind them (or all of them when sysfs cannot tell), then
// /dev/ttyUSB*, then /dev/ttyACM*, each in numeric order; then savedDevice when it is not empty and
// not among them.
QStringList SerialDevicesFound(const QString& savedDevice = {});
// The same search in other folders, standing for /dev and /sys/class/tty.
QStringList SerialDevicesIn(const QString& devFolder, const QString& sysTtyFolder);
// Windows' ports as the dialog lists them: the ports present (COMn names as the system reports
// them; other names are left out) first in numeric order, then the rest of COM1..COM32.
QStringList ComPortsListed(const QStringList& present);
// How the dialog lists a device: a link (a /dev/serial/by-id name) with the device it points
// to, "NAME → /dev/ttyUSB0"; any other path as it is.
QString SerialDeviceCaption(const QString& device);

}  // namespace vl
