// The measurement engine against the simulated CU, with the clock running ten times faster than
// real time and starting just below the 32-bit wrap.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MeasurementEngine.h"
#include "SimServer.h"
#include "SteadySite.h"

namespace vl {
namespace {

// The unit the measurements target; Other is the second unit, used as the impostor and in the
// registration order.
constexpr std::uint32_t Unit = 0x00A1B2;
constexpr std::uint32_t Other = 0x000777;

// Two steady units with the same setting; Other is given its own CU levels 50, 51, 52, 53.
sim::CuConfig Site() {
  sim::UnitConfig other = test::SteadyUnit(Other, 60);
  other.CuLevels = {50, 51, 52, 53};
  return test::SteadySite({test::SteadyUnit(Unit, 60), other});
}

// Plays the user interface thread: records every hand-over and lets a test react to them.
class EngineTest : public ::testing::Test, public EngineClient {
 protected:
  void SetUp() override { Serve(Site()); }

  // Order matters: the link opens the simulator's device and enters remote control before the log
  // is cleared, so Requests later counts only the engine's traffic. The 100-tick timer then feeds
  // AddTick, and ten of those make one second for TestTimeTick.
  void Serve(const sim::CuConfig& config) {
    server = std::make_unique<sim::SimServer>(config, clock);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    link.PortDevice = server->DevicePath();
    link.Start();
    ASSERT_EQ(link.SetPortOpen(true), 0);
    ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
    server->Cu().ClearLog();
    engine = std::make_unique<MeasEngine>(link, loop, *this, contact, clock);
    loop.SetTimer(100, [this] { engine->AddTick(); });
    engine->Start();
  }

  // The loop is served until the engine finishes because a pending hand-over runs on this loop;
  // joining without serving it could wait forever.
  void TearDown() override {
    if (engine) {
      engine->Terminate();
      loop.ServeUntil([this] { return engine->Finished(); });
      engine->Join();
    }
    link.LeaveRemoteControl();
    link.SetPortOpen(false);
  }

  // Each hand-over is logged as its kind plus the channel or result code, e.g. "cu0" or "unit6",
  // so a test can compare the whole sequence.
  void TestTimeTick() override { ++seconds; }
  void AddRegisteredUnit() override { registered.push_back(engine->RegisteredUnitAddress()); }
  void HandleCuLevelResult() override {
    events.push_back("cu" + std::to_string(engine->CuLevel().ResultCode));
    cuResults.push_back(engine->CuLevel());
  }
  void ShowMeasuredChannel() override {
    events.push_back("channel" + std::to_string(engine->CurrentChannel()));
    // Lets a test change the simulated site at a chosen channel while the measurement is under
    // way.
    if (onChannel) onChannel(engine->CurrentChannel());
  }
  void HandleUnitResult() override {
    events.push_back("unit" + std::to_string(engine->UnitResult().ResultCode));
    unitResult = engine->UnitResult();
    unitDone = true;
  }

  // Clears unitDone first so that a result from an earlier measurement does not end the wait at
  // once.
  void MeasureUnit(std::uint32_t address) {
    unitDone = false;
    ASSERT_TRUE(engine->StartUnitMeasurement(address));
    loop.ServeUntil([this] { return unitDone; });
  }
  // Requests sent to the simulated CU whose first payload byte is the given command.
  std::vector<sim::LogEntry> Requests(std::uint8_t command) const {
    std::vector<sim::LogEntry> out;
    for (const auto& e : server->Cu().Log())
      if (e.Kind == sim::Traffic::Request && e.Payload[0] == command) out.push_back(e);
    return out;
  }

  // Starts 3000 ticks before the 32-bit counter wraps, which at ten times speed is 300 ms of real
  // time, so the wrap falls early in a test and every span must go through TicksSince.
  const Clock clock{0xFFFFFFFF - 3000, 10};
  std::unique_ptr<sim::SimServer> server;
  // Declared after the clock they hold; the engine, declared last, is destroyed first, before the
  // loop and link it uses.
  sercomm link{clock};
  EventLoop loop{clock};
  std::atomic<bool> contact{true};
  std::unique_ptr<MeasEngine> engine;

  int seconds = 0;
  std::vector<std::uint32_t> registered;
  std::vector<std::string> events;
  std::vector<CuLevelResult> cuResults;
  UnitMeasurementResult unitResult;
  bool unitDone = false;
  std::function<void(std::uint32_t)> onChannel;
};

// A single reading on channel 3 gives 26 as maximum, minimum and mean, from exactly one 0x27 read.
TEST_F(EngineTest, OneSampleIsItsOwnMaximumMinimumAndMean) {
  ASSERT_TRUE(engine->StartCuLevelSampling(3, 1));
  loop.ServeUntil([this] { return !cuResults.empty(); });
  const CuLevelResult& r = cuResults[0];
  EXPECT_EQ(r.ResultCode, ResultOk);
  EXPECT_EQ(r.Channel, 3);
  EXPECT_EQ(r.Samples, 1u);
  EXPECT_EQ(r.Level.Max, 26u);
  EXPECT_EQ(r.Level.Min, 26u);
  EXPECT_EQ(r.Level.Mean, 26u);
  EXPECT_EQ(Requests(0x27).size(), 1u);
}

// Both out-of-range calls are refused, as is a second start while channel 1 is being sampled; the
// four reads must lie at least SampleGap apart.
TEST_F(EngineTest, SamplingIsRefusedWhileRunningOrOutOfRange) {
  EXPECT_FALSE(engine->StartCuLevelSampling(4, 4));
  EXPECT_FALSE(engine->StartCuLevelSampling(0, 0));
  ASSERT_TRUE(engine->StartCuLevelSampling(1, 4));
  EXPECT_FALSE(engine->StartCuLevelSampling(2, 4));
  loop.ServeUntil([this] { return !cuResults.empty(); });
  EXPECT_EQ(cuResults.size(), 1u);
  EXPECT_EQ(cuResults[0].Channel, 1);
  EXPECT_EQ(cuResults[0].Level.Mean, 21u);
  const auto reads = Requests(0x27);
  ASSERT_EQ(reads.size(), 4u);
  for (std::size_t i = 1; i < reads.size(); ++i) {
    EXPECT_GE(TicksSince(reads[i - 1].At, reads[i].At), MeasEngine::SampleGap);
  }
  EXPECT_TRUE(engine->StartCuLevelSampling(2, 4)) << "free again after the hand-over";
}

TEST_F(EngineTest, TheMeanOfTheReadingsIsTruncated) {
  // The sampled channel's readings are 10, 12, 11, 13: the sum is 46 and the mean 11.5, truncated
  // to 11.
  server->Cu().QueueReadings({{0, 10, 0, 0}, {0, 12, 0, 0}, {0, 11, 0, 0}, {0, 13, 0, 0}});
  ASSERT_TRUE(engine->StartCuLevelSampling(1, 4));
  loop.ServeUntil([this] { return !cuResults.empty(); });
  EXPECT_EQ(cuResults[0].Level.Max, 13u);
  EXPECT_EQ(cuResults[0].Level.Min, 10u);
  EXPECT_EQ(cuResults[0].Level.Mean, 11u) << "46 / 4";
}

// Events alternate a channel select and a CU result for channels 0 to 3, then end with the unit
// result.
TEST_F(EngineTest, AUnitMeasurementRunsFourCyclesWithItsWaits) {
  MeasureUnit(Unit);
  EXPECT_EQ(unitResult.ResultCode, ResultOk);
  EXPECT_EQ(unitResult.UnitAddress, Unit);
  for (std::size_t ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(unitResult.ChannelLevels[ch].Max, 90 + ch);
    EXPECT_EQ(unitResult.ChannelLevels[ch].Min, 90 + ch);
    EXPECT_EQ(unitResult.ChannelLevels[ch].Mean, 90 + ch);
  }
  EXPECT_EQ(unitResult.Battery.Mean, 200u);
  EXPECT_EQ(unitResult.AudioLevel.Mean, 102u);
  EXPECT_EQ(unitResult.DataLevel.Max, 112u);
  EXPECT_EQ(events, (std::vector<std::string>{"channel0", "cu0", "channel1", "cu0", "channel2",
                                              "cu0", "channel3", "cu0", "unit0"}));

  // On the wire: per cycle a key press, the report, the channel, 10 readings, the mode reset.
  std::vector<std::uint8_t> order;
  Tick selected = 0;
  Tick lastRead = 0;
  // A 0x02 reply right after a 0x08 request marks when the channel was selected. The first 0x27
  // read after it must wait SettleTime; each later read must wait SampleGap after the previous
  // read.
  for (const auto& e : server->Cu().Log()) {
    if (e.Kind != sim::Traffic::Request) {
      if (e.Kind == sim::Traffic::Reply && e.Payload[0] == 0x02 && !order.empty() &&
          order.back() == 0x08)
        selected = e.At;
      continue;
    }
    const std::uint8_t c = e.Payload[0];
    if (c == 0x27) {
      if (order.back() == 0x08) {
        EXPECT_GE(TicksSince(selected, e.At), MeasEngine::SettleTime) << "settle";
      } else {
        EXPECT_GE(TicksSince(lastRead, e.At), MeasEngine::SampleGap) << "gap";
      }
      lastRead = e.At;
    }
    // Polls (0x29) are dropped and each run of 0x27 reads is folded into one, so every cycle
    // reduces to the four commands below.
    if (c != 0x29 && (order.empty() || c != 0x27 || order.back() != 0x27)) order.push_back(c);
  }
  const std::vector<std::uint8_t> cycle = {0x49, 0x08, 0x27, 0x01};
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), cycle.begin(), cycle.end());
  EXPECT_EQ(order, expected);
  // Ten readings per cycle over four cycles.
  EXPECT_EQ(Requests(0x27).size(), 40u);
}

// With the unit never answering, the measurement stops after one report wait at channel 0 instead
// of waiting once per channel.
TEST_F(EngineTest, AUnitThatNeverReportsEndsWithNoAnswer) {
  sim::UnitConfig silent;
  silent.Address = Unit;
  silent.AnswerProbability = 0;
  server->Cu().SetUnit(silent);
  unitResult.ChannelLevels[2].Mean = 77;
  const Tick start = clock.Now();
  MeasureUnit(Unit);
  const Tick took = TicksSince(start, clock.Now());
  EXPECT_EQ(unitResult.ResultCode, ResultNoAnswer);
  EXPECT_GE(took, MeasEngine::ReportTimeout);
  EXPECT_LT(took, 2 * MeasEngine::ReportTimeout) << "one report wait, not four";
  EXPECT_EQ(events, (std::vector<std::string>{"channel0", "unit6"}));
}

TEST_F(EngineTest, AnotherUnitsReportEndsTheMeasurementWithTheFirstCycleKept) {
  // When channel 1 is shown, Unit is replaced by a copy that reports as Other, so the second
  // cycle's report comes from the wrong unit.
  onChannel = [this](std::uint32_t channel) {
    if (channel != 1) return;
    sim::UnitConfig impostor = Site().Units[0];
    impostor.AnswersAs = Other;
    server->Cu().SetUnit(impostor);
  };
  MeasureUnit(Unit);
  EXPECT_EQ(unitResult.ResultCode, ResultWrongUnit);
  EXPECT_EQ(unitResult.ChannelLevels[0].Mean, 90u);
  EXPECT_EQ(unitResult.ChannelLevels[1].Mean, 0u) << "the second cycle never sampled";
  EXPECT_EQ(events, (std::vector<std::string>{"channel0", "cu0", "channel1", "unit7"}));
}

// A key press whose reply is lost may still have arrived: the unit's report is looked for, and
// the key pressed again only when none came, so that a unit never reports twice for one press.
TEST_F(EngineTest, AKeyPressWithoutAReplyIsPressedAgainOnlyWhenNoReportCame) {
  // When a report comes, the lost reply costs no second press: one press per cycle, 4 in all.
  // Without a report the key is pressed once more, 2 in all, and the result is no answer.
  const struct {
    bool Reports;
    std::size_t Presses;
    RequestResult Result;
  } cases[] = {{true, 4, ResultOk}, {false, 2, ResultNoAnswer}};
  link.LinkRetries = 2;
  link.ReplyTimeout = 3000;  // 300 ms of real time: a loaded machine still answers in it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reports);
    sim::UnitConfig unit = Site().Units[0];
    if (!c.Reports) unit.AnswerProbability = 0;
    server->Cu().SetUnit(unit);
    sim::FaultSettings faults;
    faults.DropNext = 1;  // the reply to the first key press
    server->Cu().SetFaults(faults);
    // Cleared for each case so that Requests counts only this case's key presses.
    server->Cu().ClearLog();
    MeasureUnit(Unit);
    EXPECT_EQ(unitResult.ResultCode, c.Result);
    EXPECT_EQ(Requests(0x49).size(), c.Presses);
  }
}

TEST_F(EngineTest, AFailedReadingEndsTheSamplerThenTheUnit) {
  std::atomic<bool> armed{false};
  std::atomic<bool> measured{false};
  // Waits in simulated time for the first channel select, then drops the next reply so the first
  // reading after it fails.
  std::thread saboteur([&] {
    while (Requests(0x08).empty()) {
      if (measured) return;  // ended before any channel select: the checks below say how
      clock.Sleep(5);
    }
    auto faults = server->Cu().Faults();
    faults.DropNext = 1;  // the first reading after the channel select is lost
    server->Cu().SetFaults(faults);
    armed = true;
  });
  link.ReplyTimeout = 3000;
  MeasureUnit(Unit);
  // Lets the saboteur leave if the measurement ended before any channel select was sent.
  measured = true;
  saboteur.join();
  ASSERT_TRUE(armed) << "the unit ended with " << unitResult.ResultCode;
  // The failed reading ends the CU sampling and then the unit, both with ResultFailed.
  EXPECT_EQ(events, (std::vector<std::string>{"channel0", "cu1", "unit1"}));
  EXPECT_EQ(unitResult.ResultCode, ResultFailed);
}

TEST_F(EngineTest, TheSecondTickComesEveryTenTicks) {
  const Tick start = clock.Now();
  // Three seconds of ten 100-tick timer steps each come to about 3000 ticks; at least 2500 must
  // have passed.
  loop.ServeUntil([this] { return seconds == 3; });
  EXPECT_GE(TicksSince(start, clock.Now()), 2500u);
}

TEST_F(EngineTest, RegistrationsArePolledOnlyWithContactAndAutoAdd) {
  // With contact off, no 0x29 poll goes out even though auto-add runs. Turning contact on lets
  // both units register, each acknowledged with 0x09 in the order it was reported.
  engine->AutoAddRunning = true;
  contact = false;
  ASSERT_EQ(link.SendKeyPress(0, 0), ResultOk);  // every unit registers
  loop.ServeUntil([this] { return seconds == 2; });
  EXPECT_TRUE(Requests(0x29).empty()) << "no contact, no poll";

  contact = true;
  loop.ServeUntil([this] { return registered.size() == 2; });
  EXPECT_EQ(registered, (std::vector<std::uint32_t>{Unit, Other}));
  const auto acks = Requests(0x09);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].Address, Unit);
  EXPECT_EQ(acks[1].Address, Other);

  // The engine honours the stop request by clearing AutoAddRunning, after which two more seconds
  // bring no poll.
  engine->AutoAddStopRequest = true;
  loop.ServeUntil([this] { return !engine->AutoAddRunning.load(); });
  const std::size_t polls = Requests(0x29).size();
  const int now = seconds;
  loop.ServeUntil([&] { return seconds == now + 2; });
  EXPECT_EQ(Requests(0x29).size(), polls) << "stopped polling";
}

TEST_F(EngineTest, AFailedPollHandsNothingOver) {
  // The last frame received names a unit, so a failed poll's outputs would name it too.
  ASSERT_EQ(link.SendKeyPress(Unit, 0), ResultOk);
  // Gives the unit time to report before its report is read.
  clock.Sleep(200);
  std::uint32_t reporter = 0;
  std::uint8_t battery = 0, audio = 0, data = 0;
  ASSERT_EQ(link.ReadUnitReport(reporter, battery, audio, data), ResultOk);
  ASSERT_EQ(reporter, Unit);
  auto faults = server->Cu().Faults();
  faults.CorruptRate = 1;  // every reply is lost to its checksum
  server->Cu().SetFaults(faults);
  link.ReplyTimeout = 100;
  engine->AutoAddRunning = true;
  // Four polls all fail on their checksum; none may register a unit or send an acknowledgement.
  loop.ServeUntil([this] { return Requests(0x29).size() >= 4; });
  EXPECT_TRUE(registered.empty());
  EXPECT_TRUE(Requests(0x09).empty());
}

// Termination while the engine waits in a hand-over that nobody serves yet must not deadlock.
TEST(EngineShutdown, StopsWhileAHandOverIsPending) {
  // Counts seconds only, so each round shows whether the pending tick was served.
  struct Idle : EngineClient {
    void TestTimeTick() override { ++seconds; }
    int seconds = 0;
    void AddRegisteredUnit() override {}
    void HandleCuLevelResult() override {}
    void ShowMeasuredChannel() override {}
    void HandleUnitResult() override {}
  } client;
  // Tells the test when the engine has begun waiting for a hand-over.
  struct Watched : HandOver {
    explicit Watched(EventLoop& l) : loop(l) {}
    // Sets waiting before blocking, so the test knows the engine thread is inside the hand-over
    // when it terminates.
    void RunAndWait(const std::function<void()>& operation) override {
      waiting.store(true, std::memory_order_release);
      loop.RunAndWait(operation);
    }
    void Wake() override { loop.Wake(); }
    EventLoop& loop;
    std::atomic<bool> waiting{false};
  };
  const Clock clock(0, 50);
  sercomm link(clock);
  link.Start();
  std::atomic<bool> contact{false};
  // Forty rounds, each with a fresh loop and engine, repeat the timing between termination and the
  // pending hand-over many times.
  for (int i = 0; i < 40; ++i) {
    EventLoop loop(clock);
    Watched handOver(loop);
    MeasEngine engine(link, handOver, client, contact, clock);
    engine.Start();
    for (int t = 0; t < 10; ++t) engine.AddTick();  // the tenth hands over a second
    while (!handOver.waiting.load(std::memory_order_acquire)) clock.Sleep(1);
    engine.Terminate();
    loop.ServeUntil([&] { return engine.Finished(); });
    engine.Join();
    // seconds accumulates across rounds, one per round served.
    ASSERT_EQ(client.seconds, i + 1) << "the pending hand-over was served";
  }
}

}  // namespace
}  // namespace vl
