/*
 * Reads and writes the per-user settings through a SettingsStore over QSettings, filling in
 * defaults and recording stored values that cannot be used. ProgramKey either writes through to
 * QSettings or, when opened only to read, keeps set values in memory so later reads see them while
 * the file stays as it was. ReadSetting is the common path: it converts the stored value, notes
 * wrong types and over-long text in the store's Ignored list, and writes the default when the
 * value is missing or unusable. The typed readers build on it and add their own range checks.
 */
#include "Regstri.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>

#include "HistoryCompare.h"
#include "LevelFormat.h"
#include "WholeFile.h"
#include "commthrd.h"

namespace vl {

namespace {

// Read only, a value set is kept in memory for this program's later reads instead.
class ProgramKey final : public SettingsStore {
 public:
  // Both the writing key and the read-only key open the same QSettings, by organisation and
  // application name.
  explicit ProgramKey(bool writable) : settings_("Vantrel", "VLInstall"), writable_(writable) {}

  // A value set on a read-only key hides the stored one for both Contains and Value.
  bool Contains(const QString& name) const override {
    return unsaved_.contains(name) || settings_.contains(name);
  }
  QVariant Value(const QString& name) const override {
    const auto found = unsaved_.find(name);
    return found != unsaved_.end() ? found->second : settings_.value(name);
  }
  // On a read-only key QSettings is never written, so the file is left as it was found.
  void SetValue(const QString& name, const QVariant& value) override {
    if (writable_)
      settings_.setValue(name, value);
    else
      unsaved_[name] = value;
  }
  // OpenProgramKey calls this before handing out a writable key, so a key that cannot be written
  // is refused from the start.
  bool Healthy() override {
    settings_.sync();
    // isWritable() also makes the missing folders, as opening the key creates it.
    return settings_.status() == QSettings::NoError && settings_.isWritable();
  }

 private:
  QSettings settings_;
  const bool writable_;
  // Values set on a read-only key, by name; it stays empty for a writable key.
  std::map<QString, QVariant> unsaved_;
};

// A stored value that does not convert to T (a hand-edited file, another version's type) is
// treated as missing rather than read as 0 or "".
template <typename T>
std::optional<T> StoredValue(const SettingsStore& store, const QString& name) {
  // A missing name gives nullopt with no note; callers use Contains to tell missing from unusable.
  if (!store.Contains(name)) return std::nullopt;
  QVariant value = store.Value(name);
  if constexpr (std::is_same_v<T, int>) {
    // Qt narrows a number beyond int's range without failing; such a value is not an int.
    if (!value.convert(QMetaType::fromType<qlonglong>())) return std::nullopt;
    const qlonglong number = value.toLongLong();
    if (!std::in_range<int>(number)) return std::nullopt;
    return static_cast<int>(number);
  } else {
    if (!value.convert(QMetaType::fromType<T>())) return std::nullopt;
    return value.value<T>();
  }
}

// A value that cannot convert to one string is shown as its string list joined with ", ".
QString ValueText(const QVariant& value) {
  return value.canConvert<QString>() ? value.toString()
                                     : value.toStringList().join(QStringLiteral(", "));
}

// Said once per store: the stored value of `name`, why it is not used, and what is instead.
void NoteIgnored(SettingsStore& store, const QString& name, const std::string& why,
                 const QString& instead) {
  QString stored = ValueText(store.Value(name));
  constexpr qsizetype Shown = 40;
  // Long values are cut to 40 characters and "..." so that the note stays one readable line.
  if (stored.size() > Shown) stored = stored.left(Shown) + QStringLiteral("...");
  const std::string text = "The setting " + name.toStdString() + "=\"" + stored.toStdString() +
                           "\" cannot be used: " + why + "; " +
                           (instead.isEmpty() ? QStringLiteral("nothing") : instead).toStdString() +
                           " is used instead.";
  // Identical notes are kept once, so reading the same bad value again adds nothing.
  if (std::ranges::find(store.Ignored, text) == store.Ignored.end()) store.Ignored.push_back(text);
}

template <typename T>
T ReadSetting(SettingsStore& store, const QString& name, const T& defaultValue) {
  std::optional<T> value = StoredValue<T>(store, name);
  if constexpr (std::is_same_v<T, QString>) {
    // Text longer than MaxTextLineLength is noted and replaced by the default, but nothing is
    // written, so the stored text stays as it is.
    if (value && static_cast<std::size_t>(value->size()) > MaxTextLineLength) {
      NoteIgnored(store, name, "it is " + LongLineText(), defaultValue);
      return defaultValue;
    }
  }
  if (value) return *value;
  // Only a value that is present but unusable is noted; a missing one is filled in silently.
  if (store.Contains(name)) {
    if constexpr (std::is_same_v<T, int>)
      NoteIgnored(store, name, "it is not a whole number", QString::number(defaultValue));
    else
      NoteIgnored(store, name, "it is not a text", defaultValue);
  }
  // The default is written for missing and unusable values alike, so the next read finds a usable
  // value; a read-only key keeps it only in memory.
  store.SetValue(name, defaultValue);
  return defaultValue;
}

// "COM3" gives 3; anything without a digit in fourth place gives 1.
int PortNumberOfComPortText(const QString& comPort) {
  // Text shorter than four characters, such as "COM", gives 1.
  if (comPort.size() < 4) return 1;
  const char16_t c = comPort[3].unicode();
  // Only one digit is read: "COM12" gives 1, not 12.
  return c >= u'0' && c <= u'9' ? c - u'0' : 1;
}

QString WithTrailingSlash(const QString& folder) {
  // Adds '/' only when it is missing, so "/home/u" and "/home/u/" both give "/home/u/".
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

}  // namespace

const SettingNamesTable& SettingNames() {
  // Built once, on first use, and shared by reference for the rest of the run.
  static const SettingNamesTable names{
      .ComPort = QStringLiteral("ComPort"),
      .ComPortNew = QStringLiteral("ComPortNew"),
      .ComPortDevice = QStringLiteral("ComPortDevice"),
      .MainFormLeft = QStringLiteral("MainFormLeft"),
      .MainFormTop = QStringLiteral("MainFormTop"),
      .MainFormWidth = QStringLiteral("MainFormWidth"),
      .MainFormHeight = QStringLiteral("MainFormHeight"),
      .ReportExportDir = QStringLiteral("ReportExportDir"),
      .OSWarningCount = QStringLiteral("OSWarningCount"),
      .TestTime = QStringLiteral("TestTime"),
  };
  return names;
}

QString SettingsNotSavedText() {
  return QStringLiteral(
             "The settings could not be saved in %1: its disk is full or cannot be "
             "written. The file keeps the settings it held before.")
      .arg(QSettings("Vantrel", "VLInstall").fileName());
}

std::unique_ptr<SettingsStore> OpenProgramKey() {
  // A key that fails its write test gives null, so callers learn at once that settings would not
  // be saved.
  auto key = std::make_unique<ProgramKey>(true);
  if (!key->Healthy()) return nullptr;
  return key;
}

std::unique_ptr<SettingsStore> OpenProgramKeyToRead() {
  return std::make_unique<ProgramKey>(false);
}

int ReadIntegerSetting(SettingsStore& store, const QString& name, int defaultValue) {
  return ReadSetting(store, name, defaultValue);
}

QString ReadStringSetting(SettingsStore& store, const QString& name, const QString& defaultValue) {
  return ReadSetting(store, name, defaultValue);
}

void WriteIntegerSetting(SettingsStore& store, const QString& name, int value) {
  store.SetValue(name, value);
}

void WriteStringSetting(SettingsStore& store, const QString& name, const QString& value) {
  store.SetValue(name, value);
}

int ReadComPortNumber(SettingsStore& store) {
  const SettingNamesTable& names = SettingNames();
  const QString comPort = ReadStringSetting(store, names.ComPort, QStringLiteral("COM1"));
  // Read directly rather than through ReadSetting, so the note can tell an out-of-range number
  // from a non-number, and a value derived from ComPort replaces it.
  const std::optional<int> stored = StoredValue<int>(store, names.ComPortNew);
  // A stored 0 or 300 falls through to the ComPort text; "COM4" then gives 4, which is written
  // back.
  if (stored && *stored >= 1 && *stored <= 256) return *stored;
  const int derived = PortNumberOfComPortText(comPort);
  // A missing ComPortNew is filled in without a note.
  if (store.Contains(names.ComPortNew))
    NoteIgnored(store, names.ComPortNew,
                stored ? "it is not a port from 1 to 256" : "it is not a whole number",
                QString::number(derived));
  WriteIntegerSetting(store, names.ComPortNew, derived);
  return derived;
}

QString ReadComPortDevice(SettingsStore& store) {
  return ReadStringSetting(store, SettingNames().ComPortDevice, QString());
}

QString SettingsFolder() {
#ifdef _WIN32
  // The key's "file name" there is its registry path, which is no folder.
  return AppDataFolder() + QStringLiteral("/Vantrel");
#else
  // The folder of the key's file, wherever QSettings puts it on this platform.
  return QFileInfo(QSettings("Vantrel", "VLInstall").fileName()).absolutePath();
#endif
}

QString AppDataFolder() {
#ifdef _WIN32
  // The user's "AppData" as the Shell Folders key gives it, else the Windows folder's drive.
  const QSettings shellFolders(
      QStringLiteral(
          R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders)"),
      QSettings::NativeFormat);
  const QString folder = shellFolders.value(QStringLiteral("AppData")).toString();
  if (!folder.isEmpty()) return QDir::fromNativeSeparators(folder);
  // With no AppData entry, the first two characters of SystemRoot are used, so "C:\Windows" gives
  // "C:"; with no SystemRoot either, the result is "C:".
  return qEnvironmentVariable("SystemRoot", QStringLiteral("C:")).left(2);
#else
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

QString WorkFolderIn(const QString& appDataFolder) {
  return appDataFolder + "/Vantrel/VLIDB";
}

QString DefaultReportExportDir() {
  return WithTrailingSlash(QDir::homePath());
}

QString ReadReportExportDir(SettingsStore& store) {
  return ReadStringSetting(store, SettingNames().ReportExportDir, DefaultReportExportDir());
}

void WriteReportExportDir(SettingsStore& store, const QString& exportedFile) {
  // Only the folder of the exported file is kept: "/home/u/r.csv" stores "/home/u/".
  WriteStringSetting(store, SettingNames().ReportExportDir,
                     WithTrailingSlash(QFileInfo(exportedFile).absolutePath()));
}

int ReadRoomRowLength(SettingsStore& store) {
  return ReadIntegerSetting(store, QString::fromLatin1(RoomRowLengthSetting), 0);
}

double ReadCompareNoiseDb(SettingsStore& store) {
  const std::string text =
      ReadStringSetting(store, QString::fromLatin1(CompareNoiseDbSetting),
                        QString::fromStdString(ThresholdText(DefaultCompareNoiseDb)))
          .toStdString();
  double value = 0;
  // Stored as text. Text that does not parse, or lies outside 0 to 70, gives the default without a
  // note, and the stored text is left as it is.
  return ParseVolts(text, value) && value >= 0 && value <= 70 ? value : DefaultCompareNoiseDb;
}

bool OSWarningDue(SettingsStore& store) {
  const QString& name = SettingNames().OSWarningCount;
  // The count grows only to 5: starts one to five read 0 to 4, write 1 to 5 and return true. From
  // the sixth start on, it stays at 5 and returns false.
  const int count = ReadIntegerSetting(store, name, 0);
  if (count >= 5) return false;
  WriteIntegerSetting(store, name, count + 1);
  return true;
}

std::uint32_t ReadLinkRetries(SettingsStore& store) {
  const QString name = QStringLiteral("LinkRetries");
  const int stored = ReadIntegerSetting(store, name, static_cast<int>(sercomm::DefaultLinkRetries));
  const std::uint32_t retries = sercomm::RetriesFromSetting(stored);
  // When RetriesFromSetting's result differs from the stored number, the stored value is noted as
  // unusable, naming the result as what is used.
  if (static_cast<int>(retries) != stored)
    NoteIgnored(store, name,
                "it is not a number from 0 to " + std::to_string(sercomm::MaxLinkRetries),
                QString::number(retries));
  return retries;
}

void WriteLinkRetries(SettingsStore& store, std::uint32_t retries) {
  WriteIntegerSetting(store, QStringLiteral("LinkRetries"), static_cast<int>(retries));
}

VerdictThresholds ReadVerdictThresholds(SettingsStore& store) {
  const VerdictThresholds defaults;
  // Each threshold's default, as the text it would be stored as.
  const auto defaultText = [&](ThresholdField field) {
    return QString::fromStdString(ThresholdText(ThresholdValue(defaults, field)));
  };
  // The first callback gives each field's stored text and fills in a missing one with its default.
  // The second notes a text ThresholdsFromTexts rejects, naming the default text as its
  // replacement.
  return ThresholdsFromTexts(
      [&](ThresholdField field) -> std::optional<std::string> {
        return ReadStringSetting(store, QString::fromLatin1(ThresholdName(field)),
                                 defaultText(field))
            .toStdString();
      },
      [&](ThresholdField field, const std::string& why) {
        NoteIgnored(store, QString::fromLatin1(ThresholdName(field)), why, defaultText(field));
      });
}

void WriteVerdictThresholds(SettingsStore& store, const VerdictThresholds& thresholds) {
  // Every field in ThresholdFields is written, each in its text form.
  for (ThresholdField field : ThresholdFields)
    WriteStringSetting(store, QString::fromLatin1(ThresholdName(field)),
                       QString::fromStdString(ThresholdText(ThresholdValue(thresholds, field))));
}

}  // namespace vl
