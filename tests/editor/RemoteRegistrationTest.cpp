// Remote registration against the simulated CU, with the clock running 25 times faster: the
// engine's poll, the rows made for registered units and the three kinds of stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "RemoteRegistration.h"
#include "SimServer.h"
#include "SteadySite.h"

namespace vl {
namespace {

// The fixture plays all three parties: the engine's client, the main window's contact view and the
// editor's view of the registration. Each callback is recorded in the vectors and counters below,
// so tests check the calls the registration made instead of a screen.
class RemoteRegistrationTest : public ::testing::Test,
                               public EngineClient,
                               public CuContactView,
                               public RemoteRegistrationView {
 protected:
  // The server starts before the link so its device exists. The table is a fresh copy of the
  // template, overwriting any file a crashed run left behind. The mode is entered last, which
  // contacts the CU, and the log is then cleared so counts hold only a test's own requests.
  void SetUp() override {
    std::vector<sim::UnitConfig> units;
    for (const std::uint32_t unit : {2001, 2002, 2003, 2004})
      units.push_back(test::SteadyUnit(unit));
    server = std::make_unique<sim::SimServer>(test::SteadySite(units), clock);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, file,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(table.Open(file, true)) << table.ErrorText();
    link.Start();
    engine.Start();
    // The 100 ms tick fires from the fixture's loop, which runs while Serve or WaitUntil serve it.
    loop.SetTimer(100, [this] { engine.AddTick(); });
    ASSERT_TRUE(registration.EnterMode());
    server->Cu().ClearLog();
  }
  // Terminate, then serve until the engine is finished, so a hand-over it is blocked in cannot
  // keep Join waiting. Only then is the CU released and the temporary table closed and removed.
  void TearDown() override {
    engine.Terminate();
    loop.ServeUntil([this] { return engine.Finished(); });
    engine.Join();
    if (link.PortRunning()) TakeCuOffline(link, contact.CuContactEstablished);
    table.Close();
    std::filesystem::remove(file);
  }

  // Each pair is a seat and a unit. A failed insert or post records the failure and returns from
  // Seed, not from the test.
  void Seed(const std::vector<std::pair<int, int>>& rows) {
    for (const auto& [seat, unit] : rows) {
      ASSERT_TRUE(table.Insert());
      table.SetInteger(TestTable::SeatNumber, seat);
      table.SetInteger(TestTable::DelegateUnitID, unit);
      ASSERT_TRUE(table.Post()) << table.ErrorText();
    }
  }
  // Seat and unit of every row, in key order.
  std::vector<std::pair<int, int>> Rows() const {
    std::vector<std::pair<int, int>> rows;
    for (int r = 0; r < table.RowCount(); ++r)
      rows.emplace_back(table.IntegerAt(r, TestTable::SeatNumber),
                        table.IntegerAt(r, TestTable::DelegateUnitID));
    return rows;
  }
  void PressKey(std::uint32_t unit) { test::PressUnitKey(server->Cu(), unit); }
  // Counts the requests in the CU's log with the given command and address, for example 0x09 to
  // address 0 for an acknowledgement of all units.
  int Sent(std::uint8_t command, std::uint32_t address) const {
    return test::RequestsTo(server->Cu(), command, address);
  }
  // Serves hand-overs until `done`; false after a minute without it.
  bool Serve(const std::function<bool()>& done) {
    // The one-minute deadline turns a stuck engine into a failed test instead of a hang. The final
    // done() decides the result, so reaching the deadline just as done turns true still passes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    loop.ServeUntil([&] { return done() || std::chrono::steady_clock::now() > until; });
    return done();
  }

  // The engine's hand-over.
  void TestTimeTick() override {}
  void AddRegisteredUnit() override {
    // Forwards the engine's hand-over to the registration, as the main window does for the editor.
    registration.AddRegisteredUnit(engine.RegisteredUnitAddress());
  }
  void HandleCuLevelResult() override {}
  void ShowMeasuredChannel() override {}
  void HandleUnitResult() override {}

  // The main window.
  int ShowMessage(const std::string& text, int, int, int) override {
    // Messages are recorded and always answered IdOk.
    messages.push_back(text);
    return IdOk;
  }
  void ShowVersions(const std::string& cu, const std::string& du7k,
                    const std::optional<std::string>&, const std::optional<std::string>&) override {
    versions = cu + " " + du7k;
  }

  // The editor.
  bool AskYesNo(const std::string& text) override {
    asked.push_back(text);
    // With no answer set, every question gets Yes.
    return answer ? answer(text) : true;
  }
  void ShowTableError(const std::string& text) override { tableErrors.push_back(text); }
  void ModeChanged() override { ++modeChanges; }
  // Start or stop is decided by Running() at the moment of the call, so a notification that
  // arrives twice would show up as an extra count.
  void RunningChanged() override { ++(registration.Running() ? starts : stops); }
  // 'w' marks a stop that begins waiting for the engine and '-' its end, so "w-" is one complete
  // wait and "" means no wait.
  void StopWaitChanged() override { waitChanges += registration.StopWaiting() ? "w" : "-"; }
  void ShowContactedCount(std::int32_t count) override { shownCount = count; }
  void Registered(std::uint32_t unit, std::optional<std::int32_t> seat) override {
    registered.push_back(std::to_string(unit) +
                         (seat ? " at " + std::to_string(*seat) : " listed"));
  }
  // ASSERT_TRUE in this void override records a failed emptying and returns.
  void ClearList() override { ASSERT_TRUE(table.Empty()); }
  // whileWaiting runs once at the start of each wait, so a test can probe what is refused during a
  // stop. Serving the loop afterwards is what lets a blocked engine hand-over complete.
  void WaitUntil(const std::function<bool()>& done) override {
    if (whileWaiting) whileWaiting();
    loop.ServeUntil(done);
  }

  // The same clock is given to the server, link, loop and engine, so they all share one time.
  const Clock clock{0xFFFFFFFF - 2000, 25};
  std::unique_ptr<sim::SimServer> server;
  // The process id in the name keeps parallel test processes off each other's table file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("vl-registration-" + std::to_string(::getpid()) + ".DB");
  TestTable table;
  sercomm link{clock};
  EventLoop loop{clock};
  CuContactState contact;
  MeasEngine engine{link, loop, *this, contact.CuContactEstablished, clock};
  // The registration is declared after link, engine, contact and table, which it references;
  // members are built in order and destroyed in reverse.
  RemoteRegistration registration{{link, engine, contact, *this,
                                   [this] {
                                     return PortChoice{1, server->DevicePath()};
                                   },
                                   [] { return 4; }},
                                  table,
                                  *this};

  std::vector<std::string> messages, asked, tableErrors, registered;
  std::function<bool(const std::string&)> answer;
  std::function<void()> whileWaiting;
  std::string versions, waitChanges;
  // shownCount starts at -1 so a test can tell "never shown" from a shown 0.
  int modeChanges = 0, starts = 0, stops = 0, shownCount = -1;
};

TEST_F(RemoteRegistrationTest, ExpectedThreeStopsAfterTheThirdAlsoWhenOneWasListed) {
  Seed({{3, 9}, {57, 2002}});
  ASSERT_TRUE(registration.Start({3, true, false}));
  ASSERT_EQ(asked, std::vector<std::string>{
                       "Selecting Auto-add will send a key-press command to all Delegate Units "
                       "simultaneously.\r\nThis may take some time to complete, continue anyway?"});
  EXPECT_EQ(Sent(0x49, 0), 1) << "the broadcast key press";
  ASSERT_TRUE(Serve([&] { return !registration.Running(); }));

  EXPECT_EQ(registered, (std::vector<std::string>{"2001 at 58", "2002 listed", "2003 at 59"}));
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{{3, 9}, {57, 2002}, {58, 2001}, {59, 2003}}));
  EXPECT_EQ(registration.ContactedCount, 3);
  EXPECT_EQ(shownCount, 3);
  EXPECT_EQ(registration.NextSeatNumber, 60);
  EXPECT_EQ(asked.size(), 1u) << "the automatic stop asks nothing";
  EXPECT_EQ(waitChanges, "") << "and does not wait";
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Sent(0x09, 0), 1) << "one acknowledgement of all units at the stop";
  // After the automatic stop the table cursor is back on the first row in key order, seat 3.
  EXPECT_EQ(table.AsInteger(TestTable::SeatNumber), 3) << "back on the first row";
  EXPECT_TRUE(registration.ModeOn()) << "the mode stays on";
}

TEST_F(RemoteRegistrationTest, NewUnitsTakeTheSeatsAfterTheHighest) {
  const struct {
    std::vector<std::pair<int, int>> Listed;
    bool Clear;
    std::vector<std::pair<int, int>> After;
  } cases[] = {
      {{}, false, {{1, 2001}, {2, 2002}}},
      {{{3, 9}, {57, 10}}, false, {{3, 9}, {57, 10}, {58, 2001}, {59, 2002}}},
      {{{3, 9}, {57, 10}}, true, {{1, 2001}, {2, 2002}}},
  };
  // Seats follow the highest listed seat, or start at 1 when the list is empty or cleared; e.g. a
  // highest seat of 57 gives 58 and 59. The wait for ContactedCount == 1 relies on each Start
  // resetting the count left from the previous case.
  for (const auto& c : cases) {
    table.Empty();
    Seed(c.Listed);
    ASSERT_TRUE(registration.Start({2, false, c.Clear}));
    PressKey(2001);
    ASSERT_TRUE(Serve([&] { return registration.ContactedCount == 1; }));
    PressKey(2002);
    ASSERT_TRUE(Serve([&] { return !registration.Running(); }));
    EXPECT_EQ(Rows(), c.After) << "clear " << c.Clear << ", " << c.Listed.size() << " listed";
  }
  EXPECT_TRUE(asked.empty()) << "neither the clearing nor the stops ask";
}

// Seat numbers are 32-bit: after the highest possible one a unit gets no row, and no seat
// number wraps round.
TEST_F(RemoteRegistrationTest, AUnitBeyondTheHighestSeatNumberGetsNoRow) {
  // The highest seat is 2147483646, so 2001 takes 2147483647 (INT32_MAX). 2002 finds no number
  // above that and is reported as a table error; it gets no wrapped negative seat.
  Seed({{2147483646, 9}});
  ASSERT_TRUE(registration.Start({0, false, false}));
  for (const int n : {1, 2}) {
    PressKey(static_cast<std::uint32_t>(2000 + n));
    ASSERT_TRUE(Serve([&] { return registration.ContactedCount == n; }));
  }
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{{2147483646, 9}, {2147483647, 2001}}));
  EXPECT_EQ(tableErrors,
            std::vector<std::string>{"No seat number is left above 2147483647 for unit 2002"});
  EXPECT_TRUE(registration.Running()) << "later registrations still count";
  // Stopped with no sender, so teardown finds no run.
  registration.Stop(RemoteRegistration::StopSender::None);
}

// The link reads 24-bit addresses, so only a caller beyond it could hand such a unit over.
TEST_F(RemoteRegistrationTest, AnAddressThatIsNoUnitGetsNoRow) {
  ASSERT_TRUE(registration.Start({0, false, false}));
  // 0 and the values from 2^24 upward are refused and add neither a row nor a count. 16777215,
  // which is 2^24 - 1, is accepted and takes seat 1.
  for (const std::uint32_t address : {0u, 16777216u, 0xFFFFFFFFu})
    registration.AddRegisteredUnit(address);
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{}));
  EXPECT_EQ(registration.ContactedCount, 0);
  registration.AddRegisteredUnit(16777215);
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{{1, 16777215}}));
  registration.Stop(RemoteRegistration::StopSender::None);
}

TEST_F(RemoteRegistrationTest, TheSameUnitTwiceIsOneRowCountedTwiceUntilTheOperatorStops) {
  ASSERT_TRUE(registration.Start({0, false, false}));
  EXPECT_EQ(Sent(0x49, 0), 0) << "no key press without \"Auto-add\"";
  for (const int n : {1, 2}) {
    // The second press of 2003 is reported as "listed" and still counted, so the table keeps one
    // row while ContactedCount reaches 2.
    PressKey(2003);
    ASSERT_TRUE(Serve([&] { return registration.ContactedCount == n; }));
  }
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{{1, 2003}}));
  EXPECT_EQ(registered, (std::vector<std::string>{"2003 at 1", "2003 listed"}));

  // No leaves the run going; clearing answer makes the next question a Yes.
  answer = [](const std::string&) { return false; };
  registration.Stop(RemoteRegistration::StopSender::Operator);
  EXPECT_TRUE(registration.Running()) << "No keeps it running";
  answer = {};
  registration.Stop(RemoteRegistration::StopSender::Operator);
  EXPECT_FALSE(registration.Running());
  EXPECT_EQ(asked, (std::vector<std::string>{"Stop remote-add?", "Stop remote-add?"}));
  EXPECT_EQ(waitChanges, "w-") << "the operator's stop waits for the engine";
  EXPECT_EQ(registration.ContactedCount, 2) << "the count survives the stop";
  EXPECT_EQ(Sent(0x09, 0), 1);
}

TEST_F(RemoteRegistrationTest, TheAutomaticStopWhileStopRemoteAddIsOpenEndsTheRunOnce) {
  ASSERT_TRUE(registration.Start({1, false, false}));
  // The whole automatic stop happens inside the question: 2004 meets Expected 1 and the run ends,
  // so the later Yes finds nothing to stop and no wait starts.
  answer = [&](const std::string&) {
    // The question is modal while hand-overs go on.
    PressKey(2004);
    EXPECT_TRUE(Serve([&] { return !registration.Running(); }));
    return true;
  };
  registration.Stop(RemoteRegistration::StopSender::Operator);
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{{1, 2004}}));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(waitChanges, "") << "the Yes came after the run had ended";
  EXPECT_EQ(Sent(0x09, 0), 1);

  // A stop of a stopped run does nothing.
  registration.Stop(RemoteRegistration::StopSender::None);
  registration.Stop(RemoteRegistration::StopSender::Operator);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Sent(0x09, 0), 1) << "no second acknowledgement of all units";
}

TEST_F(RemoteRegistrationTest, RemoteWhileRunningStopsWithoutAQuestionAndEndsTheContact) {
  ASSERT_TRUE(registration.Start({0, false, false}));
  versions = "2.13 2.06";
  // Leaving the mode while running stops without a question, waits for the engine, closes the port
  // and resets the versions. modeChanges reaches 2: one from entering in SetUp and one from
  // leaving here.
  registration.AutoAddButtonClick();
  EXPECT_FALSE(registration.Running());
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(waitChanges, "w-") << "a stop without a sender waits for the engine";
  EXPECT_FALSE(registration.ModeOn());
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "the CU is released";
  EXPECT_FALSE(link.PortRunning());
  EXPECT_EQ(versions, "- - - - - -");
  EXPECT_EQ(modeChanges, 2);
  // Start is refused outside the mode; clicking again re-enters it and shows a count of 0.
  EXPECT_FALSE(registration.Start({0, false, false})) << "no auto-adding outside the mode";

  registration.AutoAddButtonClick();
  EXPECT_TRUE(registration.ModeOn()) << "and back in";
  EXPECT_EQ(shownCount, 0);
}

TEST_F(RemoteRegistrationTest, ClosingWhileRunningAsksFirst) {
  ASSERT_TRUE(registration.Start({0, false, false}));
  answer = [](const std::string&) { return false; };
  // CloseQuery asks only while a run is going; No refuses the close and keeps the run, Yes allows
  // it.
  EXPECT_FALSE(registration.CloseQuery());
  EXPECT_TRUE(registration.Running());
  answer = {};
  EXPECT_TRUE(registration.CloseQuery());
  EXPECT_EQ(asked, (std::vector<std::string>{"Auto-adding is running, cancel and exit?",
                                             "Auto-adding is running, cancel and exit?"}));
  // Close then stops the run and leaves the mode without asking a third time.
  registration.Close();
  EXPECT_FALSE(registration.Running());
  EXPECT_FALSE(registration.ModeOn());
  EXPECT_EQ(asked.size(), 2u) << "the close stops without asking again";
  EXPECT_TRUE(registration.CloseQuery()) << "out of the mode nothing is asked";
  EXPECT_EQ(asked.size(), 2u);
}

// The engine is blocked in the AddRegisteredUnit hand-over when the stop begins to wait for it:
// the wait must serve that hand-over. Under ThreadSanitizer this also checks the shared flags.
TEST_F(RemoteRegistrationTest, AStopWhileTheEngineWaitsForTheUserInterfaceNeverDeadlocks) {
  // These probes run inside each stop's wait: close and start must both be refused there.
  whileWaiting = [&] {
    EXPECT_FALSE(registration.CloseQuery()) << "no close while a stop waits";
    EXPECT_FALSE(registration.Start({0, false, false}));
  };
  int pendingAtStop = 0;
  // Forty rounds cycle through units 2001 to 2004 by round % 4, so each unit registers ten times
  // but keeps one row, with seats 1 to 4.
  for (int round = 0; round < 40; ++round) {
    const auto unit = static_cast<std::uint32_t>(2001 + round % 4);
    ASSERT_TRUE(registration.Start({0, false, false}));
    server->Cu().ClearLog();
    PressKey(unit);
    // The loop looks at this before it serves what was queued: the engine has acknowledged the
    // unit and its next step is the hand-over, which nothing serves until the stop waits.
    ASSERT_TRUE(Serve([&] { return Sent(0x09, unit) == 1; }));
    // Counts the rounds in which the hand-over had not yet reached the registration when Stop
    // began. The final check needs at least one such round, so that the pending case is really
    // exercised.
    pendingAtStop += registration.ContactedCount == 0;
    registration.Stop(RemoteRegistration::StopSender::None);
    EXPECT_FALSE(registration.Running());
    // Pending or not, the stop's wait must deliver the hand-over, which leaves a count of exactly
    // 1 in each round.
    EXPECT_EQ(registration.ContactedCount, 1) << "round " << round;
    EXPECT_EQ(Sent(0x09, 0), 1) << "round " << round;
  }
  EXPECT_GT(pendingAtStop, 0) << "some stops began with the hand-over pending";
  EXPECT_EQ(Rows(), (std::vector<std::pair<int, int>>{{1, 2001}, {2, 2002}, {3, 2003}, {4, 2004}}));
}

}  // namespace
}  // namespace vl
