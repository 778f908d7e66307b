// The contact check and its end against the simulated CU.
#include <gtest/gtest.h>

#include <fstream>

#include "CuContact.h"
#include "CuSettingsFile.h"
#include "SimServer.h"
#include "SteadySite.h"
#include "TempFolder.h"

namespace vl {
namespace {

// Records what the check shows and answers its questions.
struct RecordingView : CuContactView {
  // Records the text and the kind and ignores the last two arguments. It returns `answer`, so a
  // test chooses the user's reply: IdOk by default, IdCancel to refuse the hint.
  int ShowMessage(const std::string& text, int kind, int, int) override {
    messages.push_back(text);
    kinds.push_back(kind);
    return answer;
  }
  void ShowVersions(const std::string& cu, const std::string& du7k,
                    const std::optional<std::string>& du8k,
                    const std::optional<std::string>& du16k) override {
    // A large-unit version that is not given is recorded as "kept", so a test can tell a label
    // left alone from one given the text of a version.
    versions = {cu, du7k, du8k.value_or("kept"), du16k.value_or("kept")};
  }
  std::vector<std::string> messages;
  std::vector<int> kinds;
  std::vector<std::string> versions;
  int answer = IdOk;
};

// Each test serves a fresh simulated CU. The link, port, state and view are shared by every Check
// in a test, so flags such as FirmwareHintShown carry from one call to the next.
class ContactCheck : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside this helper returns only from Serve, not from the calling test. The port is
  // pointed at the new simulator's device so that the next Check reaches it.
  void Serve(std::uint16_t cu, std::uint16_t du, sim::CuConfig config = test::SteadySite({})) {
    config.CuVersion = cu;
    config.DuVersion7k = du;
    server = std::make_unique<sim::SimServer>(config, Clock::System());
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    port.ComPortDevice = server->DevicePath();
  }
  // Uses the fixture's own link, port, state and view, so a second call sees what the first one
  // left behind.
  bool Check() { return CheckCuContact(link, port, 4, state, view); }
  void SetUp() override { link.Start(); }
  // Only a link whose port still runs is taken offline: a refused check has already closed its
  // port.
  void TearDown() override {
    if (link.PortRunning()) TakeCuOffline(link, state.CuContactEstablished);
  }

  sercomm link;
  std::unique_ptr<sim::SimServer> server;
  PortChoice port;
  CuContactState state;
  RecordingView view;
};

TEST_F(ContactCheck, FirmwareThresholdsOfBothGenerations) {
  const struct {
    std::uint16_t Cu, Du;
    bool Passes, Supported;
    const char* Message;  // the start of what is shown, or "" for nothing
  } cases[] = {
      {116, 126, false, false,
       "The central unit must be upgraded to central unit firmware version 1.17 and delegate unit "
       "firmware version 1.25"},
      {117, 124, false, false, "The central unit must be upgraded"},
      {118, 126, true, false,
       "To make best use of this test, upgrade the central unit to firmware version 1.19 and "
       "delegate unit firmware version 1.26 or later.\r\n"},
      {119, 126, true, true, ""},
      {202, 206, false, false,
       "The central unit must be upgraded to central unit firmware version 2.03 and delegate unit "
       "firmware version 2.01"},
      {203, 201, true, false,
       "To make best use of this test, upgrade the central unit to firmware version 2.13 and "
       "delegate unit firmware version 2.06"},
      {213, 206, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cu);
    // The hint is shown once per run, so the flag and the messages are reset to let each case show
    // its own message.
    state.FirmwareHintShown = false;
    view.messages.clear();
    Serve(c.Cu, c.Du);
    EXPECT_EQ(Check(), c.Passes);
    EXPECT_EQ(state.CuContactEstablished.load(), c.Passes);
    if (c.Passes) {
      EXPECT_EQ(state.DuMeasurementsSupported, c.Supported);
    }
    if (*c.Message) {
      ASSERT_EQ(view.messages.size(), 1u);
      // rfind with position 0 returns 0 only when the message starts with the expected text, so
      // each case matches by its opening words.
      EXPECT_EQ(view.messages[0].rfind(c.Message, 0), 0u) << view.messages[0];
    } else {
      EXPECT_TRUE(view.messages.empty());
    }
    if (!c.Passes) {
      EXPECT_FALSE(server->Cu().RemoteControlActive()) << "a refused CU is released";
      EXPECT_FALSE(link.PortRunning());
    }
    // Called by hand, so that a passing case's CU is taken offline before the next Serve replaces
    // the server.
    TearDown();
  }
}

TEST_F(ContactCheck, TheHintIsShownOncePerRunAndCancelReleasesTheCu) {
  // 203 with 201 passes but is below the level of full support, so the information hint is asked.
  Serve(203, 201);
  view.answer = IdCancel;
  EXPECT_FALSE(Check());
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_EQ(view.kinds, (std::vector<int>{MessageInformation}));
  // FirmwareHintShown is set by the cancelled first check, so the second check passes without
  // showing the hint again.
  EXPECT_TRUE(Check()) << "the hint is not asked again";
  EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(ContactCheck, ShowsTheVersionsAndClearsHeldReports) {
  sim::CuConfig config = test::SteadySite({});
  config.HeldReports = 3;
  config.DuVersion8k = 305;
  config.DuVersion16k = 0;
  Serve(300, 206, config);
  ASSERT_TRUE(Check());
  // Versions are printed as the first digit, a point and the next two digits. 305 becomes "3.05",
  // and 0 becomes "0." because no digits follow the first.
  EXPECT_EQ(view.versions, (std::vector<std::string>{"3.00", "2.06", "3.05", "0."}));
  std::vector<std::uint32_t> acknowledged;
  // Requests whose payload starts with 0x09 are gathered. With three held reports they must go to
  // the three addresses from HeldReportAddress on, followed by one to address 0.
  for (const auto& e : server->Cu().Log())
    if (e.Kind == sim::Traffic::Request && e.Payload[0] == 0x09) acknowledged.push_back(e.Address);
  EXPECT_EQ(acknowledged,
            (std::vector<std::uint32_t>{sim::HeldReportAddress, sim::HeldReportAddress + 1,
                                        sim::HeldReportAddress + 2, 0}));
  EXPECT_EQ(link.ReplyTimeout.load(), 4000u);

  TearDown();
  // Below CU firmware 3.00 no large-unit versions reach the view.
  Serve(213, 206);
  ASSERT_TRUE(Check());
  EXPECT_EQ(view.versions[2], "kept") << "below CU 3.00 the large-unit labels keep their text";
}

TEST_F(ContactCheck, ConnectionFailuresHaveTheirMessages) {
  // Two failures in turn on the same view: a device that cannot be opened, then a simulator that
  // never answers, with a short reply timeout.
  port.ComPortDevice = "/dev/no-such-port";
  EXPECT_FALSE(Check());
  sim::CuConfig silent = test::SteadySite({});
  silent.Faults.Silent = true;
  Serve(213, 206, silent);
  link.ReplyTimeout = 100;
  EXPECT_FALSE(CheckCuContact(link, port, 1, state, view));
  // Both name the device they tried, the first with the reason on a line of its own.
  ASSERT_EQ(view.messages.size(), 2u);
  const std::string opened = "Cannot use selected Com-port!\r\n/dev/no-such-port: ";
  EXPECT_EQ(view.messages[0].substr(0, opened.size()), opened);
  // The reason's text is not fixed, only that something follows the device name.
  EXPECT_GT(view.messages[0].size(), opened.size()) << "and the reason";
  EXPECT_EQ(view.messages[1], "No contact with the Central Unit (" + server->DevicePath() + ")");
  EXPECT_FALSE(link.PortRunning());
}

// A request of the contact that goes unanswered: once the CU has taken remote control, it is
// released again, and the message names the request it did not answer.
TEST_F(ContactCheck, AContactThatFailsHalfWayReleasesTheCu) {
  // Each case makes the simulator ignore one request. With LinkRetries at 0, the first missed
  // reply ends the contact. DEVICE is replaced by the simulator's path before comparing.
  const struct {
    std::uint8_t Unanswered;
    const char* Says;
  } cases[] = {{0x28, "No contact with the Central Unit (DEVICE)"},
               {0x05, "The Central Unit did not answer the firmware version request (DEVICE)."},
               {0x16, "The Central Unit did not answer the parameter group 16 request (DEVICE)."},
               {0x2B, "The Central Unit did not answer the parameter group 2B request (DEVICE)."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Says);
    sim::CuConfig config = test::SteadySite({});
    config.Faults.Ignored = {c.Unanswered};
    Serve(213, 206, config);
    link.LinkRetries = 0;
    EXPECT_FALSE(CheckCuContact(link, port, 1, state, view));
    std::string says = c.Says;
    says.replace(says.find("DEVICE"), 6, server->DevicePath());
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back(), says);
    EXPECT_FALSE(server->Cu().RemoteControlActive()) << "released";
    // The CU's parameter groups must be restored even on a failed contact.
    EXPECT_TRUE(server->Cu().GroupsRestored());
    EXPECT_FALSE(link.PortRunning());
    EXPECT_FALSE(state.CuContactEstablished);
  }
}

TEST(TakeCuOffline, ReleasesTheCuEvenWhenItDoesNotAnswer) {
  sim::SimServer server(test::SteadySite({}), Clock::System());
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  sercomm link;
  link.PortDevice = server.DevicePath();
  link.ReplyTimeout = 200;
  link.Start();
  ASSERT_EQ(link.SetPortOpen(true), 0);
  ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
  std::atomic<bool> contact{true};
  // The current faults are copied and only Silent is changed, so the simulator's other fault
  // settings stay as they were.
  auto faults = server.Cu().Faults();
  faults.Silent = true;
  server.Cu().SetFaults(faults);

  // The CU does not answer, so the call reports ResultFailed, yet it still clears the flag and
  // closes the port.
  EXPECT_EQ(TakeCuOffline(link, contact), ResultFailed);
  EXPECT_FALSE(contact) << "the flag drops whatever the CU says";
  EXPECT_FALSE(link.PortRunning());
}

// A record comes back as it was kept; a damaged or foreign file is no record (nothing is written
// to a CU on a guess), and a forgotten one is gone.
TEST(CuSettingsFile, KeepsARecordWholeAndTakesNoDamagedOne) {
  test::TempFolder folder;
  CuSettingsFile file(folder.Path() / "Vantrel");
  CuSettingsRecord record;
  record.CuSerialNumber = 123456;
  record.TakenAt = 1797500000;
  record.Changed = 1u << 7;
  record.Original.Groups[7] = {30, 31, 200, 40, 0, 0};
  record.Original.RangeLowerBound = 40;
  record.Original.RangeUpperBound = 200;
  record.Written.Groups[7] = {40, 41, 200, 40, 0, 0};
  ASSERT_EQ(file.Save(record), "");
  // The serial number is zero-padded to eight digits: 123456 becomes 00123456.
  EXPECT_EQ(file.PathOf(123456).filename(), "CuSnapshot-00123456.txt");
  const auto loaded = file.Load(123456);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->TakenAt, record.TakenAt);
  EXPECT_EQ(loaded->Changed, record.Changed);
  EXPECT_EQ(loaded->Original.Groups, record.Original.Groups);
  EXPECT_EQ(loaded->Original.RangeLowerBound, 40);
  EXPECT_EQ(loaded->Written.Groups, record.Written.Groups);
  EXPECT_FALSE(file.Load(654321));

  std::string text;
  {
    std::ifstream in(file.PathOf(123456));
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Three damaged copies: one cut off halfway, one with a group line ending in "zz", and one with
  // a foreign line in front. Each must load as no record.
  for (const std::string& damaged :
       {text.substr(0, text.size() / 2), text.substr(0, text.find("group 3")) + "group 3 zz\n",
        "someone else's\n" + text}) {
    std::ofstream(file.PathOf(123456)) << damaged;
    EXPECT_FALSE(file.Load(123456)) << damaged;
  }
  file.Forget(123456);
  EXPECT_FALSE(std::filesystem::exists(file.PathOf(123456)));
}

TEST(FormatVersion, FirstDigitPointNextTwo) {
  // The first digit, a point and then the next two digits: 95 gives "9.5", and 1234 drops its last
  // digit to give "1.23".
  EXPECT_EQ(FormatVersion(117), "1.17");
  EXPECT_EQ(FormatVersion(213), "2.13");
  EXPECT_EQ(FormatVersion(95), "9.5");
  EXPECT_EQ(FormatVersion(1234), "1.23");
}

}  // namespace
}  // namespace vl
