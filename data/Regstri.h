#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Verdict.h"

namespace vl {

struct SettingNamesTable {
  QString ComPort, ComPortNew, ComPortDevice, MainFormLeft, MainFormTop, MainFormWidth,
      MainFormHeight, ReportExportDir, OSWarningCount;
  // The window's test time at start (HH:MM:SS), read only when present: the demo sets it.
  QString TestTime;
};
const SettingNamesTable& SettingNames();

// The program key: the per-user store of named integer and string values.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool Contains(const QString& name) const = 0;
  virtual QVariant Value(const QString& name) const = 0;
  virtual void SetValue(const QString& name, const QVariant& value) = 0;
  // Writes pending values out; false when the store cannot be written or reports an error.
  virtual bool Healthy() = 0;

  // The stored values the readers below could not use, each once, with what they use instead:
  // the window program shows them at start, vlinstall-cli on standard error.
  std::vector<std::string> Ignored;
};

// What the operator is told when the settings could not be written out (a full or read-only
// disk); the file keeps what it held before, since it is replaced whole or not at all.
QString SettingsNotSavedText();

// QSettings("Vantrel", "VLInstall") in native format (~/.config/Vantrel/VLInstall.conf on Linux),
// its folder created when missing. Null when that store cannot be written or reports an error.
std::unique_ptr<SettingsStore> OpenProgramKey();
// The same key for a program that only reads it (vlinstall-cli): every reader below gives what
// the window program would read, but the defaults it fills in are not written back.
std::unique_ptr<SettingsStore> OpenProgramKeyToRead();

// A value that is missing, or cannot be converted to the type read, is written with the default
// and the default is returned; a stored value that is unusable (not of the type, a text longer
// than a line of any text input) is named in `Ignored`.
int ReadIntegerSetting(SettingsStore& store, const QString& name, int defaultValue);
QString ReadStringSetting(SettingsStore& store, const QString& name, const QString& defaultValue);
void WriteIntegerSetting(SettingsStore& store, const QString& name, int value);
void WriteStringSetting(SettingsStore& store, const QString& name, const QString& value);

// Reads ComPort (default "COM1"), derives ComPortNew from its fourth character (1 when that is
// not a digit) when it is missing or unusable (not a number from 1 to 256), and returns it.
int ReadComPortNumber(SettingsStore& store);
// The serial device that overrides the COM number; empty (the default) means the COM number.
QString ReadComPortDevice(SettingsStore& store);

// The folder of the program key's file (~/.config/Vantrel): the CU settings records live there.
// On Windows, where the key is in the registry, the program's folder under AppData.
QString SettingsFolder();
// The XDG data home (~/.local/share); the root of the work folder and the sibling databases.
QString AppDataFolder();
// The program's own folder under it: the test table, the history and the room files.
QString WorkFolderIn(const QString& appDataFolder);
// The user's home folder with a trailing '/'.
QString DefaultReportExportDir();
// The folder the report export dialog starts in.
QString ReadReportExportDir(SettingsStore& store);
// Remembers the folder of the file just exported, with a trailing '/'.
void WriteReportExportDir(SettingsStore& store, const QString& exportedFile);

// LinkRetries: how many times the link sends a request that is safe to repeat again after a
// lost or damaged reply; 0..3, default 2 (a value out of range reads as the default).
std::uint32_t ReadLinkRetries(SettingsStore& store);
void WriteLinkRetries(SettingsStore& store, std::uint32_t retries);

// RoomRowLength: the row length of the room map's automatic layout; 0 (the default) fits the rows
// to the page.
inline constexpr const char* RoomRowLengthSetting = "RoomRowLength";
int ReadRoomRowLength(SettingsStore& store);

// CompareNoiseDb: a receive level's change between two tests within this many dB is not coloured
// as a change; 0..70, default 1 (a value out of range or not a number reads as the default).
inline constexpr const char* CompareNoiseDbSetting = "CompareNoiseDb";
double ReadCompareNoiseDb(SettingsStore& store);

// On an unrecognised system: true on the first five starts, counting each in OSWarningCount.
bool OSWarningDue(SettingsStore& store);

// The verdict thresholds, each a string value under its `ThresholdName`; a missing one is written
// with its default.
VerdictThresholds ReadVerdictThresholds(SettingsStore& store);
void WriteVerdictThresholds(SettingsStore& store, const VerdictThresholds& thresholds);

}  // namespace vl
