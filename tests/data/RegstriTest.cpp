/*
 * Tests the settings store behind the program key against real settings files kept in a sandbox.
 * Each test opens a key, reads or writes through the Read and Write helpers, and often drops and
 * reopens the key with Restart to see what actually reached the file. The cases cover defaults on
 * a first start, ComPort turning into ComPortNew, stored values of the wrong type, the start count
 * behind the OS warning, the export folder, stores refused at opening or failing later, a plain
 * QSettings reader, verdict thresholds and the once-only report of unusable values. The last tests
 * cover how serial devices and Windows COM ports are listed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <functional>

#include "Regstri.h"
#include "Settings.h"
#include "SettingsSandbox.h"

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
// gtest picks these overloads when an EXPECT_EQ on Qt values fails, so the message shows the text
// instead of raw bytes.
void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join(u", ").toStdString() << ']';
}
// An invalid QVariant has no type name, so it is printed as the word invalid followed by its empty
// text.
void PrintTo(const QVariant& value, std::ostream* out) {
  *out << (value.isValid() ? value.typeName() : "invalid") << ' ' << value.toString().toStdString();
}

namespace vl {
namespace {

// Bound once and used by every test for the key names, so a test and the code under test always
// spell a key the same way.
const SettingNamesTable& names = SettingNames();

// ADD_FAILURE rather than ASSERT, since gtest's fatal assertions only work in functions returning
// void; callers still ASSERT_TRUE the result before using it.
std::unique_ptr<SettingsStore> OpenedKey() {
  std::unique_ptr<SettingsStore> key = OpenProgramKey();
  if (!key) ADD_FAILURE() << "the program key did not open";
  return key;
}

// What a later start sees: the values written out, then a key opened afresh.
std::unique_ptr<SettingsStore> Restart(std::unique_ptr<SettingsStore> key) {
  // Checked before the key goes, so a write that failed to reach the file shows up here instead of
  // vanishing with the key.
  EXPECT_TRUE(key->Healthy());
  // The old key is destroyed before the new one opens, so the fresh key reads only what the old
  // one left in the file.
  key.reset();
  return OpenedKey();
}

// In an empty sandbox every read falls back to its default, and the restart shows those defaults
// were written out: ComPort as COM1 next to ComPortNew 1, and ComPortDevice present though empty.
TEST(ProgramKeyTest, FirstStartWritesTheDefaults) {
  const test::SettingsSandbox sandbox;
  std::unique_ptr<SettingsStore> key = OpenedKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadComPortNumber(*key), 1);
  EXPECT_EQ(ReadComPortDevice(*key), QString());
  // The default export folder is the home folder with a trailing slash, the same form
  // ReadReportExportDir gives for a stored folder.
  EXPECT_EQ(ReadReportExportDir(*key), QDir::homePath() + u'/');

  key = Restart(std::move(key));
  ASSERT_TRUE(key);
  EXPECT_TRUE(QFile::exists(sandbox.SettingsFile()));
  EXPECT_EQ(key->Value(names.ComPort).toString(), QStringLiteral("COM1"));
  EXPECT_EQ(key->Value(names.ComPortNew).toInt(), 1);
  EXPECT_TRUE(key->Contains(names.ComPortDevice));
  EXPECT_EQ(key->Value(names.ReportExportDir).toString(), QDir::homePath() + u'/');
  // AppDataFolder must resolve into the sandbox, or the tests would touch the real user's data.
  EXPECT_EQ(AppDataFolder(), sandbox.Data);
}

// As the cases show, only COM followed by one digit is converted: COM9 gives 9, while COM12, COMX,
// CO and an empty value all give the default 1; a usable ComPortNew wins over ComPort.
TEST(ProgramKeyTest, ComPortNewIsDerivedFromComPortWhenMissing) {
  const struct {
    QByteArray Stored;
    int Expected;
  } cases[] = {
      {"ComPort=COM3\n", 3},
      {"ComPort=COM9\n", 9},
      {"ComPort=COMX\n", 1},
      {"ComPort=CO\n", 1},
      {"ComPort=\n", 1},
      {"ComPort=COM12\n", 1},
      {"ComPort=COM3\nComPortNew=7\n", 7},
      // A ComPortNew that is not a number is missing, so ComPort still decides.
      {"ComPort=COM4\nComPortNew=four\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored.toStdString());
    // A fresh sandbox per case, so the file written for one case never leaks into the next.
    const test::SettingsSandbox sandbox;
    sandbox.WriteSettingsFile("[General]\n" + c.Stored);
    std::unique_ptr<SettingsStore> key = OpenedKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(ReadComPortNumber(*key), c.Expected);

    key = Restart(std::move(key));
    ASSERT_TRUE(key);
    // The derived number was stored as ComPortNew, so the next start no longer needs ComPort.
    EXPECT_EQ(key->Value(names.ComPortNew).toInt(), c.Expected);
    // ComPort stays as it was; from now on ComPortNew alone is the port.
    WriteStringSetting(*key, names.ComPort, QStringLiteral("COM8"));
    EXPECT_EQ(ReadComPortNumber(*key), c.Expected);
  }
}

// IsInteger picks ReadIntegerSetting with default 42 or ReadStringSetting with default /default/.
// Text that QSettings turns into a list (1, 2) or a QRect, a fraction, and 99999999999, beyond an
// int, all read as 42; quoting "a, b" keeps it one string.
TEST(ProgramKeyTest, ValueOfTheWrongTypeCountsAsMissing) {
  const struct {
    QByteArray Stored;
    bool IsInteger;
    QVariant Expected;
  } cases[] = {
      {"abc", true, 42},
      {"3.5", true, 42},
      {"", true, 42},
      {"99999999999", true, 42},
      {"1, 2", true, 42},
      {"@Rect(1 2 3 4)", true, 42},
      {"17", true, 17},
      {"-17", true, -17},
      {"@Rect(1 2 3 4)", false, QStringLiteral("/default/")},
      {"a, b", false, QStringLiteral("/default/")},
      {"@Invalid()", false, QStringLiteral("/default/")},
      {"\"a, b\"", false, QStringLiteral("a, b")},
      {"17", false, QStringLiteral("17")},
      {"", false, QString()},
  };
  // ReportExportDir serves only as a key to hold arbitrary text; its meaning plays no part here.
  const QString& name = names.ReportExportDir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored.toStdString() + (c.IsInteger ? " as integer" : " as string"));
    const test::SettingsSandbox sandbox;
    sandbox.WriteSettingsFile("[General]\nReportExportDir=" + c.Stored + "\n");
    std::unique_ptr<SettingsStore> key = OpenedKey();
    ASSERT_TRUE(key);
    const QVariant read =
        c.IsInteger ? QVariant(ReadIntegerSetting(*key, name, 42))
                    : QVariant(ReadStringSetting(*key, name, QStringLiteral("/default/")));
    EXPECT_EQ(read, c.Expected);

    key = Restart(std::move(key));
    ASSERT_TRUE(key);
    // After the restart the file holds the fallback in place of a bad value and a good value
    // unchanged, so a wrong-typed read also writes its default back.
    EXPECT_EQ(key->Value(name).toString(), c.Expected.toString());
  }
}

// Restarting after every call makes each loop pass one start; the warning is due on starts 1 to 5,
// and the count stays at 5 through starts 6 and 7.
TEST(ProgramKeyTest, OSWarningIsDueOnFiveStartsOnly) {
  const test::SettingsSandbox sandbox;
  std::unique_ptr<SettingsStore> key = OpenedKey();
  for (int start = 1; start <= 7; ++start) {
    ASSERT_TRUE(key);
    EXPECT_EQ(OSWarningDue(*key), start <= 5) << "start " << start;
    key = Restart(std::move(key));
  }
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Value(names.OSWarningCount).toInt(), 5);
}

TEST(ProgramKeyTest, ExportDialogStartsInTheFolderOfTheLastExport) {
  const test::SettingsSandbox sandbox;
  std::unique_ptr<SettingsStore> key = OpenedKey();
  ASSERT_TRUE(key);
  // Given a file path, only its folder is kept, with a trailing slash: /srv/site A/report.rtf
  // becomes /srv/site A/, and /report.xls becomes /.
  WriteReportExportDir(*key, QStringLiteral("/srv/site A/report.rtf"));
  EXPECT_EQ(ReadReportExportDir(*key), QStringLiteral("/srv/site A/"));

  key = Restart(std::move(key));
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadReportExportDir(*key), QStringLiteral("/srv/site A/"));
  WriteReportExportDir(*key, QStringLiteral("/report.xls"));
  EXPECT_EQ(ReadReportExportDir(*key), QStringLiteral("/"));
}

TEST(ProgramKeyTest, StoreThatCannotBeUsedIsRefused) {
  const struct {
    const char* Fault;
    // A plain function pointer is enough because none of the lambdas capture anything.
    void (*Make)(const test::SettingsSandbox&);
  } cases[] = {
      {"config folder is a file",
       [](const test::SettingsSandbox& s) {
         // An empty file is made and the config location pointed at it, so the settings folder
         // would have to be created inside a file.
         QFile(s.Root.filePath("plain")).open(QIODevice::WriteOnly);
         test::SettingsSandbox::PointConfigAt(s.Root.filePath("plain"));
       }},
      {"Vantrel is a file",
       [](const test::SettingsSandbox& s) {
         // A plain file takes the place where the settings folder must be.
         QFile(s.SettingsFolder()).open(QIODevice::WriteOnly);
       }},
      {"settings file is a folder",
       [](const test::SettingsSandbox& s) { QDir().mkpath(s.SettingsFile()); }},
      {"settings file unreadable as settings",
       [](const test::SettingsSandbox& s) { s.WriteSettingsFile("[General\nComPortNew=3\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    const test::SettingsSandbox sandbox;
    c.Make(sandbox);
    // In each case opening gives null at once rather than a key that fails on its first write.
    EXPECT_EQ(OpenProgramKey(), nullptr);
  }
}

TEST(ProgramKeyTest, StoreThatFailsLaterIsNotHealthy) {
  const test::SettingsSandbox sandbox;
  std::unique_ptr<SettingsStore> key = OpenedKey();
  ASSERT_TRUE(key);
  WriteIntegerSetting(*key, names.ComPortNew, 4);
  ASSERT_TRUE(key->Healthy());

  // The settings folder is swapped for a plain file only after a healthy write, so the next write
  // cannot reach the file and Healthy must turn false.
  ASSERT_TRUE(QDir(sandbox.SettingsFolder()).removeRecursively());
  ASSERT_TRUE(QFile(sandbox.SettingsFolder()).open(QIODevice::WriteOnly));
  WriteIntegerSetting(*key, names.ComPortNew, 5);
  EXPECT_FALSE(key->Healthy());
}

// The command-line tool reads the port with a plain QSettings; both must agree on the format.
TEST(ProgramKeyTest, CommandLineToolReadsThePortAsWritten) {
  const test::SettingsSandbox sandbox;
  std::unique_ptr<SettingsStore> key = OpenedKey();
  ASSERT_TRUE(key);
  WriteIntegerSetting(*key, names.ComPortNew, 12);
  WriteStringSetting(*key, names.ComPortDevice, QStringLiteral("/dev/pts/3"));
  ASSERT_TRUE(key->Healthy());

  // A plain QSettings with the same organisation and application names reads from the same
  // sandboxed location; 1 is its fallback when ComPortNew is absent.
  const QSettings cli("Vantrel", "VLInstall");
  EXPECT_EQ(cli.value("ComPortNew", 1).toInt(), 12);
  EXPECT_EQ(cli.value("ComPortDevice").toString(), QStringLiteral("/dev/pts/3"));
}

// Thresholds are stored as text; the word ten for WeakMarginDb reads as its default 12, and the
// restart shows the other defaults written out as 10 and 4.6.
TEST(ProgramKeyTest, VerdictThresholdsAreTextsWithDefaults) {
  const test::SettingsSandbox sandbox;
  std::unique_ptr<SettingsStore> key = OpenedKey();
  ASSERT_TRUE(key);
  WriteStringSetting(*key, QStringLiteral("WeakMarginDb"), QStringLiteral("ten"));
  const VerdictThresholds read = ReadVerdictThresholds(*key);
  EXPECT_EQ(read.WeakMarginDb, 12) << "a value that is no number reads as its default";
  key = Restart(std::move(key));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Value(QStringLiteral("FailEmf")).toString(), QStringLiteral("10"));
  EXPECT_EQ(key->Value(QStringLiteral("BatteryLow")).toString(), QStringLiteral("4.6"));

  // A default-built VerdictThresholds carries the defaults, so after writing it only the two
  // changed fields differ and WeakMarginDb reads back as 12.
  VerdictThresholds changed;
  changed.BatteryLow = 4.75;
  changed.FailMarginDb = 8;
  WriteVerdictThresholds(*key, changed);
  key = Restart(std::move(key));
  ASSERT_TRUE(key);
  const VerdictThresholds back = ReadVerdictThresholds(*key);
  EXPECT_EQ(back.BatteryLow, 4.75);
  EXPECT_EQ(back.FailMarginDb, 8);
  EXPECT_EQ(back.WeakMarginDb, 12);
}

// A stored value that cannot be used is said once, with what is used in its place; a missing
// one is no news.
TEST(ProgramKeyTest, UnusableStoredValuesAreSaidOnceWithWhatIsUsedInstead) {
  // The three readers return different types; wrapping each to give a double lets one table hold
  // them all.
  const auto port = [](SettingsStore& key) { return ReadComPortNumber(key); };
  const auto thresholds = [](SettingsStore& key) { return ReadVerdictThresholds(key).FailEmf; };
  const auto retries = [](SettingsStore& key) { return static_cast<int>(ReadLinkRetries(key)); };
  const struct {
    QByteArray Stored;
    std::function<double(SettingsStore&)> Read;
    double Used;
    std::vector<std::string> Said;
  } cases[] = {
      {"", port, 1, {}},
      {"ComPortNew=7", port, 7, {}},
      {"ComPortNew=abc",
       port,
       1,
       {"The setting ComPortNew=\"abc\" cannot be used: it is not a whole number; 1 is used "
        "instead."}},
      {"ComPortNew=900",
       port,
       1,
       {"The setting ComPortNew=\"900\" cannot be used: it is not a port from 1 to 256; 1 is "
        "used instead."}},
      {"FailEmf=abc",
       thresholds,
       10,
       {"The setting FailEmf=\"abc\" cannot be used: it is not a number; 10 is used instead."}},
      {"FailEmf=20\nWeakEmf=15",
       thresholds,
       10,
       {"The setting FailEmf=\"20\" cannot be used: it lies above WeakEmf (15); 10 is used "
        "instead.",
        "The setting WeakEmf=\"15\" cannot be used: it lies below FailEmf (20); 30 is used "
        "instead."}},
      {"LinkRetries=9",
       retries,
       2,
       {"The setting LinkRetries=\"9\" cannot be used: it is not a number from 0 to 3; 2 is "
        "used instead."}},
      {"ComPortDevice=" + QByteArray(1500, 'x'),
       [](SettingsStore& key) { return static_cast<double>(ReadComPortDevice(key).size()); },
       0,
       {"The setting ComPortDevice=\"" + std::string(40, 'x') +
        "...\" cannot be used: it is longer than 1000 characters; nothing is used instead."}},
  };
  // The examples show the rules: 900 is outside 1 to 256, 9 outside 0 to 3, and FailEmf 20 above
  // WeakEmf 15 rejects both, each falling back to its default (10 and 30). An over-long device
  // name is quoted as its first 40 characters and three dots.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored.toStdString());
    const test::SettingsSandbox sandbox;
    sandbox.WriteSettingsFile("[General]\n" + c.Stored + "\n");
    // The CLI first: the window program writes a default over a value that is no number.
    for (const bool cli : {true, false}) {
      // OpenProgramKeyToRead is the reading key the command-line tool uses; it leaves the file as
      // it is, so the window program's pass still finds the bad value.
      std::unique_ptr<SettingsStore> key = cli ? OpenProgramKeyToRead() : OpenedKey();
      ASSERT_TRUE(key);
      EXPECT_EQ(c.Read(*key), c.Used);
      EXPECT_EQ(c.Read(*key), c.Used);
      // Ignored collects the messages; reading twice must not add a second copy of any.
      EXPECT_EQ(key->Ignored, c.Said) << "read twice, said once";
    }
  }
}

TEST(SerialDevicesTest, ListsRealPortsInOrder) {
  const QTemporaryDir root;
  const QString dev = root.filePath("dev"), sys = root.filePath("sys");
  QDir().mkpath(dev);
  // Of these only ttyS, ttyUSB and ttyACM with a number may be listed; tty0, ttySAC0, console and
  // the bare ttyUSB never are.
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB0", "ttyACM0",
                           "tty0", "ttySAC0", "console", "ttyUSB"})
    QFile(dev + '/' + name).open(QIODevice::WriteOnly);
  // ttyS1 is an 8250 placeholder without a UART; ttyS2 has no sysfs entry, so it may be real.
  for (const auto& [name, type] :
       {std::pair{"ttyS0", "4\n"}, {"ttyS1", "0\n"}, {"ttyS10", "4\n"}}) {
    // The sysfs type file decides ttyS ports: type 0 drops ttyS1, while ttyS2, which has none,
    // stays.
    QDir().mkpath(sys + '/' + name);
    QFile typeFile(sys + '/' + name + "/type");
    ASSERT_TRUE(typeFile.open(QIODevice::WriteOnly));
    typeFile.write(type);
  }
  // The stable names of two adapters, listed first by name, each shown with its device.
  const QString byId = dev + "/serial/by-id";
  QDir().mkpath(byId);
  // The links are relative, resolving from serial/by-id back to the dev folder; the A adapter
  // points at ttyUSB1.
  ASSERT_TRUE(QFile::link("../../ttyUSB0", byId + "/usb-Maker_B-if00-port0"));
  ASSERT_TRUE(QFile::link("../../ttyUSB1", byId + "/usb-Maker_A-if00-port0"));
  const QStringList expected{byId + "/usb-Maker_A-if00-port0",
                             byId + "/usb-Maker_B-if00-port0",
                             dev + "/ttyS0",
                             dev + "/ttyS2",
                             dev + "/ttyS10",
                             dev + "/ttyUSB0",
                             dev + "/ttyUSB1",
                             dev + "/ttyACM0"};
  // Links come first, sorted by name; then ttyS ports in numeric order (ttyS2 before ttyS10), then
  // ttyUSB, then ttyACM.
  EXPECT_EQ(SerialDevicesIn(dev, sys), expected);
  // A link's caption adds an arrow and the device it resolves to; a plain device is captioned by
  // its path alone.
  EXPECT_EQ(SerialDeviceCaption(expected[0]), expected[0] + " \u2192 " + dev + "/ttyUSB1");
  EXPECT_EQ(SerialDeviceCaption(expected[2]), expected[2]);
}

TEST(SerialDevicesTest, WindowsListsThePresentComPortsFirstThenTheRestUpToCom32) {
  const auto numbered = [](std::initializer_list<int> numbers) {
    QStringList names;
    for (const int n : numbers) names << QStringLiteral("COM%1").arg(n);
    return names;
  };
  QStringList all;
  for (int n = 1; n <= 32; ++n) all << QStringLiteral("COM%1").arg(n);
  // With nothing present, the list is exactly COM1 to COM32 in order.
  EXPECT_EQ(ComPortsListed({}), all);
  // In numeric order (COM10 after COM3), once each; a port above COM32 is kept; what is not a
  // COM port is left out.
  QStringList expected = numbered({3, 10, 40});
  // The fill-in part is COM1 to COM32 without the ports already listed, so COM3 and COM10 appear
  // once; com3 adds nothing.
  for (const QString& name : all)
    if (name != u"COM3" && name != u"COM10") expected << name;
  EXPECT_EQ(ComPortsListed({"COM10", "COM40", "COM3", "com3", "\\Device\\Serial0", "COMx"}),
            expected);
}

TEST(SerialDevicesTest, SavedDeviceIsAddedAfterTheFoundOnes) {
  // The real system's listing is taken as it is; the test relies on it being the same on each
  // call.
  const QStringList found = SerialDevicesFound();
  EXPECT_EQ(SerialDevicesFound(QStringLiteral("/dev/pts/7")), QStringList(found)
                                                                  << QStringLiteral("/dev/pts/7"));
  // An empty saved device adds nothing to the list.
  EXPECT_EQ(SerialDevicesFound(QString()), found);
}

}  // namespace
}  // namespace vl
