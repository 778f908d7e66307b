/*
 * A dialog that edits the serial link settings (COM number or device path, resends after a lost
 * reply) and the verdict thresholds held in a SettingsStore, together with the functions that list
 * this machine's serial devices for it. The constructor places every widget at computed
 * coordinates. Each non-spontaneous show refills the device list and loads the stored values into
 * the widgets. OK checks the thresholds and stores them with the resend count before accepting.
 * Every close goes through done, which writes the port choice only when the spin box or combo box
 * changed since the show, Cancel included, and then reports a store that failed to write.
 */
#include "Settings.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "LevelFormat.h"
#include "OurMessageBox.h"
#include "commthrd.h"

namespace vl {

// The dialog instance other code reaches; the destructor resets it only when it still points at
// the dying dialog.
TSettingsForm* SettingsForm = nullptr;

namespace {

// The label is a child of parent, so Qt deletes it with the dialog; adjustSize fits it to its
// text, so its width is known to the geometry that follows.
QLabel* PlacedLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
  return label;
}

// An 8250 placeholder without hardware reports UART type 0 (unknown) in sysfs.
bool UartPresent(const QString& sysTtyFolder, const QString& name) {
  QFile type(sysTtyFolder + u'/' + name + QStringLiteral("/type"));
  // When the type file cannot be opened, the port is listed anyway: nothing can tell it is empty.
  if (!type.open(QIODevice::ReadOnly)) return true;
  // trimmed drops the trailing newline of the sysfs file, so "0\n" marks a placeholder and any
  // other type marks real hardware.
  return type.readAll().trimmed() != "0";
}

}  // namespace

// The port number and device are references to the caller's variables, which must outlive the
// dialog.
TSettingsForm::TSettingsForm(QWidget* parent, SettingsStore& store, int& comPortNumber,
                             QString& comPortDevice)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      Store(store),
      ComPortNumber(comPortNumber),
      ComPortDevice(comPortDevice) {
  setWindowTitle(QStringLiteral("Settings"));

  SerialPortLabel = PlacedLabel(this, QStringLiteral("Serial port:"), 8, 8);
  ComLabel = PlacedLabel(this, QStringLiteral("COM"), 8, 32);
  // The label is sized again after the font turns bold, because the shift below is computed from
  // its width.
  QFont bold = ComLabel->font();
  bold.setBold(true);
  ComLabel->setFont(bold);
  ComLabel->adjustSize();

  ComPortRzSpinEdit = new QSpinBox(this);
  ComPortRzSpinEdit->setObjectName(QStringLiteral("ComPortRzSpinEdit"));
  // The range matches COM1..COM32, the ports ComPortsListed always offers.
  ComPortRzSpinEdit->setRange(1, 32);
  ComPortRzSpinEdit->setValue(1);

  // A chosen device wins over the COM number: the label says so.
  DeviceLabel = PlacedLabel(
      this,
      QStringLiteral("Device (or tcp:HOST:PORT of a device server), used instead of the COM "
                     "port when chosen:"),
      8, 60);
  ComPortDeviceComboBox = new QComboBox(this);
  ComPortDeviceComboBox->setObjectName(QStringLiteral("ComPortDeviceComboBox"));
  ComPortDeviceComboBox->setEditable(true);
  // Typed text stays in the edit field without joining the list; FormClose tells typed paths from
  // listed entries by that.
  ComPortDeviceComboBox->setInsertPolicy(QComboBox::NoInsert);
  ComPortDeviceComboBox->lineEdit()->setPlaceholderText(
      QStringLiteral("(none: the COM port above)"));

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));

  // The figures are the design's, for a font in which bold "COM" fits before x = 37; a wider one
  // moves the rest of its row right instead of being covered. The device row goes below, as wide
  // as the row above it.
  const int shift = std::max(0, ComLabel->x() + ComLabel->width() + 2 - 37);
  // Example: a bold "COM" 30 pixels wide at x = 8 gives shift = 8 + 30 + 2 - 37 = 3, so the spin
  // box starts at 40, OK at 90 and Cancel at 154.
  ComPortRzSpinEdit->setGeometry(37 + shift, 28, 47, 21);
  OKButton->setGeometry(87 + shift, 26, 60, 25);
  CancelButton->setGeometry(151 + shift, 26, 60, 25);
  // With no shift this is 151 + 60 - 8 = 203: the device row spans from x = 8 to Cancel's right
  // edge at 211.
  const int rowWidth = CancelButton->x() + CancelButton->width() - 8;
  DeviceLabel->setWordWrap(true);
  // heightForWidth gives the height of the wrapped text at that width, so a long caption takes as
  // many lines as it needs.
  DeviceLabel->setFixedSize(rowWidth, DeviceLabel->heightForWidth(rowWidth));
  ComPortDeviceComboBox->setGeometry(8, DeviceLabel->y() + DeviceLabel->height() + 3, rowWidth,
                                     std::max(23, ComPortDeviceComboBox->sizeHint().height()));

  const int retriesTop = ComPortDeviceComboBox->y() + ComPortDeviceComboBox->height() + 8;
  RetriesLabel =
      PlacedLabel(this, QStringLiteral("Resends after a lost reply:"), 8, retriesTop + 3);
  LinkRetriesSpinEdit = new QSpinBox(this);
  LinkRetriesSpinEdit->setObjectName(QStringLiteral("LinkRetriesSpinEdit"));
  // Zero is allowed and sends each request once; the top comes from the link code's own limit.
  LinkRetriesSpinEdit->setRange(0, static_cast<int>(sercomm::MaxLinkRetries));
  LinkRetriesSpinEdit->setToolTip(
      QStringLiteral("How many times a request to the CU is sent again when its reply is lost "
                     "or damaged; 0 sends every request once"));
  LinkRetriesSpinEdit->setGeometry(RetriesLabel->x() + RetriesLabel->width() + 6, retriesTop, 47,
                                   21);
  RetriesLabel->setBuddy(LinkRetriesSpinEdit);

  VerdictGroupBox = new QGroupBox(QStringLiteral(" Verdict thresholds "), this);
  VerdictGroupBox->setObjectName(QStringLiteral("VerdictGroupBox"));
  auto* grid = new QGridLayout(VerdictGroupBox);
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setVerticalSpacing(4);
  // One grid row per entry of ThresholdFields: caption, edit and unit. addWidget reparents the
  // parentless labels into the group box. Each edit's object name comes from its field, and its
  // index matches the field's index in ThresholdFields, which OKButtonClick and FormShow rely on.
  for (std::size_t i = 0; i < ThresholdEdits.size(); ++i) {
    const ThresholdField field = ThresholdFields[i];
    const int row = static_cast<int>(i);
    ThresholdEdits[i] = new QLineEdit(VerdictGroupBox);
    ThresholdEdits[i]->setObjectName(QString::fromLatin1(ThresholdName(field)));
    ThresholdEdits[i]->setFixedWidth(56);
    auto* label = new QLabel(QString::fromLatin1(ThresholdCaption(field)) + u':');
    label->setBuddy(ThresholdEdits[i]);
    grid->addWidget(label, row, 0);
    grid->addWidget(ThresholdEdits[i], row, 1);
    grid->addWidget(new QLabel(QString::fromLatin1(ThresholdUnit(field))), row, 2);
  }
  // Below the device row, at least as wide; a wider font widens the dialog.
  const QSize group = VerdictGroupBox->sizeHint();
  VerdictGroupBox->setGeometry(8, LinkRetriesSpinEdit->y() + LinkRetriesSpinEdit->height() + 8,
                               std::max(ComPortDeviceComboBox->width(), group.width()),
                               group.height());
  // The dialog is the design's 228 pixels wide plus the shift, or wider when the group box reaches
  // further, and ends 8 pixels below the group box; setFixedSize keeps it from being resized.
  setFixedSize(std::max(228 + shift, VerdictGroupBox->x() + VerdictGroupBox->width() + 8),
               VerdictGroupBox->y() + VerdictGroupBox->height() + 8);

  // These signals also fire on FormShow's own setValue and list changes, which is why FormShow
  // clears ComPortChanged only at its end.
  connect(ComPortRzSpinEdit, &QSpinBox::valueChanged, this,
          &TSettingsForm::ComPortRzSpinEditChange);
  connect(ComPortDeviceComboBox, &QComboBox::currentTextChanged, this,
          &TSettingsForm::ComPortDeviceComboBoxChange);
  connect(OKButton, &QPushButton::clicked, this, &TSettingsForm::OKButtonClick);
  // Cancel goes through reject, and so through done, like every other close.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TSettingsForm::~TSettingsForm() {
  if (SettingsForm == this) SettingsForm = nullptr;
}

void TSettingsForm::done(int result) {
  // The port choice is written before the store's health is checked, so a failure of that write is
  // reported too.
  FormClose();
  // Written out now, so a disk that cannot take them is said while the operator is here.
  if (!Store.Healthy())
    ShowMessageBox(SettingsNotSavedText(), MessageStop, ButtonsOk, 0, MessageBoxCaption);
  QDialog::done(result);
}

void TSettingsForm::showEvent(QShowEvent* event) {
  // A spontaneous show is the window system restoring the dialog, not the program opening it.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void TSettingsForm::FormShow() {
  // Listed afresh at each opening: an adapter may have been plugged in since the last one.
  ComPortDeviceComboBox->clear();
  // The first entry, with empty text and empty data, stands for no device, that is, the COM port.
  ComPortDeviceComboBox->addItem(QString(), QString());
  for (const QString& device : SerialDevicesFound(ComPortDevice))
    ComPortDeviceComboBox->addItem(SerialDeviceCaption(device), device);
  // The saved device is always in the list, because SerialDevicesFound appends it when the search
  // did not find it.
  ComPortDeviceComboBox->setCurrentIndex(ComPortDeviceComboBox->findData(ComPortDevice));
  // The list opens as wide as its longest name, beyond the narrow field.
  ComPortDeviceComboBox->view()->setMinimumWidth(
      ComPortDeviceComboBox->view()->sizeHintForColumn(0) + 8);
  // A stored number outside 1..32 is clamped by the spin box.
  ComPortRzSpinEdit->setValue(ComPortNumber);
  LinkRetriesSpinEdit->setValue(static_cast<int>(ReadLinkRetries(Store)));
  const VerdictThresholds thresholds = ReadVerdictThresholds(Store);
  for (std::size_t i = 0; i < ThresholdEdits.size(); ++i)
    ThresholdEdits[i]->setText(
        QString::fromStdString(ThresholdText(ThresholdValue(thresholds, ThresholdFields[i]))));
  // Only after the programmatic changes above, so that they do not count.
  ComPortChanged = false;
  // Focus on Cancel, so Enter or Space does not confirm anything by accident.
  CancelButton->setFocus();
}

void TSettingsForm::FormClose() {
  // With nothing changed the store is not touched; once either widget changed, the number and the
  // device are both written.
  if (!ComPortChanged) return;
  ComPortChanged = false;
  const SettingNamesTable& names = SettingNames();
  ComPortNumber = ComPortRzSpinEdit->value();
  WriteIntegerSetting(Store, names.ComPortNew, ComPortNumber);
  // A listed entry stands for its device; anything else is a typed path.
  const QString text = ComPortDeviceComboBox->currentText().trimmed();
  // findText compares against captions, so picking "NAME → /dev/ttyUSB0" stores the link path held
  // as item data, not the caption. A cleared field stores an empty device whichever branch is
  // taken, since the first entry's data is empty as well.
  const int listed = ComPortDeviceComboBox->findText(text);
  ComPortDevice = listed >= 0 ? ComPortDeviceComboBox->itemData(listed).toString() : text;
  WriteStringSetting(Store, names.ComPortDevice, ComPortDevice);
}

void TSettingsForm::OKButtonClick() {
  VerdictThresholds thresholds;
  for (std::size_t i = 0; i < ThresholdEdits.size(); ++i) {
    double value = 0;
    // Text that is no number is out of every range.
    if (!ParseVolts(ThresholdEdits[i]->text().toStdString(), value)) value = std::nan("");
    ThresholdValue(thresholds, ThresholdFields[i]) = value;
  }
  // CheckThresholds names the offending field here, which picks the edit to focus.
  ThresholdField wrong{};
  const std::string message = CheckThresholds(thresholds, &wrong);
  if (!message.empty()) {
    ShowMessageBox(QString::fromStdString(message), MessageStop, ButtonsOk, 0, MessageBoxCaption);
    QLineEdit* edit = ThresholdEdits[static_cast<std::size_t>(wrong)];
    edit->setFocus();
    edit->selectAll();
    return;
  }
  // Written before accept, so the health check in done covers these writes as well.
  WriteVerdictThresholds(Store, thresholds);
  WriteLinkRetries(Store, static_cast<std::uint32_t>(LinkRetriesSpinEdit->value()));
  accept();
}

// Any value change, from the user or not, marks the port choice for writing at close.
void TSettingsForm::ComPortRzSpinEditChange() {
  ComPortChanged = true;
}

void TSettingsForm::ComPortDeviceComboBoxChange() {
  ComPortChanged = true;
}

// A plain folder search so it can also run against other folders. The by-id links come first,
// sorted by name, followed by the ttyS, ttyUSB and ttyACM families, each in numeric order.
// QDir::System is what lets device nodes and links to them through the filter.
QStringList SerialDevicesIn(const QString& devFolder, const QString& sysTtyFolder) {
  const QDir dev(devFolder);
  QStringList found;
  // The adapters' names that survive re-plugging first, by name.
  const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
  for (const QString& name :
       byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
    found << byId.filePath(name);
  for (const QString& prefix :
       {QStringLiteral("ttyS"), QStringLiteral("ttyUSB"), QStringLiteral("ttyACM")}) {
    std::vector<std::pair<int, QString>> numbered;
    for (const QString& name :
         dev.entryList({prefix + u'*'}, QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
      bool isNumber = false;
      // Names whose suffix is not a whole number, such as "ttyS1a", are dropped; ttyS names also
      // need a UART behind them.
      const int number = name.mid(prefix.size()).toInt(&isNumber);
      if (isNumber && (prefix != u"ttyS" || UartPresent(sysTtyFolder, name)))
        numbered.emplace_back(number, name);
    }
    // The pairs sort by number first, so ttyUSB2 comes before ttyUSB10, where plain string order
    // would give the reverse.
    std::ranges::sort(numbered);
    for (const auto& [number, name] : numbered) found << dev.filePath(name);
  }
  return found;
}

QString SerialDeviceCaption(const QString& device) {
  const QFileInfo link(device);
  if (!link.isSymLink()) return device;
  // symLinkTarget resolves the link to an absolute path, which is the device that stands behind a
  // by-id name.
  return device + QStringLiteral(" \u2192 ") + link.symLinkTarget();
}

// Example: present {"COM3", "com3", "COM10", "Bluetooth"} gives the numbers {3, 10} once
// duplicates are dropped, and the list COM3, COM10, COM1, COM2, COM4…COM9, COM11…COM32. Names that
// are not COMn, and COM0, are dropped; numbers above 32 stay in the first part.
QStringList ComPortsListed(const QStringList& present) {
  std::vector<int> numbers;
  for (const QString& name : present) {
    bool isNumber = false;
    const int number =
        name.startsWith(u"COM", Qt::CaseInsensitive) ? name.mid(3).toInt(&isNumber) : 0;
    if (isNumber && number > 0) numbers.push_back(number);
  }
  std::ranges::sort(numbers);
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  QStringList listed;
  for (const int number : numbers) listed << QStringLiteral("COM%1").arg(number);
  for (int number = 1; number <= 32; ++number)
    if (!std::ranges::binary_search(numbers, number)) listed << QStringLiteral("COM%1").arg(number);
  return listed;
}

#ifdef _WIN32
namespace {

// The ports the drivers registered: each value of the key is a port's name, such as "COM3".
QStringList ComPortsPresent() {
  QStringList present;
  HKEY key = nullptr;
  // Without the key the list is empty, and ComPortsListed still offers COM1..COM32.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return present;
  // Values are enumerated by index until the registry reports none left; a failed read (a name or
  // string too long for the buffers included) or a value that is not a string is skipped.
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    DWORD nameLength = 256;
    wchar_t data[64];
    // One wchar_t is held back from the buffer, so the terminator written after the data always
    // fits, even when the stored string has none of its own.
    DWORD dataBytes = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataBytes);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataBytes / sizeof(wchar_t)] = L'\0';
    present << QString::fromWCharArray(data);
  }
  RegCloseKey(key);
  return present;
}

}  // namespace
#endif

QStringList SerialDevicesFound(const QString& savedDevice) {
#ifdef _WIN32
  QStringList found = ComPortsListed(ComPortsPresent());
#else
  QStringList found = SerialDevicesIn(QStringLiteral("/dev"), QStringLiteral("/sys/class/tty"));
#endif
  // A saved device that is unplugged, or a tcp: address, is never found by the search; appending
  // it keeps it selectable and keeps the combo box on it.
  if (!savedDevice.isEmpty() && !found.contains(savedDevice)) found << savedDevice;
  return found;
}

}  // namespace vl
