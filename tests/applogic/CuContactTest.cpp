#include <gtest/gtest.h>

#include "CuContact.h"
#include "SimServer.h"
#include "SteadySite.h"

namespace vl {
namespace {

TEST(TakeCuOffline, ReleasesTheCuRestoresItsSettingsAndClosesThePort) {
  sim::SimServer server(test::SteadySite({}), Clock::System());
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  sercomm link;
  link.PortDevice = server.DevicePath();
  link.Start();
  ASSERT_EQ(link.SetPortOpen(true), 0);
  ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
  ASSERT_EQ(
      link.SetRangeParameter(link.Snapshot().RangeLowerBound, link.Snapshot().RangeLowerBound + 1),
      ResultOk);
  std::atomic<bool> contact{true};

  EXPECT_EQ(TakeCuOffline(link, contact), ResultOk);
  EXPECT_FALSE(contact);
  EXPECT_FALSE(link.PortRunning());
  EXPECT_FALSE(server.Cu().RemoteControlActive());
  EXPECT_TRUE(server.Cu().GroupsRestored());
}

TEST(TakeCuOffline, ReportsACuThatDoesNotAnswer) {
  sim::CuConfig config = test::SteadySite({});
  sim::SimServer server(config, Clock::System());
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  sercomm link;
  link.PortDevice = server.DevicePath();
  link.ReplyTimeout = 200;
  link.Start();
  ASSERT_EQ(link.SetPortOpen(true), 0);
  ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
  auto faults = server.Cu().Faults();
  faults.Silent = true;
  server.Cu().SetFaults(faults);
  std::atomic<bool> contact{true};

  EXPECT_EQ(TakeCuOffline(link, contact), ResultFailed);
  EXPECT_FALSE(contact) << "the flag drops whatever the CU says";
  EXPECT_FALSE(link.PortRunning());
}

}  // namespace
}  // namespace vl
