// The window program and vlinstall-cli read one settings file: each stored form, as an older
// version, the settings dialog or a person's editor leaves it, gives both the same port, resends,
// thresholds and room rows, and the CLI writes nothing back.
#include <gtest/gtest.h>

#include "CliCommon.h"
#include "Regstri.h"
#include "SettingsSandbox.h"

namespace vl {
namespace {

struct StoredForm {
  const char* Name;
  const char* Text;  // the [General] section's lines
  int Port;          // what both must choose
  const char* Device;
};

const StoredForm Forms[] = {
    {"empty", "", 1, ""},
    {"older version: ComPort only", "ComPort=COM3\n", 3, ""},
    {"ComPort without a digit", "ComPort=USB\n", 1, ""},
    {"ComPortNew wins over ComPort", "ComPort=COM3\nComPortNew=7\n", 7, ""},
    {"ComPortNew not a number", "ComPort=COM4\nComPortNew=x\n", 4, ""},
    {"device named", "ComPortNew=2\nComPortDevice=/dev/ttyUSB0\n", 2, "/dev/ttyUSB0"},
    {"resends and thresholds",
     "LinkRetries=0\nFailEmf=12.5\nWeakEmf=40\nBatteryLow=4.2\nRoomRowLength=9\n", 1, ""},
    {"values out of range", "LinkRetries=9\nFailEmf=50\nWeakEmf=40\nRoomRowLength=abc\n", 1, ""},
};

class SettingsAgreement : public ::testing::TestWithParam<StoredForm> {};

TEST_P(SettingsAgreement, BothProgramsReadTheSame) {
  const StoredForm& form = GetParam();
  test::SettingsSandbox sandbox;
  const QByteArray text = QByteArray("[General]\n") + form.Text;
  sandbox.WriteSettingsFile(text);
  const QByteArray stored = sandbox.StoredSettings();

  // The CLI first: the window's reading fills in the defaults it found missing.
  sercomm link;
  cli::ApplyPortChoice({}, link);
  const VerdictThresholds cliThresholds = cli::SavedVerdictThresholds();
  const int cliRows = cli::RoomRowLength();
  EXPECT_EQ(sandbox.StoredSettings(), stored) << "the CLI changed the settings";

  const std::unique_ptr<SettingsStore> key = OpenProgramKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadComPortNumber(*key), form.Port);
  EXPECT_EQ(link.PortNumber, form.Port);
  EXPECT_EQ(ReadComPortDevice(*key).toStdString(), form.Device);
  EXPECT_EQ(link.PortDevice, form.Device);
  EXPECT_EQ(link.LinkRetries.load(), ReadLinkRetries(*key));
  const VerdictThresholds windowThresholds = ReadVerdictThresholds(*key);
  for (ThresholdField field : ThresholdFields)
    EXPECT_EQ(ThresholdValue(cliThresholds, field), ThresholdValue(windowThresholds, field))
        << ThresholdName(field);
  EXPECT_EQ(cliRows, ReadRoomRowLength(*key));
}

INSTANTIATE_TEST_SUITE_P(StoredForms, SettingsAgreement, ::testing::ValuesIn(Forms),
                         [](const ::testing::TestParamInfo<StoredForm>& info) {
                           return "form" + std::to_string(info.index);
                         });

TEST(SettingsAgreementValues, TheStoredFormsAreTakenAsWritten) {
  test::SettingsSandbox sandbox;
  sandbox.WriteSettingsFile(
      "[General]\nLinkRetries=0\nFailEmf=12.5\nWeakEmf=40\nRoomRowLength=9\n");
  sercomm link;
  cli::ApplyPortChoice({}, link);
  EXPECT_EQ(link.LinkRetries.load(), 0u);
  const VerdictThresholds t = cli::SavedVerdictThresholds();
  EXPECT_EQ(t.FailEmf, 12.5);
  EXPECT_EQ(t.WeakEmf, 40);
  EXPECT_EQ(cli::RoomRowLength(), 9);
}

}  // namespace
}  // namespace vl
