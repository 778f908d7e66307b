// Every request against the simulated CU over a real pseudo-terminal (on Windows, the
// simulator's TCP port).
#include <gtest/gtest.h>

#include <future>

#include "FaultPort.h"
#include "SimServer.h"
#include "SteadySite.h"
#include "commthrd.h"

namespace vl {
namespace {

using Bytes = std::vector<std::uint8_t>;

sim::CuConfig Config(std::uint16_t cuVersion = 213) {
  sim::CuConfig c = test::SteadySite({test::SteadyUnit(0x00A1B2)});
  c.CuVersion = cuVersion;
  c.DuVersion7k = 126;
  c.DuVersion8k = 305;
  c.DuVersion16k = 310;
  c.SerialNumber = 771;
  return c;
}

class SercommSim : public ::testing::Test {
 protected:
  void Serve(const sim::CuConfig& config, const Clock& clock = Clock::System()) {
    server = std::make_unique<sim::SimServer>(config, clock);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    link = std::make_unique<sercomm>(clock);
    link->PortDevice = server->DevicePath();
    link->ReplyTimeout = 500;
    link->Start();
    ASSERT_EQ(link->SetPortOpen(true), 0) << link->OpenErrorText();
  }
  void ServeUnderRemoteControl(const sim::CuConfig& config = Config()) {
    Serve(config);
    ASSERT_EQ(link->EnterRemoteControl(), ResultOk);
    server->Cu().ClearLog();
  }
  // The payloads the CU received, in order.
  std::vector<Bytes> Requests() const {
    std::vector<Bytes> out;
    for (const auto& e : server->Cu().Log())
      if (e.Kind == sim::Traffic::Request) out.push_back(e.Payload);
    return out;
  }
  void TearDown() override {
    if (link) link->SetPortOpen(false);
  }

  // Outlives the server and the link that may run on it.
  const Clock nearWrap{0xFFFFFFFF - 100};
  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<sercomm> link;
};

// The frames each firmware generation expects, written out by hand from the CU's command list.
std::vector<Bytes> EnterSequence(int version) {
  std::vector<Bytes> s = {{0x28, 1, 0}, {0x05}, {0x16}, {0x18}};
  if (version < 200) s.push_back({0x1A});
  s.push_back({0x1C});
  s.push_back({static_cast<std::uint8_t>(version < 206 ? 0x1E : 0x4D)});
  for (std::uint8_t c : {0x20, 0x22, 0x2B, 0x2C, 0x2D, 0x32}) s.push_back({c});
  return s;
}

std::vector<std::uint8_t> Codes(const std::vector<Bytes>& frames) {
  std::vector<std::uint8_t> codes;
  for (const auto& f : frames) codes.push_back(f[0]);
  return codes;
}

TEST_F(SercommSim, EnterAndLeaveFollowTheFirmwareGeneration) {
  const struct {
    std::uint16_t Version;
    std::int32_t Generation;
    std::vector<std::uint8_t> LeaveCodes;
  } cases[] = {
      {199, 1, {0x17, 0x19, 0x1B, 0x1D, 0x1F, 0x21, 0x23, 0x0B, 0x0C, 0x0E, 0x33, 0x28}},
      {200, 2, {0x17, 0x19, 0x1D, 0x1F, 0x21, 0x23, 0x0B, 0x0C, 0x0E, 0x33, 0x28}},
      {205, 2, {0x17, 0x19, 0x1D, 0x1F, 0x21, 0x23, 0x0B, 0x0C, 0x0E, 0x33, 0x28}},
      {206, 2, {0x17, 0x19, 0x1D, 0x4E, 0x21, 0x23, 0x0B, 0x0C, 0x0E, 0x33, 0x28}},
      {300, 2, {0x17, 0x19, 0x1D, 0x4E, 0x21, 0x23, 0x0B, 0x0C, 0x0E, 0x33, 0x28}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    Serve(Config(c.Version));
    ASSERT_EQ(link->EnterRemoteControl(), ResultOk);
    EXPECT_EQ(Requests(), EnterSequence(c.Version));
    const CuIdentity& id = link->Identity();
    EXPECT_EQ(id.CuVersion, c.Version);
    EXPECT_EQ(id.CuGeneration, c.Generation);
    EXPECT_EQ(id.DuVersion7k, 126);
    EXPECT_EQ(id.CuSerialNumber, 771u);
    EXPECT_EQ(id.DuVersion8k, c.Version >= 300 ? 305 : 0) << "read only from CU 3.00 on";
    EXPECT_EQ(id.DuVersion16k, c.Version >= 300 ? 310 : 0);
    EXPECT_TRUE(link->RemoteControlActive());
    EXPECT_TRUE(server->Cu().RemoteControlActive());

    // Change the range under remote control; leaving must put everything back.
    const auto& snap = link->Snapshot();
    ASSERT_EQ(link->SetRangeParameter(snap.RangeLowerBound, snap.RangeLowerBound + 1), ResultOk);
    EXPECT_FALSE(server->Cu().GroupsRestored());
    server->Cu().ClearLog();
    ASSERT_EQ(link->LeaveRemoteControl(), ResultOk);
    EXPECT_EQ(Codes(Requests()), c.LeaveCodes);
    EXPECT_EQ(Requests().back(), (Bytes{0x28, 0x00}));
    EXPECT_TRUE(server->Cu().GroupsRestored());
    EXPECT_FALSE(server->Cu().RemoteControlActive());
    EXPECT_FALSE(link->RemoteControlActive());
    link->SetPortOpen(false);
  }
}

// Each restore write in turn is refused: the others still reach the CU, the leave step still
// releases it, and the release reports which group stayed unrestored.
TEST_F(SercommSim, LeaveWritesEveryGroupBackEvenWhenOneIsRefused) {
  const std::vector<std::uint8_t> writes = {0x17, 0x19, 0x1D, 0x4E, 0x21,
                                            0x23, 0x0B, 0x0C, 0x0E, 0x33};
  const std::vector<std::uint8_t> reads = {0x16, 0x18, 0x1C, 0x4D, 0x20,
                                           0x22, 0x2B, 0x2C, 0x2D, 0x32};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(int{writes[i]});
    ServeUnderRemoteControl();
    const std::uint8_t low = link->Snapshot().RangeLowerBound;
    ASSERT_EQ(link->SetRangeParameter(low, low + 1), ResultOk);
    sim::FaultSettings faults;
    faults.Ignored = {writes[i]};
    server->Cu().SetFaults(faults);
    server->Cu().ClearLog();
    link->ReplyTimeout = 200;
    EXPECT_EQ(link->LeaveRemoteControl(), ResultFailed);
    std::vector<std::uint8_t> sent = writes;
    sent.push_back(0x28);
    EXPECT_EQ(Codes(Requests()), sent);
    EXPECT_EQ(link->UnrestoredGroups(), std::vector<std::uint8_t>{reads[i]});
    // Only the range was changed, so only a refused range write leaves a group changed.
    EXPECT_EQ(server->Cu().ChangedGroups(),
              writes[i] == 0x0B ? std::vector<std::uint8_t>{0x2B} : std::vector<std::uint8_t>{});
    EXPECT_FALSE(link->RemoteControlActive()) << "the leave step was answered";
    link->SetPortOpen(false);
  }
}

// Three reply time-outs in a row, retries included, and the CU counts as lost: the release
// stops trying instead of waiting out every write.
TEST_F(SercommSim, ALostCuEndsTheReleaseAtOnce) {
  ServeUnderRemoteControl();
  link->LinkRetries = 2;
  link->ReplyTimeout = 200;
  sim::FaultSettings silent;
  silent.Silent = true;
  server->Cu().SetFaults(silent);
  EXPECT_EQ(link->LeaveRemoteControl(), ResultFailed);
  EXPECT_EQ(Requests(), (std::vector<Bytes>(3, Bytes{0x17, 0x03, 0x01})));
  EXPECT_TRUE(link->CuLost());
  EXPECT_EQ(link->UnrestoredGroups().size(), 10u) << "every group of a generation-2 CU";
  EXPECT_TRUE(link->RemoteControlActive());
  const Tick before = Clock::System().Now();
  EXPECT_EQ(link->SetUnitMode(0, 0), ResultFailed);
  EXPECT_LT(TicksSince(before, Clock::System().Now()), 200u) << "no time-out waited";
  EXPECT_EQ(Requests().size(), 3u);

  EXPECT_FALSE(link->PortRunning()) << "the worker dropped the descriptor";

  server->Cu().SetFaults({});
  ASSERT_EQ(link->SetPortOpen(true), 0) << "a new contact opens the device afresh";
  EXPECT_FALSE(link->CuLost());
  EXPECT_EQ(link->EnterRemoteControl(), ResultOk);
  EXPECT_EQ(link->LeaveRemoteControl(), ResultOk);
}

// A second contact while the first still holds the CU (a failed test, Start again) must not
// snapshot what the first one changed.
TEST_F(SercommSim, ARepeatedContactKeepsTheFirstSnapshot) {
  ServeUnderRemoteControl();
  const std::uint8_t low = link->Snapshot().RangeLowerBound;
  ASSERT_EQ(link->SetRangeParameter(low, low + 1), ResultOk);
  ASSERT_EQ(link->EnterRemoteControl(), ResultOk);
  ASSERT_EQ(link->LeaveRemoteControl(), ResultOk);
  EXPECT_EQ(server->Cu().ChangedGroups(), std::vector<std::uint8_t>{});
}

// Records in memory, as two programs would find them on disk.
struct MemoryKeeper final : CuSettingsKeeper {
  std::optional<CuSettingsRecord> Load(std::uint32_t serial) override {
    return Kept && Kept->CuSerialNumber == serial ? Kept : std::nullopt;
  }
  std::string Save(const CuSettingsRecord& record) override {
    Kept = record;
    return {};
  }
  void Forget(std::uint32_t) override { Kept.reset(); }
  std::optional<CuSettingsRecord> Kept;
};

// A run that changed the range and ended without a release (killed, cable pulled): its record is
// on disk from the snapshot on, and the next contact, by another program, writes back a group
// that still holds what the run wrote, leaves one that someone else changed since, and names
// both; the record goes with the release that restored everything.
TEST_F(SercommSim, AnInterruptedRunIsUndoneAtTheNextContact) {
  const struct {
    const char* Since;
    bool ChangedByOthers;
  } cases[] = {{"left as the run left it", false}, {"changed by someone else", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Since);
    MemoryKeeper keeper;
    Serve(Config());
    link->SetPortOpen(false);
    link->SetSettingsKeeper(&keeper);
    ASSERT_EQ(link->SetPortOpen(true), 0);
    ASSERT_EQ(link->EnterRemoteControl(), ResultOk);
    ASSERT_TRUE(keeper.Kept) << "kept from the moment it is read";
    EXPECT_EQ(keeper.Kept->Changed, 0u);
    const std::uint8_t low = link->Snapshot().RangeLowerBound;
    ASSERT_EQ(link->SetRangeParameter(low, low + 1), ResultOk);
    EXPECT_EQ(keeper.Kept->Changed, 1u << 7) << "the range group, before its frame left";
    EXPECT_EQ(server->Cu().ChangedGroups(), std::vector<std::uint8_t>{0x2B});
    link.reset();  // gone without a release

    if (c.ChangedByOthers) keeper.Kept->Written.Groups[7][1] ^= 0x10;  // not what the CU holds
    sercomm next;
    next.SetSettingsKeeper(&keeper);
    next.PortDevice = server->DevicePath();
    next.ReplyTimeout = 500;
    next.Start();
    ASSERT_EQ(next.SetPortOpen(true), 0);
    server->Cu().ClearLog();
    ASSERT_EQ(next.EnterRemoteControl(), ResultOk);
    const EarlierRunSettings& earlier = next.EarlierRun();
    EXPECT_NE(earlier.TakenAt, 0);
    EXPECT_EQ(earlier.WrittenBack, c.ChangedByOthers ? Bytes{} : Bytes{0x2B});
    EXPECT_EQ(earlier.ChangedByOthers, c.ChangedByOthers ? Bytes{0x2B} : Bytes{});
    EXPECT_EQ(Requests().size(), EnterSequence(213).size() + (c.ChangedByOthers ? 0 : 1));
    EXPECT_EQ(server->Cu().GroupsRestored(), !c.ChangedByOthers);
    EXPECT_TRUE(next.ChangedGroups().empty());
    ASSERT_EQ(next.LeaveRemoteControl(), ResultOk);
    EXPECT_FALSE(keeper.Kept) << "forgotten once everything is back";
    EXPECT_EQ(server->Cu().GroupsRestored(), !c.ChangedByOthers)
        << "the new snapshot is the CU as found: someone else's setting stays";
    next.SetPortOpen(false);
  }
}

TEST_F(SercommSim, ALostOrDamagedReplyIsAskedAgain) {
  ServeUnderRemoteControl();
  link->LinkRetries = 2;
  link->ReplyTimeout = 1000;
  const struct {
    const char* Fault;
    std::uint32_t Drop, Corrupt;
  } cases[] = {{"lost", 1, 0}, {"damaged", 0, 1}, {"lost twice", 2, 0}, {"damaged twice", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    sim::FaultSettings faults;
    faults.DropNext = c.Drop;
    faults.CorruptNext = c.Corrupt;
    server->Cu().SetFaults(faults);
    server->Cu().ClearLog();
    const std::uint32_t resends = link->ResendCount();
    const Tick start = Clock::System().Now();
    std::array<std::uint8_t, 4> mute{};
    EXPECT_EQ(link->ReadMuteLevels(mute), ResultOk);
    EXPECT_EQ(mute[3], 140);
    EXPECT_EQ(Requests().size(), c.Drop + c.Corrupt + 1u);
    EXPECT_EQ(link->ResendCount() - resends, c.Drop + c.Corrupt);
    if (c.Corrupt) {
      EXPECT_LT(TicksSince(start, Clock::System().Now()), 1000u) << "sent at once";
    }
  }

  // Three losses exhaust the attempts (and lose the CU).
  sim::FaultSettings faults;
  faults.DropNext = 3;
  server->Cu().SetFaults(faults);
  link->ReplyTimeout = 100;
  std::array<std::uint8_t, 4> levels{};
  EXPECT_EQ(link->ReadReceiverLevels(levels), ResultFailed);
}

// A key press is not sent twice by the link: a second press would make a second report.
TEST_F(SercommSim, AKeyPressIsNotRepeated) {
  ServeUnderRemoteControl();
  link->LinkRetries = 3;
  link->ReplyTimeout = 200;
  sim::FaultSettings faults;
  faults.DropNext = 1;
  server->Cu().SetFaults(faults);
  EXPECT_EQ(link->SendKeyPress(0xA1B2, 0), ResultFailed);
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x49, 0}}));
  EXPECT_FALSE(link->CuLost());
}

TEST_F(SercommSim, AFailedEnterStopsAtTheMissingReply) {
  sim::CuConfig config = Config();
  config.Faults.Silent = true;
  Serve(config);
  link->ReplyTimeout = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link->EnterRemoteControl(), ResultFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
      << "one reply time-out, not one per frame";
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x28, 1, 0}}));
  EXPECT_FALSE(link->RemoteControlActive());
}

TEST_F(SercommSim, BadArgumentsAreRefusedWithNothingSent) {
  ServeUnderRemoteControl();
  const std::uint8_t low = link->Snapshot().RangeLowerBound;
  const std::uint8_t high = link->Snapshot().RangeUpperBound;
  ASSERT_LT(low + 1, high);
  EXPECT_EQ(link->SetRangeParameter(high, low), ResultBadArgument);
  EXPECT_EQ(link->SetRangeParameter(low - 1, low), ResultBadArgument);
  EXPECT_EQ(link->SetRangeParameter(low, high + 1), ResultBadArgument);
  EXPECT_EQ(link->SendKeyPress(0, 2), ResultBadArgument);
  EXPECT_EQ(link->SelectUnitChannel(0xA1B2, 0), ResultBadArgument);
  EXPECT_EQ(link->SelectUnitChannel(0xA1B2, 5), ResultBadArgument);
  EXPECT_EQ(link->SetUnitMode(0, 4), ResultBadArgument);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(link->SetRangeParameter(low, low), ResultOk);
  EXPECT_EQ(link->SetRangeParameter(high, high), ResultOk);
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0x0B, low, low, 1}, {0x0B, high, high, 1}}));
}

TEST_F(SercommSim, ARequestFromAnotherThreadIsBusy) {
  ServeUnderRemoteControl();
  auto faults = server->Cu().Faults();
  faults.ReplyDelay = 300;
  server->Cu().SetFaults(faults);
  std::array<std::uint8_t, 4> levels{};
  std::thread slow([&] { EXPECT_EQ(link->ReadReceiverLevels(levels), ResultOk); });
  while (Requests().empty()) Clock::System().Sleep(2);
  EXPECT_EQ(link->AcknowledgeUnit(0), ResultBusy);
  slow.join();
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(SercommSim, UnitRequestsCarryTheUnitAndItsReport) {
  ServeUnderRemoteControl();
  std::uint32_t unit = 99;
  std::uint8_t battery = 0, audio = 0, data = 0;
  EXPECT_EQ(link->ReadUnitReport(unit, battery, audio, data), ResultOk);
  EXPECT_EQ(unit, 0u) << "no report waiting";

  ASSERT_EQ(link->SendKeyPress(0xA1B2, 0), ResultOk);
  Clock::System().Sleep(60);
  ASSERT_EQ(link->ReadUnitReport(unit, battery, audio, data), ResultOk);
  EXPECT_EQ(unit, 0xA1B2u);
  EXPECT_EQ(battery, 200);
  EXPECT_EQ(audio, 102);
  EXPECT_EQ(data, 112);

  ASSERT_EQ(link->SelectUnitChannel(0xA1B2, 3), ResultOk);
  std::array<std::uint8_t, 4> levels{};
  ASSERT_EQ(link->ReadReceiverLevels(levels), ResultOk);
  EXPECT_EQ(levels[2], 92) << "the CU hears the unit on audio 3";
  ASSERT_EQ(link->SetUnitMode(0, 0), ResultOk);
  ASSERT_EQ(link->AcknowledgeUnit(0xA1B2), ResultOk);
  EXPECT_EQ(
      Requests(),
      (std::vector<Bytes>{{0x29}, {0x49, 0}, {0x29}, {0x08, 3, 1}, {0x27}, {0x01, 0, 1}, {0x09}}));
  for (const auto& e : server->Cu().Log()) {
    if (e.Kind == sim::Traffic::Request && e.Payload[0] != 0x29 && e.Payload[0] != 0x27) {
      EXPECT_EQ(e.Address, e.Payload == Bytes({0x01, 0, 1}) ? 0u : 0xA1B2u)
          << "unit requests go to the unit, the mode reset to all";
    }
  }
}

TEST_F(SercommSim, MuteLevelsAndTheWordPair) {
  ServeUnderRemoteControl();
  ASSERT_EQ(link->SetMuteLevel(2, 77), ResultOk);
  std::array<std::uint8_t, 4> mute{};
  ASSERT_EQ(link->ReadMuteLevels(mute), ResultOk);
  EXPECT_EQ(mute, (std::array<std::uint8_t, 4>{140, 140, 77, 140}));
  std::uint32_t first = 0, second = 0;
  ASSERT_EQ(link->ReadWordPair(first, second), ResultOk);
  EXPECT_GT(second, 0u);
}

TEST_F(SercommSim, AMissingReplyFailsAfterTheTimeout) {
  ServeUnderRemoteControl();
  auto faults = server->Cu().Faults();
  faults.DropNext = 1;
  server->Cu().SetFaults(faults);
  link->ReplyTimeout = 250;
  std::array<std::uint8_t, 4> levels{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link->ReadReceiverLevels(levels), ResultFailed);
  // Ticks are whole milliseconds, so 250 ticks may be a fraction of a millisecond less in real
  // time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(249));
  EXPECT_EQ(link->ReadReceiverLevels(levels), ResultOk) << "the next request is unaffected";
}

TEST_F(SercommSim, ALateReplyDoesNotAnswerTheNextRequest) {
  ServeUnderRemoteControl();
  auto faults = server->Cu().Faults();
  faults.ReplyDelay = 400;
  server->Cu().SetFaults(faults);
  link->ReplyTimeout = 150;
  std::array<std::uint8_t, 4> mute{};
  EXPECT_EQ(link->ReadMuteLevels(mute), ResultFailed);
  Clock::System().Sleep(400);  // the late reply has arrived and waits in the queue
  link->ReplyTimeout = 150;
  // The same command again: the stale reply would be right, but it must have been cleared.
  EXPECT_EQ(link->ReadMuteLevels(mute), ResultFailed);
}

TEST_F(SercommSim, ASecondProgramFindsThePortInUse) {
  ServeUnderRemoteControl();
  sercomm other;
  other.PortDevice = server->DevicePath();
  other.Start();
  EXPECT_EQ(other.SetPortOpen(true), 2);
  EXPECT_FALSE(other.PortRunning());
  ASSERT_EQ(link->LeaveRemoteControl(), ResultOk);
  ASSERT_EQ(link->SetPortOpen(false), 0);
  EXPECT_EQ(other.SetPortOpen(true), 0) << "free again after the close";
  EXPECT_EQ(other.EnterRemoteControl(), ResultOk);
  EXPECT_EQ(other.LeaveRemoteControl(), ResultOk);
  other.SetPortOpen(false);
}

// The device dies under an established contact: the hang-up makes the CU lost at the next look,
// not after the time-outs; the worker closes the port, every later request fails at once, and
// closing and terminating work. Once the device is back, the port opens again.
TEST(SercommDyingDevice, EveryRequestEndsInTime) {
  const struct {
    const char* Death;
    bool Eio, HangUp, Vanish;
  } cases[] = {{"writes fail with EIO", true, false, false},
               {"the line hangs up", false, true, false},
               {"the CU side of the pseudo-terminal closes", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Death);
    sim::SimServer server(test::SteadySite({test::SteadyUnit(0x00A1B2)}), Clock::System());
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const auto faults = std::make_shared<test::PortFaults>();
    sercomm link(Clock::System(), test::FaultOpener(faults));
    link.PortDevice = server.DevicePath();
    link.ReplyTimeout = 200;
    link.LinkRetries = 2;
    link.Start();
    ASSERT_EQ(link.SetPortOpen(true), 0) << link.OpenErrorText();
    ASSERT_EQ(link.EnterRemoteControl(), ResultOk);

    if (c.Vanish) {
      sim::FaultSettings gone;
      gone.VanishAfter = 1;
      server.Cu().SetFaults(gone);
      while (!server.Cu().Vanished()) Clock::System().Sleep(5);
    }
    faults->WriteEio = c.Eio;
    faults->HangUp = c.HangUp;
    // Run on another thread, so that a hang fails the test instead of stopping it.
    auto measured = std::async(std::launch::async, [&] {
      std::vector<Tick> took;
      std::array<std::uint8_t, 4> levels{};
      for (int i = 0; i < 4; ++i) {
        const Tick start = Clock::System().Now();
        EXPECT_EQ(link.ReadReceiverLevels(levels), ResultFailed);
        took.push_back(TicksSince(start, Clock::System().Now()));
      }
      EXPECT_EQ(link.LeaveRemoteControl(), ResultFailed);
      return took;
    });
    const bool ended = measured.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) link.Terminate();
    ASSERT_TRUE(ended) << "a request hangs on the dead device";
    const std::vector<Tick> took = measured.get();
    EXPECT_TRUE(link.CuLost());
    EXPECT_FALSE(link.PortRunning());
    for (const Tick t : took) EXPECT_LT(t, 100u) << "lost at the next look";
    EXPECT_EQ(link.UnrestoredGroups().size(), 10u) << "no group was written back";
    EXPECT_EQ(link.SetPortOpen(false), 0);

    faults->Removed = true;
    EXPECT_EQ(link.SetPortOpen(true), 2);
    EXPECT_EQ(link.OpenErrorText(), server.DevicePath() + ": No such device or address");
    if (c.Vanish) continue;  // that device is gone for good
    faults->Removed = faults->WriteEio = faults->HangUp = false;
    ASSERT_EQ(link.SetPortOpen(true), 0) << "the device is back";
    EXPECT_EQ(link.EnterRemoteControl(), ResultOk) << "no frame of the lost contact in it";
    EXPECT_EQ(link.LeaveRemoteControl(), ResultOk);
    link.SetPortOpen(false);
  }
}

TEST_F(SercommSim, TheWholeExchangeWorksAcrossTheTickWrap) {
  sim::CuConfig config = Config();
  config.Units[0].ReportDelay = 80;
  Serve(config, nearWrap);
  ASSERT_EQ(link->EnterRemoteControl(), ResultOk);
  while (nearWrap.Now() > 0x80000000u && nearWrap.Now() < 0xFFFFFFFF - 30) Clock::System().Sleep(1);
  // The report is queued before the wrap and falls due after it.
  ASSERT_EQ(link->SendKeyPress(0xA1B2, 0), ResultOk);
  std::uint32_t unit = 0;
  std::uint8_t battery = 0, audio = 0, data = 0;
  const Tick pressed = nearWrap.Now();
  while (unit == 0 && TicksSince(pressed, nearWrap.Now()) < 1000)
    ASSERT_EQ(link->ReadUnitReport(unit, battery, audio, data), ResultOk);
  EXPECT_EQ(unit, 0xA1B2u);
  EXPECT_EQ(link->LeaveRemoteControl(), ResultOk);
  EXPECT_LT(nearWrap.Now(), 0x80000000u) << "the clock should have wrapped during the test";
}

}  // namespace
}  // namespace vl
