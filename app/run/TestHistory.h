#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestRun.h"
#include "Verdict.h"

struct sqlite3;

// The history archive: every finished test kept whole in an SQLite file of its own beside the
// test table, which holds only the last test.
namespace vl {

inline constexpr std::string_view TestHistoryFile = "TestHistory.sqlite";

// A unit's results as the test ended, with how it was judged.
struct ArchivedUnit {
  ResultRow Row;
  vl::Verdict Verdict = Verdict::NotTested;
  std::vector<std::string> Reasons;  // most severe first
};

// Everything a finished test leaves.
struct ArchivedTest {
  std::int64_t Id = 0;         // given by the archive
  std::int64_t StartedAt = 0;  // milliseconds since 1970-01-01 UTC
  std::int64_t EndedAt = 0;
  std::string ProgramVersion;
  std::int32_t RunState = TestDone;
  CuIdentity Identity;
  TestParameters Settings;  // the port is not kept
  std::uint32_t ElapsedTestTime = 0;
  bool CuContactEstablished = false;
  bool DuMeasurementsSupported = false;
  std::array<std::array<std::uint32_t, 3>, 4> CuChannelLevels{};  // max, min, mean in steps
  std::array<bool, 4> CuSampled{};  // the channels whose noise this test measured
  std::array<std::uint8_t, 4> MuteLevels{};
  bool MuteLevelsRead = false;
  VerdictThresholds Thresholds;     // the units were judged by
  std::vector<ArchivedUnit> Units;  // in test list order
  std::string RoomOnPaper;          // "seat,x,y" lines of the room as the test left it
};

// What the test's seats were judged by besides their rows.
TestConditions ConditionsOf(const ArchivedTest& test);

// One line of the archive's list.
struct ArchivedTestSummary {
  std::int64_t Id = 0;
  std::int64_t StartedAt = 0;
  std::int64_t EndedAt = 0;
  std::uint32_t CuSerialNumber = 0;
  std::int32_t RunState = TestDone;
  int Units = 0;
  VerdictSummary Verdicts;
};

// The test the run has just finished, with the CU it ran on, every unit judged by `thresholds`.
ArchivedTest ArchivedTestOf(const TestRun& run, const CuIdentity& identity,
                            const CuContactState& contact, const TestParameters& parameters,
                            const VerdictThresholds& thresholds);

// The archive file. Write-ahead logged, so the window program and vlinstall-cli read while the
// other writes; a writer waits for another's transaction for a while instead of failing at once.
class TestHistory {
 public:
  static constexpr int SchemaVersion = 3;

  TestHistory() = default;
  ~TestHistory();
  TestHistory(const TestHistory&) = delete;
  TestHistory& operator=(const TestHistory&) = delete;

  // Opens the archive; a missing one is made when `create`. An older schema is upgraded. A file
  // that is not this program's archive (damaged, another program's, a newer version's) is
  // refused and left exactly as it is. A file that cannot be written is opened to be read only.
  // False with ErrorText() when not open afterwards.
  bool Open(const std::filesystem::path& file, bool create = true);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& ErrorText() const { return error_; }

  // What the tests kept from now on are judged by; the front end keeps it as the settings say.
  VerdictThresholds Thresholds;

  // Keeps the test whole or not at all; "" or the text that says why it failed. The new id is
  // written to `id` when given.
  std::string Archive(const ArchivedTest& test, std::int64_t* id = nullptr);
  // Newest first; nothing (with ErrorText()) when the file could not be read.
  std::optional<std::vector<ArchivedTestSummary>> List();
  // Nothing, with ErrorText(), when there is no such test or it could not be read.
  std::optional<ArchivedTest> Load(std::int64_t id);
  // False, with ErrorText(), when there is no such test or it could not be removed.
  bool Delete(std::int64_t id);

 private:
  bool Fail(const std::string& what);
  bool Exec(const char* sql);
  bool OpenAs(const std::string& name, int flags);
  // Read only: a file of an older schema is refused, since it cannot be upgraded.
  bool Prepare(bool readOnly);
  bool Upgrade();
  bool Intact();

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  std::string error_;
};

// What a front end says when the archive could not be opened.
std::string HistoryUnavailableText(const TestHistory& history);

// How the front ends write how a test ended.
std::string RunStateText(std::int32_t state);

}  // namespace vl
