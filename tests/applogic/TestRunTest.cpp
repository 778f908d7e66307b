// The signal level test against the simulated CU, with the clock running 25 times faster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "LevelFormat.h"
#include "SimServer.h"
#include "SteadySite.h"
#include "TempFolder.h"
#include "TestHistory.h"
#include "TestRun.h"
#include "TestTime.h"

namespace vl {
namespace {

struct FakeTable : TestRunTable {
  std::vector<Listed> rows;
  std::map<std::int32_t, TableResults> written;
  std::map<std::int32_t, bool> printThis;
  int walks = 0;
  std::string refusal;  // a table that refuses the results
  std::string noRoom;   // a table that cannot take them from the start

  std::vector<Listed> Rows() override { return rows; }
  std::string CheckRoomForResults() override { return noRoom; }
  std::string WriteResults(
      const std::function<bool(std::int32_t, TableResults&)>& results) override {
    ++walks;
    if (!refusal.empty()) return refusal;
    for (const Listed& r : rows) {
      TableResults t;
      printThis[r.SeatNumber] = results(r.SeatNumber, t);
      if (printThis[r.SeatNumber]) written[r.SeatNumber] = t;
    }
    return {};
  }
};

struct FakeView : TestRunView {
  int ShowMessage(const std::string& text, int, int, int) override {
    messages.push_back(text);
    if (onMessage) onMessage(text);
    return answer;
  }
  void ShowVersions(const std::string& cu, const std::string&, const std::optional<std::string>&,
                    const std::optional<std::string>&) override {
    cuVersion = cu;
  }
  void ShowNoiseLevel(int channel, const std::string& text) override {
    noise[static_cast<std::size_t>(channel)] = text;
  }
  void ShowMuteLevel(int channel, const std::string& text, const std::string& edit) override {
    mute[static_cast<std::size_t>(channel)] = text;
    muteEdit[static_cast<std::size_t>(channel)] = edit;
  }
  void RestoreMuteEdit(int channel) override { restored.push_back(channel); }
  void ShowStatus(int panel, const std::string& text) override {
    status[static_cast<std::size_t>(panel)] = text;
  }
  void RowsChanged() override {}
  void CuLevelsChanged() override {}
  void ControlsChanged() override {}
  void HideDetails() override {}
  void SetDuDetailsRow(int) override {}

  std::vector<std::string> messages;
  std::function<void(const std::string&)> onMessage;
  int answer = IdYes;
  std::string cuVersion;
  std::array<std::string, 4> noise, mute, muteEdit;
  std::array<std::string, 5> status;
  std::vector<int> restored;
};

constexpr std::int32_t Silent = 3003;

class TestRunTest : public ::testing::Test, public EngineClient {
 protected:
  void Serve(sim::CuConfig config) {
    server = std::make_unique<sim::SimServer>(config, clock);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    parameters.Port.ComPortDevice = server->DevicePath();
    link.Start();
    engine.Start();
    loop.SetTimer(100, [this] { engine.AddTick(); });
    run.SetTable(&table);
  }
  void SetUp() override {
    sim::UnitConfig silent = test::SteadyUnit(Silent);
    silent.AnswerProbability = 0;
    Serve(test::SteadySite({test::SteadyUnit(1001, 20), test::SteadyUnit(1002, 20), silent}));
    table.rows = {
        {1, 1001, "Yes"}, {2, 1002, "Yes"}, {3, Silent, "Yes"}, {4, 0, "Yes"}, {5, 1005, "No"}};
  }
  void TearDown() override {
    engine.Terminate();
    loop.ServeUntil([this] { return engine.Finished(); });
    engine.Join();
    if (link.PortRunning()) TakeCuOffline(link, contact.CuContactEstablished);
  }
  // Another CU on a new device, for the next contact.
  void ServeAgain(const sim::CuConfig& config) {
    link.SetPortOpen(false);
    server = std::make_unique<sim::SimServer>(config, clock);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    parameters.Port.ComPortDevice = server->DevicePath();
  }
  // Start, then serve hand-overs until the test has finished (or `until`).
  void RunTest(const std::function<bool()>& until = {}) {
    run.BuildTestList();
    run.StartSignalLevelTestButtonClick();
    loop.ServeUntil([&] {
      return (until && until()) ||
             (run.RunState() != TestRunning && run.RunState() != FinishingTest);
    });
  }

  void TestTimeTick() override { run.TestTimeTick(); }
  void AddRegisteredUnit() override {}
  void HandleCuLevelResult() override { run.HandleCuLevelResult(); }
  void ShowMeasuredChannel() override {}
  void HandleUnitResult() override {
    ++unitResults;
    if (beforeUnitResult) beforeUnitResult();
    run.HandleUnitResult();
  }

  const Clock clock{0xFFFFFFFF - 2000, 25};
  std::unique_ptr<sim::SimServer> server;
  sercomm link{clock};
  EventLoop loop{clock};
  CuContactState contact;
  MeasEngine engine{link, loop, *this, contact.CuContactEstablished, clock};
  FakeView view;
  FakeTable table;
  TestParameters parameters;
  TestRun run{link, engine, contact, view, parameters, clock};
  int unitResults = 0;
  std::function<void()> beforeUnitResult;
};

TEST_F(TestRunTest, BuildsTheListFromTheChoice) {
  table.rows.push_back({6, 1006, "yes"});
  // Only the low 24 bits would reach the air: unit 16778217 keyed unit 1001, the others every
  // unit at once.
  table.rows.push_back({7, 16777216, "Yes"});
  table.rows.push_back({8, -2147483647 - 1, "Yes"});
  table.rows.push_back({9, 16778217, "No"});
  table.rows.push_back({10, 16777215, "No"});
  const struct {
    int What;
    std::vector<std::int32_t> Seats;
    std::string OffAir;
  } cases[] = {
      {0,
       {1, 2, 3, 5, 6, 10},
       "Seats 7, 8, 9 are not tested: the delegate unit ID is outside 1..16777215."},
      {1, {1, 2, 3}, "Seats 7, 8 are not tested: the delegate unit ID is outside 1..16777215."},
      {2, {}, ""}};
  for (const auto& c : cases) {
    parameters.TestWhat = c.What;
    run.BuildTestList();
    std::vector<std::int32_t> seats;
    for (const ResultRow& r : run.Rows()) seats.push_back(r.SeatNumber);
    EXPECT_EQ(seats, c.Seats) << "choice " << c.What;
    EXPECT_EQ(run.OffAirText(), c.OffAir) << "choice " << c.What;
    EXPECT_EQ(run.EmptyListText(), "") << "choice " << c.What;
  }
  EXPECT_EQ(run.StatusText(0), "No test units");

  table.rows.resize(3);
  table.rows[1].DelegateUnitID = 16777216;
  parameters.TestWhat = 1;
  run.BuildTestList();
  EXPECT_EQ(run.OffAirText(), "Seat 2 is not tested: the delegate unit ID is outside 1..16777215.");
  for (std::int32_t seat = 11; seat <= 22; ++seat) table.rows.push_back({seat, 0x7FFFFFFF, "Yes"});
  run.BuildTestList();
  EXPECT_EQ(run.OffAirText(),
            "Seats 2, 11, 12, 13, 14, 15, 16, 17, 18, 19 and 3 more are not tested: the delegate "
            "unit ID is outside 1..16777215.");
}

TEST_F(TestRunTest, AnEmptyListSaysWhy) {
  const struct {
    std::vector<TestRunTable::Listed> Rows;
    int What;
    std::string Says;
  } cases[] = {
      {{}, 0, "No unit to test: the test list holds no delegate unit."},
      {{{1, 0, "Yes"}}, 1, "No unit to test: the test list holds no delegate unit."},
      {{{1, 1001, "No"}, {2, 1002, ""}},
       1,
       "No unit to test: no unit on the test list is marked \"Yes\"."},
      {{{1, 1001, "No"}, {2, 16777216, "Yes"}},
       1,
       "No unit to test: no unit on the test list has a delegate unit ID within 1..16777215."},
      {{{1, 1001, "No"}}, 0, ""},
      {{}, 2, ""},  // only the CU: no list is wanted
  };
  for (const auto& c : cases) {
    table.rows = c.Rows;
    parameters.TestWhat = c.What;
    run.BuildTestList();
    EXPECT_EQ(run.EmptyListText(), c.Says) << c.Rows.size() << " rows, choice " << c.What;
  }
}

TEST_F(TestRunTest, SeatsLeftOutAreNamedOnceAtStart) {
  table.rows[1].DelegateUnitID = 16777216;
  parameters.MaxTestTime = 0;
  RunTest();
  ASSERT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(view.messages,
            (std::vector<std::string>{
                "Seat 2 is not tested: the delegate unit ID is outside 1..16777215."}));
  EXPECT_EQ(table.printThis[2], false) << "and not reported";
}

// A table that cannot keep the results refuses the test before the port is opened.
TEST_F(TestRunTest, ATableWithoutRoomRefusesTheStartBeforeTheCu) {
  table.noRoom = "The test table /x/t.DB cannot be written: attempt to write a readonly database";
  RunTest();
  EXPECT_EQ(run.RunState(), WaitingForStart);
  EXPECT_TRUE(run.StartRefusedByTable());
  EXPECT_EQ(view.messages,
            (std::vector<std::string>{table.noRoom + "\r\nThe test is not started: its results "
                                                     "could not be kept."}));
  EXPECT_FALSE(link.PortRunning());
  EXPECT_TRUE(server->Cu().Log().empty()) << "nothing was sent to the CU";
  EXPECT_EQ(table.walks, 0);

  table.noRoom.clear();
  parameters.MaxTestTime = 0;
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_FALSE(run.StartRefusedByTable());
}

// One unit at two seats: the second answers for the first on the air; named at Start.
TEST_F(TestRunTest, AUnitOnTwoSeatsIsNamedAtStart) {
  table.rows = {{1, 1001, "Yes"}, {2, 1002, "Yes"}, {4, 1001, "Yes"},
                {7, 1002, "Yes"}, {9, 1001, "Yes"}, {11, 1002, "No"}};
  parameters.MaxTestTime = 0;
  RunTest();
  ASSERT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(view.messages,
            (std::vector<std::string>{"Delegate unit 1001 is on seats 1, 4 and 9: one unit answers "
                                      "for all of them.\r\nDelegate unit 1002 is on seats 2 and "
                                      "7: one unit answers for both."}));
  parameters.TestWhat = 0;
  run.BuildTestList();
  EXPECT_NE(run.SharedUnitsText().find("1002 is on seats 2, 7 and 11"), std::string::npos);
}

// The room of a finished test that cannot be kept is said, and the results stand.
TEST_F(TestRunTest, ARoomThatCannotBeKeptIsSaid) {
  struct Refusing : FinishedTestRecord {
    std::string RoomOnPaper(const TestRun&) override { return {}; }
    std::string Keep(const TestRun&, const CuIdentity&) override {
      return "/x/RoomLastTest.json: No space left on device";
    }
  } room;
  run.SetRoomRecord(&room);
  parameters.MaxTestTime = 0;
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(run.RoomRecordError(), "/x/RoomLastTest.json: No space left on device");
  EXPECT_EQ(view.messages, std::vector<std::string>{run.RoomRecordError()});
  EXPECT_EQ(table.walks, 1);
  run.SetRoomRecord(nullptr);
  RunTest();
  EXPECT_EQ(run.RoomRecordError(), "");
}

TEST_F(TestRunTest, ResultsTheTableRefusesFailTheTestAndStayOnScreen) {
  parameters.MaxTestTime = 0;
  table.refusal = "The test table could not be saved: database or disk is full";
  RunTest();
  EXPECT_EQ(run.RunState(), TestFailed);
  EXPECT_EQ(run.StatusText(1), "Test failed");
  EXPECT_EQ(run.ResultsWriteError(), table.refusal);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0],
            table.refusal +
                "\r\nThe results of this test are not in the test table: they stay on the screen "
                "until the next test, but cannot be printed or exported.");
  EXPECT_EQ(run.Rows().size(), 3u) << "the results stay";

  // The next test whose results are written clears it.
  table.refusal.clear();
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(run.ResultsWriteError(), "");
}

TEST_F(TestRunTest, AWholeTestTakesASilentUnitOfflineAndWritesTheResults) {
  // Stopped once the silent unit is off-line and the next pass has begun without it.
  RunTest([&] {
    const auto& rows = run.Rows();
    if (run.RunState() == TestRunning && rows.size() == 3 && rows[2].UnitStatus == UnitOffline &&
        rows[0].ContactCount == 5)
      run.StopSignalLevelTestButtonClick(false);
    return false;
  });
  ASSERT_EQ(run.RunState(), TestDone);
  const auto& rows = run.Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].UnitStatus, UnitOffline);
  EXPECT_EQ(rows[2].NoContactCount, 4) << "off-line at its fourth miss";
  int pressed = 0;
  for (const auto& e : server->Cu().Log())
    pressed += e.Kind == sim::Traffic::Request && e.Payload[0] == 0x49 && e.Address == Silent;
  EXPECT_EQ(pressed, 4) << "then skipped";
  EXPECT_GE(rows[0].ContactCount, 5);
  EXPECT_EQ(rows[0].CuAudio1.Mean, static_cast<float>(90 * VoltsPerStep));
  EXPECT_EQ(rows[0].Battery.Max, 200 * 0.01953125f * 1.5f);

  EXPECT_EQ(table.walks, 1);
  EXPECT_EQ(table.printThis, (std::map<std::int32_t, bool>{
                                 {1, true}, {2, true}, {3, true}, {4, false}, {5, false}}));
  const TableResults& first = table.written[1];
  EXPECT_EQ(first.Status, "On-line");
  EXPECT_EQ(first.Levels[0], "1.758") << "step 90 in raw volts";
  EXPECT_EQ(first.Levels[20], "5.859") << "battery step 200, scaled by 1.5";
  EXPECT_EQ(table.written[3].Status, "Off-line");
  EXPECT_EQ(table.written[3].NoContactCounter, 4);
  EXPECT_EQ(view.noise[3], "0.508") << "the data channel's noise, step 26";
  EXPECT_EQ(run.StatusText(1), "Test done");
}

// Every end is archived after the results are written, with each unit's means per pass; an
// archive that cannot keep it says so and the test's own result stands.
TEST_F(TestRunTest, EveryEndIsArchivedWithTheMeansOfEachPass) {
  test::TempFolder folder;
  TestHistory history;
  ASSERT_TRUE(history.Open(folder.Path() / "h.sqlite")) << history.ErrorText();
  run.SetHistory(&history);
  parameters.Raw = false;
  RunTest([&] {
    if (run.RunState() == TestRunning && run.Rows()[0].ContactCount == 3)
      run.StopSignalLevelTestButtonClick(false);
    return false;
  });
  ASSERT_EQ(run.RunState(), TestDone);
  const auto list = history.List();
  ASSERT_TRUE(list && list->size() == 1) << history.ErrorText();
  const auto test = history.Load(list->front().Id);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->RunState, TestDone);
  EXPECT_FALSE(test->Settings.Raw);
  EXPECT_EQ(test->Identity.CuSerialNumber, link.Identity().CuSerialNumber);
  EXPECT_EQ(test->CuChannelLevels, run.CuChannelLevels());
  EXPECT_LE(test->StartedAt, test->EndedAt);
  ASSERT_EQ(test->Units.size(), 3u);
  const ResultRow& first = test->Units[0].Row;
  EXPECT_EQ(first.CuAudio1.Mean, run.Rows()[0].CuAudio1.Mean);
  ASSERT_EQ(first.Passes.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(first.Passes[p].Pass, static_cast<std::int32_t>(p + 1));
    EXPECT_EQ(first.Passes[p].Means[0], 90) << "CU audio 1, step 90";
    EXPECT_EQ(first.Passes[p].Means[6], 200) << "battery step";
  }
  EXPECT_TRUE(test->Units[2].Row.Passes.empty()) << "the silent unit";
  EXPECT_NE(test->Units[2].Verdict, Verdict::Pass);
  EXPECT_FALSE(test->Units[2].Reasons.empty());
  EXPECT_EQ(test->Units[0].Verdict,
            JudgeUnit(run.Rows()[0], run.Conditions(), history.Thresholds).Value);
  EXPECT_TRUE(test->MuteLevelsRead);
  EXPECT_EQ(test->MuteLevels, run.MuteLevels());
  EXPECT_TRUE(view.messages.empty());

  // An archive that cannot keep the test only says so.
  history.Close();
  std::size_t walksAtMessage = 0;
  view.onMessage = [&](const std::string&) {
    walksAtMessage = static_cast<std::size_t>(table.walks);
  };
  parameters.MaxTestTime = 0;
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("not open"), std::string::npos) << view.messages[0];
  EXPECT_EQ(walksAtMessage, 2u) << "after the results were written";
}

// Past the test time the clock runs on while the pass is finished, and panel 3 counts the seats
// still to go.
TEST_F(TestRunTest, TheTimeEndsTheTestOnlyAtTheEndOfAPass) {
  // The time runs out as the first unit reports, however quickly the machine got there.
  parameters.MaxTestTime = 3600;
  beforeUnitResult = [this] { parameters.MaxTestTime = 1; };
  std::vector<std::string> seatTexts;
  const Tick started = clock.Now();
  RunTest([&] {
    if (run.RunState() == TestRunning && (seatTexts.empty() || seatTexts.back() != view.status[3]))
      seatTexts.push_back(view.status[3]);
    return false;
  });
  const std::uint32_t took = TicksSince(started, clock.Now()) / 1000;
  EXPECT_EQ(run.RunState(), TestDone);
  for (const ResultRow& r : run.Rows())
    EXPECT_EQ(r.ContactCount + r.NoContactCount, 1) << "seat " << r.SeatNumber;
  EXPECT_GT(took, 8u) << "three units take longer than the test time";
  // The clock counts the engine's ticks, which a loaded machine hands over late: it need not
  // match the wall clock to the second, only run on past the test time.
  EXPECT_GE(2 * run.ElapsedTestTime(), took) << "the clock stopped at the test time";
  EXPECT_EQ(view.status[2], "Time: " + FormatTestTime(run.ElapsedTestTime()));
  const auto seen = [&](const std::string& text) {
    return std::find(seatTexts.begin(), seatTexts.end(), text) != seatTexts.end();
  };
  EXPECT_TRUE(seen("Measuring seat 1 levels"));
  EXPECT_TRUE(seen("Finishing the pass: 2 seats to go"));
  EXPECT_EQ(seatTexts.back(), "Finishing the pass: 1 seat to go");
}

// "Resent" counts each test's own resends, from 0 at each Start.
TEST_F(TestRunTest, ResendsAreCountedPerTest) {
  link.LinkRetries = 3;
  parameters.MaxTestTime = 0;  // the CU phase: about a hundred requests
  parameters.SampleCount = 20;
  sim::CuConfig noisy = test::SteadySite({});
  noisy.Faults.CorruptRate = 0.05;
  ServeAgain(noisy);
  const std::uint32_t before = link.ResendCount();
  RunTest();
  ASSERT_EQ(run.RunState(), TestDone);
  EXPECT_GT(run.Resends(), 0u);
  const std::uint32_t afterwards = link.ResendCount();
  EXPECT_EQ(run.Resends(), afterwards - before);
  run.ResetResultButtonClick(false);

  ServeAgain(test::SteadySite({}));
  RunTest();
  ASSERT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(run.Resends(), 0u);
  EXPECT_GT(link.ResendCount(), 0u);
}

// The time is looked at from the end of the first pass on: a test whose time is over before its
// first unit still measures every unit once.
TEST_F(TestRunTest, TimeZeroStillMeasuresEachUnitOnce) {
  parameters.MaxTestTime = 0;
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(unitResults, 3);
  EXPECT_EQ(view.noise[0], "0.352") << "step 18";
  EXPECT_EQ(run.CuNoise(), (ChannelNoise{950, 800, 900, 626})) << "steps 18, 21, 19, 26 in uV";
  // The noise fields follow the unit switch.
  parameters.Raw = false;
  run.SelectResultUnitRadioGroupClick();
  EXPECT_EQ(view.noise, (std::array<std::string, 4>{"950uV", "800uV", "900uV", "626uV"}));
}

// Stop during the CU phase: the remaining channels are sampled, then the test ends. With units to
// test and none measured there is no record of any seat: it failed. An empty list is done.
TEST_F(TestRunTest, StopDuringTheCuPhaseSamplesTheRestThenFinishes) {
  for (const bool units : {true, false}) {
    SCOPED_TRACE(units ? "units on the list" : "an empty list");
    if (!units) table.rows.clear();
    bool stopped = false;
    RunTest([&] {
      if (!stopped && view.status[4] == "Audio channel 2") {
        run.StopSignalLevelTestButtonClick(true);
        stopped = true;
      }
      return false;
    });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(run.RunState(), units ? TestFailed : TestDone);
    EXPECT_EQ(unitResults, 0);
    EXPECT_EQ(view.noise[3], "0.508") << "the data channel was still sampled";
    EXPECT_EQ(view.messages.back(), units ? "No unit was measured." : "Stop test?");
  }
  EXPECT_EQ(table.walks, 2) << "what there is, is written";
}

TEST_F(TestRunTest, AStopAnsweredAfterTheTestFinishedChangesNothing) {
  parameters.MaxTestTime = 0;
  RunTest();
  ASSERT_EQ(run.RunState(), TestDone);
  run.StopSignalLevelTestButtonClick(true);  // the box was open while the test finished
  EXPECT_EQ(run.RunState(), TestDone);
}

TEST_F(TestRunTest, OnlyTheCuSamplesUntilStopAndHidesEveryRow) {
  parameters.TestWhat = 2;
  int rounds = 0;
  RunTest([&] {
    if (view.status[4] == "Data channel") ++rounds;
    if (rounds > 0 && view.status[4] == "Audio channel 2" && run.RunState() == TestRunning)
      run.StopSignalLevelTestButtonClick(false);
    return false;
  });
  EXPECT_EQ(run.RunState(), TestDone);
  for (const auto& [seat, printed] : table.printThis) EXPECT_FALSE(printed) << seat;
}

TEST_F(TestRunTest, AnEmptyListSamplesTheCuOnceAndFinishes) {
  table.rows.clear();
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(view.noise[2], "0.371") << "step 19";
}

TEST_F(TestRunTest, ASamplingErrorFailsTheTestWithTheResultsWritten) {
  test::TempFolder folder;
  TestHistory history;
  ASSERT_TRUE(history.Open(folder.Path() / "h.sqlite"));
  run.SetHistory(&history);
  link.ReplyTimeout = 400;
  auto faults = server->Cu().Faults();
  faults.Silent = true;
  bool silenced = false;
  RunTest([&] {
    if (!silenced && view.status[4] == "Audio channel 3") {
      server->Cu().SetFaults(faults);
      silenced = true;
    }
    return false;
  });
  EXPECT_EQ(run.RunState(), TestFailed);
  EXPECT_EQ(run.CuNoise(), (ChannelNoise{950, 800, std::nullopt, std::nullopt}))
      << "only the channels sampled before the failure";
  EXPECT_EQ(table.walks, 1);
  ASSERT_TRUE(history.List());
  ASSERT_EQ(history.List()->size(), 1u);
  EXPECT_EQ(history.List()->front().RunState, TestFailed);
  EXPECT_EQ(run.StatusText(1), "Test failed");
}

// The CU vanishes (its line hangs up) in the CU phase, in the middle of a unit or between two
// units: the test ends failed within a few reply time-outs, not at its test time, with what
// was measured written.
class LostCuTest : public TestRunTest {
 protected:
  void LoseTheCu() {
    if (lostAt) return;
    sim::FaultSettings gone;
    gone.VanishAfter = 1;
    server->Cu().SetFaults(gone);
    lostAt = clock.Now();
  }
  void RunUntilTheCuIsLost(const std::function<bool()>& loseNow) {
    link.LinkRetries = 2;
    RunTest([&] {
      if (loseNow()) LoseTheCu();
      return false;
    });
    ASSERT_TRUE(lostAt) << "never lost";
    EXPECT_EQ(run.RunState(), TestFailed);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back(),
              "Lost contact with the Central Unit (" + server->DevicePath() + ").");
    EXPECT_EQ(table.walks, 1) << "the results so far are written";
    EXPECT_EQ(view.status[3], "") << "no seat is being measured any more";
    // Three reply time-outs of 4 s and a unit's step take about 17 s; the test time is an hour.
    EXPECT_LT(TicksSince(*lostAt, clock.Now()), 60000u);
  }
  std::optional<Tick> lostAt;
};

TEST_F(LostCuTest, InTheCuPhase) {
  RunUntilTheCuIsLost([&] { return view.status[4] == "Audio channel 2"; });
  EXPECT_EQ(unitResults, 0);
}

TEST_F(LostCuTest, InTheMiddleOfAUnit) {
  RunUntilTheCuIsLost(
      [&] { return unitResults == 1 && engine.UnitState.load() == MeasEngine::UnitSettle; });
  EXPECT_EQ(run.Rows()[0].ContactCount, 1);
  EXPECT_EQ(table.written[1].ContactCounter, 1);
  // The measurement the loss cut short is not the unit's: nothing of it is kept.
  const ResultRow& cut = run.Rows()[1];
  EXPECT_EQ(cut.LastResultCode, ResultOk);
  EXPECT_EQ(cut.ContactCount, 0);
  EXPECT_EQ(cut.NoContactCount, 0);
  EXPECT_EQ(JudgeUnit(cut, run.Conditions(), {}).Value, Verdict::NotTested);
  EXPECT_EQ(table.written[2].NoContactCounter, 0);
}

TEST_F(LostCuTest, BetweenUnits) {
  beforeUnitResult = [&] { LoseTheCu(); };
  RunUntilTheCuIsLost([] { return false; });
  EXPECT_EQ(unitResults, 1) << "no unit started after the loss";
  EXPECT_EQ(table.written[1].ContactCounter, 1);
}

// A signal cuts the measurement in progress short: the test finishes as after Stop, without
// waiting for the unit, and the cut measurement is not the unit's result.
TEST_F(TestRunTest, AMeasurementCutShortIsNotTheUnitsResult) {
  bool cut = false;
  RunTest([&] {
    if (!cut && unitResults == 1 && engine.UnitState.load() == MeasEngine::UnitSettle) {
      run.CutShort();
      cut = true;
    }
    return false;
  });
  ASSERT_TRUE(cut);
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_EQ(unitResults, 2) << "no unit started after it";
  EXPECT_EQ(run.Rows()[0].ContactCount, 1);
  EXPECT_EQ(run.Rows()[1].LastResultCode, ResultOk);
  EXPECT_EQ(run.Rows()[1].ContactCount + run.Rows()[1].NoContactCount, 0);
  EXPECT_EQ(view.status[3], "");
}

// A reading lost on the line during a unit's measurement (no resends): the CU, not the unit,
// failed it, so the unit is not blamed, and the test goes on.
TEST_F(TestRunTest, AReadingTheLinkLostIsNotTheUnitsResult) {
  link.LinkRetries = 0;
  parameters.MaxTestTime = 1;  // one pass
  bool dropped = false;
  RunTest([&] {
    if (!dropped && unitResults == 1 && engine.UnitState.load() == MeasEngine::UnitAwaitSampling) {
      sim::FaultSettings faults;
      faults.DropNext = 1;
      server->Cu().SetFaults(faults);
      dropped = true;
    }
    return false;
  });
  ASSERT_TRUE(dropped);
  EXPECT_EQ(run.RunState(), TestDone);
  EXPECT_FALSE(link.CuLost());
  EXPECT_EQ(unitResults, 3) << "every unit of the pass";
  EXPECT_EQ(run.Rows()[1].LastResultCode, ResultOk);
  EXPECT_EQ(run.Rows()[1].ContactCount + run.Rows()[1].NoContactCount, 0);
  EXPECT_EQ(run.Rows()[2].NoContactCount, 1) << "the silent unit's miss is its own";
}

// A noisy line: with the default two resends, a one-pass test of ten units measures nearly every
// unit and never fails its contact check, also on a CU that keeps each report until the unit
// itself is acknowledged. Fixed seeds; the figures are printed.
class NoisyLineTest : public TestRunTest {
 protected:
  // ResultOk units over five seeds of a one-pass test.
  int MeasuredOverFiveSeeds(double lossRate, bool keepReports) {
    link.LinkRetries = 2;
    parameters.MaxTestTime = 30;  // one pass: the time is looked at when a pass ends
    table.rows.clear();
    std::vector<sim::UnitConfig> units;
    for (std::int32_t seat = 1; seat <= 10; ++seat) {
      units.push_back(test::SteadyUnit(static_cast<std::uint32_t>(4000 + seat)));
      table.rows.push_back({seat, 4000 + seat, "Yes"});
    }
    int measured = 0;
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      sim::CuConfig site = test::SteadySite(units);
      site.KeepReportsUntilAcknowledged = keepReports;
      site.Faults.DropRate = site.Faults.CorruptRate = lossRate;
      site.Faults.Seed = seed;
      ServeAgain(site);
      const std::uint32_t resendsBefore = link.ResendCount();
      RunTest();
      EXPECT_EQ(run.RunState(), TestDone) << "seed " << seed << ": the contact check failed";
      int ok = 0;
      for (const ResultRow& row : run.Rows()) {
        const bool measured = row.LastResultCode == ResultOk && row.ContactCount > 0;
        ok += measured;
        if (!measured)
          std::printf("  unit %d: %s\n", row.DelegateUnitID,
                      RequestResultName(static_cast<RequestResult>(row.LastResultCode)));
      }
      int faults = 0, requests = 0;
      for (const sim::LogEntry& e : server->Cu().Log()) {
        faults += e.Kind == sim::Traffic::Dropped || e.Corrupted;
        requests += e.Kind == sim::Traffic::Request;
      }
      std::printf(
          "loss %.3f%s seed %u: %d of 10 measured; %d requests, %d replies lost or "
          "damaged, %u resends\n",
          lossRate, keepReports ? " kept reports" : "", seed, ok, requests, faults,
          link.ResendCount() - resendsBefore);
      measured += ok;
      TakeCuOffline(link, contact.CuContactEstablished);
    }
    return measured;
  }
};

TEST_F(NoisyLineTest, OnePercentLostAndDamaged) {
  EXPECT_GE(MeasuredOverFiveSeeds(0.01, false), 48) << "95 % of 50 units";
}

TEST_F(NoisyLineTest, OnePercentOnACuThatKeepsReports) {
  EXPECT_GE(MeasuredOverFiveSeeds(0.01, true), 48) << "95 % of 50 units";
}

TEST_F(NoisyLineTest, APerMilleLostAndDamaged) {
  EXPECT_EQ(MeasuredOverFiveSeeds(0.001, false), 50);
  EXPECT_EQ(MeasuredOverFiveSeeds(0.001, true), 50);
}

// A report that comes too late for its unit waits in a CU that keeps it until that unit is
// acknowledged: the next unit skips it and is measured; it costs only the late unit.
TEST_F(TestRunTest, ALateReportCostsOnlyItsOwnUnit) {
  sim::UnitConfig late = test::SteadyUnit(5001, 6000);  // after the 4 s report time-out
  sim::CuConfig site = test::SteadySite({late, test::SteadyUnit(5002), test::SteadyUnit(5003)});
  site.KeepReportsUntilAcknowledged = true;
  ServeAgain(site);
  table.rows = {{1, 5001, "Yes"}, {2, 5002, "Yes"}, {3, 5003, "Yes"}};
  parameters.MaxTestTime = 20;  // past the CU levels, so the pass starts
  RunTest();
  EXPECT_EQ(run.RunState(), TestDone);
  ASSERT_EQ(run.Rows().size(), 3u);
  EXPECT_EQ(run.Rows()[0].LastResultCode, ResultNoAnswer);
  EXPECT_EQ(run.Rows()[1].LastResultCode, ResultOk);
  EXPECT_EQ(run.Rows()[2].LastResultCode, ResultOk);
  EXPECT_GE(run.Rows()[1].ContactCount, 1);
  EXPECT_GE(test::RequestsTo(server->Cu(), 0x09, 5001), 1) << "the late report acknowledged";
}

TEST_F(TestRunTest, ClearReleasesTheCuAndEmptiesTheFields) {
  parameters.MaxTestTime = 0;
  RunTest();
  run.ResetResultButtonClick(true);
  EXPECT_EQ(view.messages.back(), "Clear test results?");
  EXPECT_EQ(run.RunState(), WaitingForStart);
  EXPECT_FALSE(contact.CuContactEstablished);
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_EQ(view.noise[0], "- - - - ");
  EXPECT_EQ(run.CuNoise(), ChannelNoise{});
  EXPECT_EQ(view.cuVersion, "- - -");
}

TEST_F(TestRunTest, SetSendsOnlyChangedValidChannels) {
  run.BuildTestList();
  ASSERT_TRUE(CheckCuContact(link, parameters.Port, 4, contact, view));
  server->Cu().ClearLog();
  view.messages.clear();
  // Just under 5 V is the largest step, not a byte that wrapped to 0.
  run.LevelChangeButtonClick(
      {std::string("4.9999999"), std::string("1.000"), std::string("5"), std::string("0.996")});
  std::vector<std::vector<std::uint8_t>> sent;
  for (const auto& e : server->Cu().Log())
    if (e.Kind == sim::Traffic::Request && e.Payload[0] == 0x47) sent.push_back(e.Payload);
  EXPECT_EQ(sent,
            (std::vector<std::vector<std::uint8_t>>{{0x47, 0, 255}, {0x47, 1, 51}, {0x47, 3, 50}}));
  EXPECT_EQ(view.restored, (std::vector<int>{2}));
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_EQ(view.messages[1], "One or more mute level values where invalid!");
  EXPECT_EQ(view.muteEdit[3], "0.977") << "step 50 shown again";
  EXPECT_EQ(view.mute[1], "0.996");

  view.answer = IdNo;
  server->Cu().ClearLog();
  run.LevelChangeButtonClick({std::string("2.000"), std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(server->Cu().Log().empty()) << "No sends nothing";
}

TEST(MergeUnitResult, FirstSuccessAfterMissesMergesWithZeros) {
  ResultRow row;
  row.NoContactCount = 2;  // missed twice: the zeroed triples stay in the merge
  UnitMeasurementResult r;
  for (auto& l : r.ChannelLevels) l = {100, 50, 80};
  r.Battery = {200, 180, 190};
  MergeUnitResult(row, r, true);
  EXPECT_EQ(row.CuAudio1.Min, 0.0f);
  EXPECT_EQ(row.CuAudio1.Max, static_cast<float>(100 * VoltsPerStep));
  EXPECT_EQ(row.CuAudio1.Mean, static_cast<float>(80 * VoltsPerStep));

  ResultRow fresh;
  MergeUnitResult(fresh, r, true);
  EXPECT_EQ(fresh.CuData.Min, static_cast<float>(50 * VoltsPerStep)) << "the first takes both";
  for (auto& l : r.ChannelLevels) l = {90, 60, 70};
  MergeUnitResult(fresh, r, false);
  EXPECT_EQ(fresh.CuData.Min, static_cast<float>(50 * VoltsPerStep));
  EXPECT_EQ(fresh.CuData.Max, static_cast<float>(100 * VoltsPerStep));
  EXPECT_EQ(fresh.CuData.Mean, static_cast<float>(70 * VoltsPerStep)) << "the latest mean";
  EXPECT_EQ(fresh.Battery.Mean, 190 * 0.01953125f * 1.5f) << "no DU support: left as it was";
  EXPECT_EQ(fresh.ContactCount, 2);
}

TEST(ResultTexts, FollowTheUnitAndTheDuSupport) {
  ResultRow row;
  row.CuAudio1.Min = static_cast<float>(9 * VoltsPerStep);
  row.CuAudio1.Max = static_cast<float>(128 * VoltsPerStep);
  row.CuAudio1.Mean = 2.49f;
  row.Battery.Min = row.Battery.Max = row.Battery.Mean = 5.859375f;
  EXPECT_EQ(ResultTexts(row, true, true, true).Levels[18], "- - - -")
      << "no result yet: no battery reading, not a dead battery";
  EXPECT_EQ(GridCellText(row, 9, true, true, true), " - - - -");
  row.ContactCount = 1;
  const TableResults raw = ResultTexts(row, true, true, true);
  EXPECT_EQ(raw.Levels[0], "0.176");
  EXPECT_EQ(raw.Levels[1], "2.500");
  EXPECT_EQ(raw.Levels[2], "2.480") << "2.49 V is step 127";
  EXPECT_EQ(raw.Levels[18], "5.859");
  EXPECT_EQ(GridCellText(row, 9, true, true, true), "5.859");
  // In microvolts the smallest A/D step is the strongest signal: Min shows the smaller EMF.
  const TableResults uv = ResultTexts(row, false, true, false);
  EXPECT_EQ(uv.Levels[0], "37uV");
  EXPECT_EQ(uv.Levels[1], "2300uV");
  for (std::size_t i = 12; i < 21; ++i) EXPECT_EQ(uv.Levels[i], "- - - -");
  EXPECT_EQ(ResultTexts(row, true, false, true).Levels[1], "- - - -") << "no contact";
}

}  // namespace
}  // namespace vl
