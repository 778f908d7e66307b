// The simulator as a program sees it: frames over a real pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "PtyClient.h"
#include "SimServer.h"

namespace vl::sim {
namespace {

// Address of the only unit in Config; its report reply carries this address instead of 0.
constexpr std::uint32_t Unit = 0x00A1B2;

CuConfig Config() {
  CuConfig config;
  // No jitter, so the report data can be compared byte for byte with the configured battery and
  // levels.
  config.Jitter = 0;
  UnitConfig unit;
  unit.Address = Unit;
  unit.Battery = 201;
  unit.AudioLevel = 111;
  unit.DataLevel = 121;
  unit.ReportDelay = 20;
  config.Units.push_back(unit);
  return config;
}

class SimServerTest : public ::testing::Test {
 protected:
  // Starts the server, then opens a fresh client on its device; a failure in either ends the test
  // through the fatal assertions.
  void Start(const CuConfig& config = Config(), Pacing pacing = Pacing::Off) {
    server = std::make_unique<SimServer>(config, Clock::System(), pacing);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    client = std::make_unique<Client>(server->DevicePath());
    ASSERT_TRUE(client->IsOpen()) << server->DevicePath();
  }

  std::unique_ptr<SimServer> server;
  std::unique_ptr<Client> client;
};

TEST_F(SimServerTest, RepliesCrossTheLineByteForByte) {
  Start();
  std::optional<LinkFrame> reply = client->Request(0, {0x05});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Address, 0u);
  EXPECT_EQ(reply->Command, 0x05u);
  EXPECT_EQ(DataOf(*reply).size(), 9u);

  // Command 0x49 to the unit is acknowledged with 0x02; after the unit's 20-tick report delay,
  // covered by the 40 ms sleep, a 0x29 poll returns its report.
  reply = client->Request(Unit, {0x49, 0x00});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Command, 0x02u);
  Clock::System().Sleep(40);
  reply = client->Request(0, {0x29});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Address, Unit) << "a report comes from the unit's address";
  EXPECT_EQ(DataOf(*reply), (Bytes{0x00, 201, 111, 121}));
  // Three requests and their three replies make up the six log entries.
  EXPECT_EQ(server->Cu().Log().size(), 6u);
}

TEST_F(SimServerTest, TheDeviceOutlivesItsClients) {
  Start();
  ASSERT_TRUE(client->Request(0, {0x28, 0x01, 0x00}).has_value());
  for (int i = 0; i < 3; ++i) {
    // Each replacement destroys the old client, closing its descriptor, and the device must still
    // accept a new open.
    client = std::make_unique<Client>(server->DevicePath());
    ASSERT_TRUE(client->IsOpen());
    EXPECT_TRUE(client->Request(0, {0x48}).has_value());
  }
  // The remote-control command from the first connection stays in effect across the reconnections.
  EXPECT_TRUE(server->Cu().RemoteControlActive());
}

TEST_F(SimServerTest, PacingTakesTheWireTimeOfRequestAndReply) {
  // At 9600 baud, 96 bytes take 100 ms, which is 10 bits a byte; a single byte takes about 1.04 ms
  // and rounds up to 2.
  EXPECT_EQ(WireTime(96), 100u);
  EXPECT_EQ(WireTime(1), 2u) << "rounded up";
  Start(Config(), Pacing::Baud9600);
  // 7 bytes out, 16 back: 24 ms a round trip.
  const Tick start = Clock::System().Now();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->Request(0, {0x05}).has_value());
  // Only a lower bound is checked: a busy machine may add time, but pacing must never make a round
  // trip shorter.
  EXPECT_GE(TicksSince(start, Clock::System().Now()), 5 * WireTime(7 + 16));
}

TEST_F(SimServerTest, FaultsSetWhileRunningTakeEffect) {
  Start();
  FaultSettings faults;
  faults.ReplyDelay = 150;
  server->Cu().SetFaults(faults);
  const Tick start = Clock::System().Now();
  ASSERT_TRUE(client->Request(0, {0x05}).has_value());
  EXPECT_GE(TicksSince(start, Clock::System().Now()), 150u);

  faults = {};
  faults.CorruptRate = 1;
  server->Cu().SetFaults(faults);
  std::size_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    client->Send(0, {0x05});
    // With every reply corrupted no frame passes the parser, yet the byte counter shows that
    // replies were sent.
    EXPECT_FALSE(client->Receive(100, &bytes).has_value());
  }
  EXPECT_GT(bytes, 0u) << "corrupted replies are sent, not withheld";

  server->Cu().SetFaults({});
  // A new client brings a fresh parser, so corrupted bytes left in the old one cannot spoil the
  // next frame.
  client = std::make_unique<Client>(server->DevicePath());
  EXPECT_TRUE(client->Request(0, {0x05}).has_value());
}

TEST_F(SimServerTest, AVanishingCuHangsUpTheLine) {
  CuConfig config = Config();
  config.Faults.VanishAfter = 1000;  // time for the open and one request on a loaded machine
  Start(config);
  EXPECT_TRUE(client->Request(0, {0x05}).has_value());
  EXPECT_TRUE(client->HungUp(5000));
  // access fails once the device path has been removed.
  EXPECT_NE(access(server->DevicePath().c_str(), F_OK), 0) << "the device is gone";
  server->Stop();
}

TEST_F(SimServerTest, StopCutsAWaitingReplyShort) {
  CuConfig config = Config();
  config.Faults.ReplyDelay = 20000;
  Start(config);
  client->Send(0, {0x05});
  while (server->Cu().Log().empty()) Clock::System().Sleep(2);
  const Tick start = Clock::System().Now();
  // Stop is called while the CU waits out its 20000-tick reply delay and must return well within
  // 2000.
  server->Stop();
  EXPECT_LT(TicksSince(start, Clock::System().Now()), 2000u);
  // A second Stop must be harmless; after it the client sees the hangup without waiting.
  server->Stop();
  EXPECT_TRUE(client->HungUp(0));
}

}  // namespace
}  // namespace vl::sim
