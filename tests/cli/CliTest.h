#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "RunProgram.h"
#include "SimServer.h"

namespace vl {

// Runs vlinstall-cli against a simulated CU, with settings and data in a folder of its own.
class CliTest : public ::testing::Test {
 protected:
  // On a pseudo-terminal, or on a TCP port as a serial device server (device tcp:...).
  void Serve(sim::CuConfig config, bool tcp = false) {
    server = std::make_unique<sim::SimServer>(config, Clock::System());
    std::string error;
    ASSERT_TRUE(tcp ? server->StartTcp("127.0.0.1", 0, &error) : server->Start(&error)) << error;
  }
  // With a simulator serving, an interruption counts from the program's first request, so it
  // lands in the same step of the program however slowly the machine starts it.
  test::ProgramRun Cli(const std::vector<std::string>& args, int interruptAfterMs = 0) {
    const Tick start = Clock::System().Now();
    const auto talking = [this, start] {
      const auto log = server->Cu().Log();
      return !log.empty() && static_cast<std::int32_t>(log.back().At - start) >= 0;
    };
    test::ProgramRun run =
        test::RunProgram(VLINSTALL_CLI, args, env, interruptAfterMs,
                         server ? std::function<bool()>(talking) : std::function<bool()>());
    // Whatever --json prints must be JSON to a strict reader.
    if (std::ranges::count(args, "--json") > 0 && std::ranges::count(args, "--help") == 0 &&
        !run.Out.empty()) {
      QJsonParseError error;
      QJsonDocument::fromJson(QByteArray::fromStdString(run.Out), &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError)
          << error.errorString().toStdString() << " at " << error.offset << " of\n"
          << run.Out;
    }
    return run;
  }
  // The folder of the test table, where the window program keeps it.
  std::filesystem::path TableFolder() const { return home / "data" / "Vantrel" / "VLIDB"; }
  // From now on the table's folder is a small file system of its own, full; false when this
  // test may not mount one. Call it once the table is in place.
  bool FillTheDisk() {
    const std::filesystem::path folder = TableFolder();
    const std::filesystem::path kept = home / "table-before-mount";
    std::filesystem::rename(folder, kept);
    std::filesystem::create_directories(folder);
    if (mount("vl-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
      std::filesystem::remove(folder);
      std::filesystem::rename(kept, folder);
      return false;
    }
    mounted = folder;
    for (const auto& entry : std::filesystem::directory_iterator(kept))
      std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
    return true;
  }
  // The test table the program uses in this test's data folder.
  std::filesystem::path TableFile() const {
    return home / "data" / "Vantrel" / "VLIDB" / "DelegateUnitContactTest2.DB";
  }
  void SetUp() override {
    home = std::filesystem::temp_directory_path() /
           ("vl-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home / "config");
    env = {{"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_DATA_HOME", (home / "data").string()}};
  }
  void TearDown() override {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    std::filesystem::remove_all(home);
  }

  // How often the lost-contact message is on the standard error: once, however the run ended.
  std::size_t LostMessages(const test::ProgramRun& run) const {
    const std::string text = "Lost contact with the Central Unit (" + server->DevicePath() + ").";
    std::size_t count = 0;
    for (std::size_t at = run.Err.find(text); at != std::string::npos;
         at = run.Err.find(text, at + text.size()))
      ++count;
    return count;
  }

  std::filesystem::path home;
  std::map<std::string, std::string> env;
  std::unique_ptr<sim::SimServer> server;
  std::filesystem::path mounted;
};

}  // namespace vl
