// The link over TCP (a serial device server's raw port) against the simulator's TCP server:
// the same exchange and faults as on a serial line, and a closed connection as a hang-up.
#include <gtest/gtest.h>

#include <future>

#include "SimServer.h"
#include "SteadySite.h"
#include "TcpPort.h"
#include "commthrd.h"

namespace vl {
namespace {

class SercommTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<sim::SimServer>(test::SteadySite({test::SteadyUnit(0x00A1B2)}),
                                              Clock::System());
    std::string error;
    ASSERT_TRUE(server->StartTcp("127.0.0.1", 0, &error)) << error;
    ASSERT_TRUE(server->DevicePath().starts_with("tcp:127.0.0.1:")) << server->DevicePath();
    link.PortDevice = server->DevicePath();
    link.ReplyTimeout = 300;
    link.LinkRetries = 2;
    link.Start();
    ASSERT_EQ(link.SetPortOpen(true), 0) << link.OpenErrorText();
  }
  void TearDown() override { link.SetPortOpen(false); }

  std::unique_ptr<sim::SimServer> server;
  sercomm link;
};

TEST_F(SercommTcp, LostAndDamagedRepliesAreAskedAgain) {
  ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
  EXPECT_EQ(link.Identity().CuSerialNumber, test::SteadySite({}).SerialNumber);
  for (const auto& [drop, corrupt] : {std::pair{1u, 0u}, {0u, 1u}, {1u, 1u}}) {
    sim::FaultSettings faults;
    faults.DropNext = drop;
    faults.CorruptNext = corrupt;
    server->Cu().SetFaults(faults);
    const std::uint32_t resends = link.ResendCount();
    std::array<std::uint8_t, 4> mute{};
    EXPECT_EQ(link.ReadMuteLevels(mute), ResultOk);
    EXPECT_EQ(link.ResendCount() - resends, drop + corrupt);
  }
  EXPECT_EQ(link.LeaveRemoteControl(), ResultOk);
  EXPECT_EQ(server->Cu().ChangedGroups(), std::vector<std::uint8_t>{});
}

// The device server's port takes the next client once the first has closed.
TEST_F(SercommTcp, TheNextClientIsServedAfterTheFirstLeft) {
  ASSERT_EQ(link.SetPortOpen(false), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(link.SetPortOpen(true), 0) << link.OpenErrorText();
    EXPECT_EQ(link.EnterRemoteControl(), ResultOk);
    EXPECT_EQ(link.LeaveRemoteControl(), ResultOk);
    ASSERT_EQ(link.SetPortOpen(false), 0);
  }
}

// The CU vanishes and the connection closes: every request still ends within its attempts,
// the CU counts as lost, and the port cannot be opened again, with the reason.
TEST_F(SercommTcp, AClosedConnectionIsAHangUp) {
  ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
  sim::FaultSettings gone;
  gone.VanishAfter = 1;
  server->Cu().SetFaults(gone);
  while (!server->Cu().Vanished()) Clock::System().Sleep(5);
  auto requests = std::async(std::launch::async, [&] {
    std::vector<Tick> took;
    std::array<std::uint8_t, 4> levels{};
    for (int i = 0; i < 3; ++i) {
      const Tick start = Clock::System().Now();
      EXPECT_EQ(link.ReadReceiverLevels(levels), ResultFailed);
      took.push_back(TicksSince(start, Clock::System().Now()));
    }
    EXPECT_EQ(link.LeaveRemoteControl(), ResultFailed);
    return took;
  });
  const bool ended = requests.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) link.Terminate();
  ASSERT_TRUE(ended) << "a request hangs on the closed connection";
  for (const Tick t : requests.get())
    EXPECT_LT(t, link.ReplyTimeout.load()) << "lost at the next look, not by a reply's time-out";
  EXPECT_TRUE(link.CuLost());
  EXPECT_EQ(link.SetPortOpen(false), 0);
  EXPECT_EQ(link.SetPortOpen(true), 2);
  EXPECT_TRUE(link.OpenErrorText().starts_with(server->DevicePath() + ": "))
      << link.OpenErrorText();
}

TEST(TcpPort, OpenErrorsNameTheAddressAndTheReason) {
  // A port just given up by a listener: nothing listens there now.
  std::string refused;
  {
    sim::SimServer server(test::SteadySite({}), Clock::System());
    std::string error;
    ASSERT_TRUE(server.StartTcp("127.0.0.1", 0, &error)) << error;
    refused = server.DevicePath();
  }
  const struct {
    std::string Path, Text;
  } cases[] = {
      {"tcp:127.0.0.1", "tcp:127.0.0.1: not an address of the form tcp:HOST:PORT"},
      {"tcp:127.0.0.1:0", "tcp:127.0.0.1:0: not an address of the form tcp:HOST:PORT"},
      {"tcp::4001", "tcp::4001: not an address of the form tcp:HOST:PORT"},
      {"tcp:127.0.0.1:65536", "tcp:127.0.0.1:65536: not an address of the form tcp:HOST:PORT"},
      {refused, refused + ": Connection refused"}};
  for (const auto& c : cases) {
    SerialPort::OpenError error = SerialPort::OpenError::None;
    std::string message;
    EXPECT_EQ(OpenSerialPort(c.Path, error, message), nullptr);
    EXPECT_EQ(message, c.Text);
    EXPECT_EQ(error, SerialPort::OpenError::NotFound);
  }
}

}  // namespace
}  // namespace vl
