// The worker against a line that never answers: partial writes, refusals before anything is
// sent, and transactions cut short by a close or by termination.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "FakeSerialPort.h"
#include "commthrd.h"

namespace vl {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SercommFake : public ::testing::Test {
 protected:
  void SetUp() override {
    link.PortDevice = "fake";
    link.Start();
  }
  std::int32_t Open() { return link.SetPortOpen(true); }
  // Waits until the worker has written `n` bytes.
  bool WaitWritten(std::size_t n) {
    for (int i = 0; i < 300; ++i) {
      if (line->Snapshot().size() >= n) return true;
      Clock::System().Sleep(10);
    }
    return false;
  }

  std::shared_ptr<test::FakeLine> line = std::make_shared<test::FakeLine>();
  sercomm link{Clock::System(), test::FakeOpener(line)};
};

TEST_F(SercommFake, RefusesWithNothingSent) {
  std::array<std::uint8_t, 4> levels{};
  EXPECT_EQ(link.EnterRemoteControl(), ResultNotOpen);  // port closed
  EXPECT_EQ(link.ReadReceiverLevels(levels), ResultNotOpen);
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(link.SendKeyPress(0, 0), ResultNoRemoteControl);
  EXPECT_EQ(link.SendKeyPress(0, 2), ResultNoRemoteControl) << "remote control is checked first";
  EXPECT_EQ(link.LeaveRemoteControl(), ResultNoRemoteControl);
  EXPECT_TRUE(line->Snapshot().empty());
}

TEST_F(SercommFake, OpenAndCloseAreIdempotent) {
  EXPECT_EQ(link.SetPortOpen(false), 0);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(line->Opens, 1) << "a second open must not reopen";
  EXPECT_EQ(link.SetPortOpen(false), 0);
  EXPECT_EQ(link.SetPortOpen(false), 0);
  EXPECT_FALSE(link.PortRunning());
}

TEST(SercommNotStarted, ReportsASuspendedWorker) {
  sercomm link;
  EXPECT_EQ(link.SetPortOpen(true), 1);
  EXPECT_EQ(link.SetPortOpen(false), 1);
  EXPECT_EQ(link.EnterRemoteControl(), ResultNotOpen);
}

TEST_F(SercommFake, APartialWriteLosesNoByte) {
  line->MaxPerWrite = 2;
  link.ReplyTimeout = 200;
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(link.EnterRemoteControl(), ResultFailed);
  EXPECT_EQ(line->Snapshot(), (Bytes{0x01, 0x09, 0, 0, 0, 0x28, 0x01, 0x00, 0xCC}));
}

TEST_F(SercommFake, ASecondCallerIsBusyWhileATransactionRuns) {
  link.ReplyTimeout = 0;  // wait for ever
  ASSERT_EQ(Open(), 0);
  auto first = std::async(std::launch::async, [&] { return link.EnterRemoteControl(); });
  ASSERT_TRUE(WaitWritten(9));
  EXPECT_EQ(link.EnterRemoteControl(), ResultBusy);
  EXPECT_EQ(line->Snapshot().size(), 9u) << "the busy caller sent nothing";
  EXPECT_EQ(link.SetPortOpen(false), 0);
  EXPECT_EQ(first.get(), ResultNotOpen) << "the close ends the transaction";
}

TEST_F(SercommFake, TerminationEndsATransactionInProgress) {
  link.ReplyTimeout = 0;
  ASSERT_EQ(Open(), 0);
  auto caller = std::async(std::launch::async, [&] { return link.EnterRemoteControl(); });
  ASSERT_TRUE(WaitWritten(9));
  link.Terminate();
  link.WaitFor();
  EXPECT_EQ(caller.get(), ResultNotOpen);
  EXPECT_EQ(link.EnterRemoteControl(), ResultNotOpen) << "nobody is left to run it";
  EXPECT_EQ(link.SetPortOpen(false), 0) << "closes without a worker to hand over to";
  EXPECT_FALSE(link.PortRunning());
}

TEST_F(SercommFake, AReplyTimeoutAcrossTheTickWrapStillEnds) {
  const Clock nearWrap(0xFFFFFFFF - 50);
  sercomm wrapped{nearWrap, test::FakeOpener(line)};
  wrapped.PortDevice = "fake";
  wrapped.ReplyTimeout = 200;
  wrapped.Start();
  ASSERT_EQ(wrapped.SetPortOpen(true), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wrapped.EnterRemoteControl(), ResultFailed);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(199)) << "200 whole-millisecond ticks";
  EXPECT_LT(took, std::chrono::milliseconds(10000)) << "a wrap must not stretch the wait";
}

// A user interface that waits on the link says so: its thread is told when one of its requests
// has waited a while and when that request ends; quick requests and other threads' never.
TEST_F(SercommFake, ASlowRequestIsToldToTheWatchingThread) {
  sercomm watched{Clock::System(), test::FakeOpener(line)};
  watched.PortDevice = "fake";
  std::vector<bool> told;  // written on this thread only
  const std::thread::id self = std::this_thread::get_id();
  watched.SetSlowRequestWatcher([&](bool waiting) {
    EXPECT_EQ(std::this_thread::get_id(), self);
    told.push_back(waiting);
  });
  watched.Start();
  ASSERT_EQ(watched.SetPortOpen(true), 0);
  watched.ReplyTimeout = sercomm::SlowRequestAfter + 400;  // the silent line never answers
  EXPECT_EQ(watched.EnterRemoteControl(), ResultFailed);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));

  told.clear();
  EXPECT_EQ(std::async(std::launch::async, [&] { return watched.EnterRemoteControl(); }).get(),
            ResultFailed);
  watched.ReplyTimeout = 10;
  EXPECT_EQ(watched.EnterRemoteControl(), ResultFailed);
  EXPECT_TRUE(told.empty());
}

// A device that takes no byte fills the ring; a frame the ring refuses must still end its
// request by the reply time-out instead of being offered for ever.
TEST_F(SercommFake, AStalledDeviceNeverHoldsARequest) {
  line->Stalled = true;
  link.ReplyTimeout = 10;
  link.LinkRetries = 2;
  ASSERT_EQ(Open(), 0);
  auto requests = std::async(std::launch::async, [&] {
    // 9 bytes each: the ring refuses frames from the 114th on.
    for (int i = 0; i < 130; ++i)
      if (link.EnterRemoteControl() != ResultFailed) return i;
    return -1;
  });
  const bool ended = requests.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) link.Terminate();  // ends the hanging request, so the test can report it
  ASSERT_TRUE(ended) << "a request hangs on a full ring";
  EXPECT_EQ(requests.get(), -1);
  EXPECT_TRUE(line->Snapshot().empty());
  EXPECT_EQ(link.ResendCount(), 0u) << "a CU never heard is not asked twice";
  EXPECT_EQ(link.SetPortOpen(false), 0);
}

// With nothing to do the worker sleeps in one long poll until woken, instead of looking at the
// line every few milliseconds, and never reads a line that has nothing to read.
TEST_F(SercommFake, AnIdleWorkerSleepsUntilWoken) {
  ASSERT_EQ(Open(), 0);
  for (int i = 0; i < 500 && line->LongestPoll < 500; ++i) Clock::System().Sleep(10);
  const int polls = line->Polls;
  Clock::System().Sleep(400);
  EXPECT_GE(line->LongestPoll.load(), 500u) << "idle sleeps are long";
  EXPECT_LE(line->Polls - polls, 1) << "an idle worker does not keep waking";
  EXPECT_EQ(line->Reads, 0) << "the line was never readable";

  // Awaiting a reply, the one deadline of its own is the reply time-out.
  link.ReplyTimeout = 400;
  const int before = line->Polls;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.EnterRemoteControl(), ResultFailed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(399));
  EXPECT_LE(line->Polls - before, 5) << "slept until the reply's time-out, not in short looks";
}

// Whatever another thread publishes just as the worker has decided to sleep, between its last
// look and its poll, must end the sleep at once. The fake stretches every idle sleep from then on
// to a minute, so a lost wake-up shows as a caller left waiting.
TEST(SercommWake, WhatIsPublishedAsTheWorkerFallsAsleepWakesIt) {
  struct Case {
    const char* Name;
    std::function<bool(sercomm&)> Publish;  // true when the worker carried it out
  };
  const Case cases[] = {
      {"request", [](sercomm& l) { return l.EnterRemoteControl() == ResultFailed; }},
      {"port close", [](sercomm& l) { return l.SetPortOpen(false) == 0 && !l.PortRunning(); }},
      {"termination",
       [](sercomm& l) {
         l.Terminate();
         l.WaitFor();
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before the link, so that they outlive its worker.
    std::atomic<bool> armed{false};
    std::atomic<bool> stretched{false};
    std::atomic<bool> launched{false};
    std::future<bool> published;
    auto line = std::make_shared<test::FakeLine>();
    sercomm link{Clock::System(), test::FakeOpener(line)};
    link.PortDevice = "fake";
    link.ReplyTimeout = 50;
    line->BeforeSleep = [&](Tick ms, WakeSignal& wake) -> Tick {
      if (ms < 500 || !stretched) return ms;
      if (armed.exchange(false)) {
        wake.Drain();  // the open's wake-up, already served
        published = std::async(std::launch::async, [&] { return c.Publish(link); });
        launched = true;
        // The publisher has announced its change, or never will; kept for the sleep below.
        if (wake.Wait(5000)) wake.Notify();
      }
      return 60000;
    };
    link.Start();
    ASSERT_EQ(link.SetPortOpen(true), 0);
    armed = true;
    stretched = true;
    for (int i = 0; i < 1000 && !launched; ++i) Clock::System().Sleep(10);
    ASSERT_TRUE(launched) << "the worker never went to sleep";
    const bool served = published.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!served) link.Terminate();  // ends the stretched sleep, so the test can report it
    EXPECT_TRUE(served) << "the worker slept through it";
    EXPECT_TRUE(published.get());
  }
}

}  // namespace
}  // namespace vl
