#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "RunProgram.h"
#include "SimServer.h"

namespace vl {

// Runs vlinstall-cli against a simulated CU, with settings and data in a folder of its own.
class CliTest : public ::testing::Test {
 protected:
  void Serve(sim::CuConfig config) {
    server = std::make_unique<sim::SimServer>(config, Clock::System());
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
  }
  // With a simulator serving, an interruption counts from the program's first request, so it
  // lands in the same step of the program however slowly the machine starts it.
  test::ProgramRun Cli(const std::vector<std::string>& args, int interruptAfterMs = 0) {
    const Tick start = Clock::System().Now();
    const auto talking = [this, start] {
      const auto log = server->Cu().Log();
      return !log.empty() && static_cast<std::int32_t>(log.back().At - start) >= 0;
    };
    return test::RunProgram(VLINSTALL_CLI, args, env, interruptAfterMs,
                            server ? std::function<bool()>(talking) : std::function<bool()>());
  }
  void SetUp() override {
    home = std::filesystem::temp_directory_path() /
           ("vl-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home / "config");
    env = {{"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_DATA_HOME", (home / "data").string()}};
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  std::filesystem::path home;
  std::map<std::string, std::string> env;
  std::unique_ptr<sim::SimServer> server;
};

}  // namespace vl
