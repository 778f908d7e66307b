#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "Regstri.h"
#include "RunProgram.h"
#include "SimServer.h"
#include "TempFolder.h"

namespace vl {

// Runs vlinstall-cli against a simulated CU, with settings and data in a folder of its own. On
// Windows they are the registry key and the AppData folder of the Wine prefix, which the test's
// emulator makes for each test process.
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
  std::filesystem::path TableFolder() const {
#ifdef _WIN32
    return WorkFolderIn(AppDataFolder()).toStdWString();
#else
    return home / "data" / "Vantrel" / "VLIDB";
#endif
  }
  // The folder of the settings file, where the CU settings records are kept too.
  std::filesystem::path ConfigFolder() const {
#ifdef _WIN32
    return SettingsFolder().toStdWString();
#else
    return home / "config" / "Vantrel";
#endif
  }
  // Saves `values` in the program key as the window program leaves them: the settings file in
  // this test's folder, or the registry key on Windows.
  void SaveSettings(const std::map<std::string, std::string>& values) const {
#ifdef _WIN32
    QSettings key(QSettings::NativeFormat, QSettings::UserScope, "Vantrel", "VLInstall");
#else
    QSettings key(QString::fromStdString((ConfigFolder() / "VLInstall.conf").string()),
                  QSettings::IniFormat);
#endif
    for (const auto& [name, value] : values)
      key.setValue(QString::fromStdString(name), QString::fromStdString(value));
    key.sync();
    ASSERT_EQ(key.status(), QSettings::NoError);
  }
  // From now on the table's folder is a small file system of its own, full; false when this
  // test may not mount one (never on Windows). Call it once the table is in place.
  bool FillTheDisk() {
#ifdef _WIN32
    return false;
#else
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
#endif
  }
  // The test table the program uses in this test's data folder.
  std::filesystem::path TableFile() const {
    return TableFolder() / "DelegateUnitContactTest2.DB";
  }
  void SetUp() override {
    home = folder.Path();
    std::filesystem::create_directories(home / "config");
    env = {{"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_DATA_HOME", (home / "data").string()}};
  }
#ifndef _WIN32
  void TearDown() override {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
  }
#endif

  // How often the lost-contact message is on the standard error: once, however the run ended.
  std::size_t LostMessages(const test::ProgramRun& run) const {
    const std::string text = "Lost contact with the Central Unit (" + server->DevicePath() + ").";
    std::size_t count = 0;
    for (std::size_t at = run.Err.find(text); at != std::string::npos;
         at = run.Err.find(text, at + text.size()))
      ++count;
    return count;
  }

  test::TempFolder folder;
  std::filesystem::path home;
  std::map<std::string, std::string> env;
  std::unique_ptr<sim::SimServer> server;
  std::filesystem::path mounted;
};

}  // namespace vl
