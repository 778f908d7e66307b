/*
 * Keeps finished tests in a SQLite archive file and reads them back. Open opens or creates the
 * file, and Prepare checks the file's application id and schema version before Upgrade builds or
 * extends the schema inside one write transaction. Archive writes a test row and one row per unit
 * in a single transaction; List, Load and Delete read or remove those rows, and each reports
 * failure through error_, which Fail builds. The Statement and Transaction helpers finalize
 * statements and roll back uncommitted work on every early return, and the pass trends travel as
 * packed blobs through EncodePasses and DecodePasses.
 */
#include "TestHistory.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "PathText.h"

namespace vl {

namespace {

// "VLHI": the mark of this program's archive, so another program's SQLite file is never taken
// for one.
constexpr int ApplicationId = 0x564C4849;
// Milliseconds a statement waits for another connection's lock before it fails as busy.
constexpr int WriteWaitMs = 5000;

// Each level has three REAL columns, such as cu_audio1_min, cu_audio1_max and cu_audio1_mean, for
// 21 in all, in the order of LevelsOf.
constexpr std::array<const char*, 7> LevelColumns = {
    "cu_audio1", "cu_audio2", "cu_audio3", "cu_data", "du_audio", "du_data", "battery"};
constexpr std::array<const char*, 3> LevelParts = {"min", "max", "mean"};

// Each name is preceded by ", " so the list can follow other columns directly. `type` is appended
// to every name: " REAL NOT NULL" for the schema, or "" for a plain column list.
std::string LevelColumnList(const char* type) {
  std::string list;
  for (const char* level : LevelColumns)
    for (const char* part : LevelParts) list += std::string(", ") + level + "_" + part + type;
  return list;
}

// The first schema; later versions are reached by the upgrade steps below, for a new archive
// as for an old one.
std::string SchemaVersion1() {
  // The unit table is keyed by test and position and has no rowid; with foreign keys on, deleting
  // a test cascades to its units.
  return "CREATE TABLE tests ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, started_at INTEGER NOT NULL, "
         "ended_at INTEGER NOT NULL, program_version TEXT NOT NULL, run_state INTEGER NOT NULL, "
         "cu_version INTEGER NOT NULL, du_version_7k INTEGER NOT NULL, "
         "du_version_8k INTEGER NOT NULL, du_version_16k INTEGER NOT NULL, "
         "cu_serial INTEGER NOT NULL, cu_generation INTEGER NOT NULL, "
         "test_what INTEGER NOT NULL, max_test_time INTEGER NOT NULL, "
         "elapsed_test_time INTEGER NOT NULL, samples INTEGER NOT NULL, "
         "report_timeout INTEGER NOT NULL, offline_count INTEGER NOT NULL, raw INTEGER NOT NULL, "
         "cu_contact INTEGER NOT NULL, du_supported INTEGER NOT NULL, "
         "cu_levels BLOB NOT NULL, mute_levels BLOB NOT NULL, unit_count INTEGER NOT NULL);"
         "CREATE TABLE units ("
         "test_id INTEGER NOT NULL REFERENCES tests(id) ON DELETE CASCADE, "
         "position INTEGER NOT NULL, seat INTEGER NOT NULL, unit_id INTEGER NOT NULL, "
         "status INTEGER NOT NULL, last_result INTEGER NOT NULL, contact INTEGER NOT NULL, "
         "no_contact INTEGER NOT NULL" +
         LevelColumnList(" REAL NOT NULL") +
         ", passes BLOB NOT NULL, PRIMARY KEY (test_id, position)) WITHOUT ROWID;"
         "CREATE INDEX tests_by_end ON tests (ended_at);";
}

// Version 2 judges every unit; tests archived before are "not tested", with the default limits.
constexpr const char* UpgradeToVersion2 =
    "ALTER TABLE units ADD COLUMN verdict INTEGER NOT NULL DEFAULT 3;"
    "ALTER TABLE units ADD COLUMN reasons TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE tests ADD COLUMN fail_emf REAL NOT NULL DEFAULT 10;"
    "ALTER TABLE tests ADD COLUMN weak_emf REAL NOT NULL DEFAULT 30;"
    "ALTER TABLE tests ADD COLUMN fail_margin_db REAL NOT NULL DEFAULT 6;"
    "ALTER TABLE tests ADD COLUMN weak_margin_db REAL NOT NULL DEFAULT 12;"
    "ALTER TABLE tests ADD COLUMN battery_low REAL NOT NULL DEFAULT 4.6;"
    "ALTER TABLE tests ADD COLUMN pass_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE tests ADD COLUMN weak_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE tests ADD COLUMN fail_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE tests ADD COLUMN not_tested_count INTEGER NOT NULL DEFAULT 0;"
    "UPDATE tests SET not_tested_count = unit_count;";

// Version 3 keeps what a report of the test needs to be printed again as it was: which channels
// were sampled, the mute levels as read, the room on paper; and who answered in a unit's place.
// Tests kept before were not judged by the mute level.
constexpr const char* UpgradeToVersion3 =
    "ALTER TABLE tests ADD COLUMN cu_sampled INTEGER NOT NULL DEFAULT 15;"
    "ALTER TABLE tests ADD COLUMN mute_read INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE tests ADD COLUMN weak_mute_margin_db REAL NOT NULL DEFAULT 6;"
    "ALTER TABLE tests ADD COLUMN room_on_paper TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE units ADD COLUMN answered_by INTEGER NOT NULL DEFAULT 0;";

// One prepared statement, finalized on every way out.
class Statement {
 public:
  // A failed prepare leaves the handle null, which operator bool reports; finalizing a null handle
  // in the destructor does nothing.
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return s_ != nullptr; }
  sqlite3_stmt* get() const { return s_; }

  // Each Bind fills the next parameter, counted from 1, so the binds must come in the order of the
  // placeholders.
  Statement& Bind(std::int64_t value) {
    sqlite3_bind_int64(s_, ++bound_, value);
    return *this;
  }
  Statement& Bind(double value) {
    sqlite3_bind_double(s_, ++bound_, value);
    return *this;
  }
  Statement& Bind(const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before Step runs.
    sqlite3_bind_text(s_, ++bound_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(const std::vector<std::uint8_t>& bytes) {
    // A null pointer would bind NULL, not an empty blob.
    static const std::uint8_t none = 0;
    sqlite3_bind_blob(s_, ++bound_, bytes.empty() ? &none : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() { return sqlite3_step(s_); }
  // Rewinds the statement for another row and restarts the bind count; the old bindings stay until
  // they are bound again.
  void Reset() {
    sqlite3_reset(s_);
    bound_ = 0;
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(s_, column); }
  double Real(int column) const { return sqlite3_column_double(s_, column); }
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(s_, column);
    // A NULL column reads as an empty string, and the byte count keeps any embedded zero bytes.
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
                : std::string();
  }
  std::vector<std::uint8_t> Blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, column));
    // A NULL blob and an empty blob both read as an empty vector.
    return bytes ? std::vector<std::uint8_t>(
                       bytes, bytes + static_cast<std::size_t>(sqlite3_column_bytes(s_, column)))
                 : std::vector<std::uint8_t>();
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int bound_ = 0;
};

// A pass is kept as its number (4 bytes, little-endian) and its seven mean steps.
constexpr std::size_t PassBytes = 11;

// Example: pass 3 becomes the bytes 03 00 00 00 followed by its seven mean bytes, so each pass
// takes 11 bytes, kept in stored order.
std::vector<std::uint8_t> EncodePasses(const std::vector<PassLevels>& passes) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(passes.size() * PassBytes);
  for (const PassLevels& p : passes) {
    const auto pass = static_cast<std::uint32_t>(p.Pass);
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(pass >> shift));
    bytes.insert(bytes.end(), p.Means.begin(), p.Means.end());
  }
  return bytes;
}

std::vector<PassLevels> DecodePasses(const std::vector<std::uint8_t>& bytes) {
  // Only whole records are read: trailing bytes short of 11 are ignored, and an empty blob gives
  // no passes.
  std::vector<PassLevels> passes(bytes.size() / PassBytes);
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const std::uint8_t* b = bytes.data() + i * PassBytes;
    // The top byte is widened to unsigned before the shift by 24, so a byte of 0x80 or more does
    // not shift into the sign bit of an int.
    passes[i].Pass = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 |
                                               static_cast<std::uint32_t>(b[3]) << 24);
    std::memcpy(passes[i].Means.data(), b + 4, 7);
  }
  return passes;
}

std::vector<std::uint8_t> EncodeCuLevels(const std::array<std::array<std::uint32_t, 3>, 4>& l) {
  std::vector<std::uint8_t> bytes;
  for (const auto& channel : l)
    for (std::uint32_t step : channel) bytes.push_back(static_cast<std::uint8_t>(step));
  return bytes;
}

std::string JoinReasons(const std::vector<std::string>& reasons) {
  std::string text;
  // Reasons are joined by newlines, with none before the first.
  for (const std::string& r : reasons) text += (text.empty() ? "" : "\n") + r;
  return text;
}

std::vector<std::string> SplitReasons(const std::string& text) {
  std::vector<std::string> reasons;
  std::size_t from = 0;
  while (from < text.size()) {
    // find returns npos when no newline is left, and min turns that into the end of the text. A
    // trailing newline adds no empty reason, and empty text gives an empty list.
    const std::size_t end = std::min(text.find('\n', from), text.size());
    reasons.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return reasons;
}

// The order matches LevelColumns, so the loops over this array pair each VoltTriple with its three
// columns.
std::array<VoltTriple*, 7> LevelsOf(ResultRow& row) {
  return {&row.CuAudio1, &row.CuAudio2, &row.CuAudio3, &row.CuData,
          &row.DuAudio,  &row.DuData,   &row.Battery};
}

std::int64_t MillisecondsOf(std::chrono::system_clock::time_point t) {
  // Times are stored as milliseconds since the system clock's epoch.
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Order matters: Archive binds and Load reads these columns by position, and the thresholds from
// fail_emf to weak_mute_margin_db must follow the order of ThresholdFields.
constexpr const char* TestColumns =
    "id, started_at, ended_at, program_version, run_state, cu_version, du_version_7k, "
    "du_version_8k, du_version_16k, cu_serial, cu_generation, test_what, max_test_time, "
    "elapsed_test_time, samples, report_timeout, offline_count, raw, cu_contact, du_supported, "
    "cu_levels, mute_levels, unit_count, pass_count, weak_count, fail_count, not_tested_count, "
    "fail_emf, weak_emf, fail_margin_db, weak_margin_db, battery_low, weak_mute_margin_db, "
    "cu_sampled, mute_read, room_on_paper";

constexpr const char* UnitColumns =
    "test_id, position, seat, unit_id, status, last_result, contact, no_contact, passes, "
    "verdict, reasons, answered_by";

// Example: a count of 3 gives "?, ?, ?".
std::string Placeholders(int count) {
  std::string list = "?";
  for (int i = 1; i < count; ++i) list += ", ?";
  return list;
}

// Ends a transaction that was not committed.
class Transaction {
 public:
  // The caller must already have begun the transaction; this object only ends it.
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    // An early return before Committed rolls back everything the transaction did.
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Committed() { committed_ = true; }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

// The file as a URI that opens it read only without locks or shared memory.
std::string ImmutableUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  // The path is made absolute and written as UTF-8. '%', '?' and '#' are percent-escaped because
  // in a URI they would otherwise start an escape, the query or a fragment.
  for (const char c : PathUtf8(std::filesystem::absolute(file))) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

ArchivedTest ArchivedTestOf(const TestRun& run, const CuIdentity& identity,
                            const CuContactState& contact, const TestParameters& parameters,
                            const VerdictThresholds& thresholds) {
  ArchivedTest t;
  // EndedAt is the moment the test is archived.
  t.StartedAt = MillisecondsOf(run.StartedAt());
  t.EndedAt = MillisecondsOf(std::chrono::system_clock::now());
  t.ProgramVersion = VL_VERSION;
  t.RunState = run.RunState();
  t.Identity = identity;
  t.Settings = parameters;
  // The settings are archived without the port.
  t.Settings.Port = {};
  t.ElapsedTestTime = run.ElapsedTestTime();
  t.CuContactEstablished = contact.CuContactEstablished.load();
  t.DuMeasurementsSupported = contact.DuMeasurementsSupported;
  t.CuChannelLevels = run.CuChannelLevels();
  t.CuSampled = run.CuSampled();
  t.MuteLevels = run.MuteLevels();
  t.MuteLevelsRead = run.MuteLevelsRead();
  t.Thresholds = thresholds;
  t.RoomOnPaper = run.RoomOnPaper();
  // JudgeRows must give one verdict per row, in row order, because the loop indexes both with i;
  // the reasons are moved out of the verdicts.
  RunVerdicts verdicts = JudgeRows(run.Rows(), run.Conditions(), thresholds);
  t.Units.reserve(run.Rows().size());
  for (std::size_t i = 0; i < run.Rows().size(); ++i)
    t.Units.push_back(
        {run.Rows()[i], verdicts.Units[i].Value, std::move(verdicts.Units[i].Reasons)});
  return t;
}

TestConditions ConditionsOf(const ArchivedTest& test) {
  // Rebuilds the judging conditions from the archived noise, mute levels and DU support alone.
  return {NoiseHeard(test.CuChannelLevels, test.CuSampled),
          MuteLevelsHeard(test.MuteLevels, test.MuteLevelsRead), test.DuMeasurementsSupported};
}

std::string HistoryUnavailableText(const TestHistory& history) {
  std::string text = history.ErrorText();
  // A full stop is added only when the error text does not already end in one.
  if (!text.empty() && text.back() != '.') text += '.';
  return text + " Tests are not kept in the history until this is mended.";
}

std::string RunStateText(std::int32_t state) {
  // A state outside RunStateTexts reads as "state N", such as "state 7".
  return state >= 0 && state < static_cast<std::int32_t>(RunStateTexts.size())
             ? std::string(RunStateTexts[static_cast<std::size_t>(state)])
             : "state " + std::to_string(state);
}

TestHistory::~TestHistory() {
  Close();
}

// Always returns false, so bool methods can return it directly; SQLite's message is added only
// while a handle is open.
bool TestHistory::Fail(const std::string& what) {
  error_ = "The test history " + PathText(file_) + " " + what;
  if (db_) error_ += ": " + std::string(sqlite3_errmsg(db_));
  return false;
}

bool TestHistory::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Any earlier file is closed first. A missing file is an error unless `create` is set, in which
// case it is created read-write.
bool TestHistory::Open(const std::filesystem::path& file, bool create) {
  Close();
  file_ = file;
  error_.clear();
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  if (!exists && !create) {
    error_ = "There is no test history " + PathText(file) + " yet.";
    return false;
  }
  if (OpenAs(PathUtf8(file_), SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE)))
    return true;
  // A disk that cannot be written (read-only, full) still lets an intact archive be read; on a
  // read-only disk the write-ahead log's shared memory cannot be made, so the file is read as
  // one that nobody changes.
  const std::string error = error_;
  // A missing file is not retried read only; the plain read-only open is tried before the
  // immutable URI.
  if (exists && (OpenAs(PathUtf8(file_), SQLITE_OPEN_READONLY) ||
                 OpenAs(ImmutableUri(file_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)))
    return true;
  // Neither read-only way worked, so the error reported is the one from the read-write open.
  error_ = error;
  return false;
}

bool TestHistory::OpenAs(const std::string& name, int flags) {
  error_.clear();
  // Even a failed open can leave a handle in db_, which Close below releases.
  if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    Fail("cannot be opened");
  } else {
    sqlite3_busy_timeout(db_, WriteWaitMs);
    if (Prepare((flags & SQLITE_OPEN_READONLY) != 0)) return true;
  }
  const std::string error = error_;
  Close();
  error_ = error;
  return false;
}

// A search that found nothing in a damaged file says the file cannot be read, not that the test
// is missing.
bool TestHistory::Intact() {
  // quick_check(1) reports at most one problem and returns "ok" for a sound file.
  Statement check(db_, "PRAGMA quick_check(1)");
  if (check && check.Step() == SQLITE_ROW && check.Text(0) == "ok") return true;
  error_ = "The test history " + PathText(file_) + " cannot be read: the file is damaged.";
  return false;
}

// Reads the file's marks before anything is written, so a file that is not ours stays as it was.
bool TestHistory::Prepare(bool readOnly) {
  Statement marks(db_,
                  "SELECT (SELECT application_id FROM pragma_application_id), "
                  "(SELECT user_version FROM pragma_user_version), "
                  "(SELECT count(*) FROM sqlite_master)");
  // The three values come in one row: the application id, the schema version and the number of
  // schema objects.
  if (!marks || marks.Step() != SQLITE_ROW) return Fail("cannot be opened");
  // A file with no id, no version and no objects is new, and Upgrade claims it; any other file
  // must carry this program's id.
  const bool empty = marks.Int(0) == 0 && marks.Int(1) == 0 && marks.Int(2) == 0;
  if (!empty && marks.Int(0) != ApplicationId) {
    error_ = "The file " + PathText(file_) + " is not a test history of this program.";
    return false;
  }
  if (marks.Int(1) > SchemaVersion) {
    error_ = "The test history " + PathText(file_) + " was written by a newer version (schema " +
             std::to_string(marks.Int(1)) + ").";
    return false;
  }
  const bool current = marks.Int(1) == SchemaVersion;
  marks.Reset();
  // Read only, the file is usable only at the current schema, because an upgrade would have to
  // write.
  if (readOnly) return current || Fail("cannot be upgraded on a disk that cannot be written");
  // WAL lets readers go on while one writer writes, synchronous FULL syncs on each commit, and
  // foreign_keys makes the cascade from tests to units take effect.
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") ||
      !Exec("PRAGMA foreign_keys=ON"))
    return Fail("cannot be opened");
  return current || Upgrade();
}

bool TestHistory::Upgrade() {
  // BEGIN IMMEDIATE takes the write lock before the version is read, so two programs cannot both
  // run the same upgrade.
  if (!Exec("BEGIN IMMEDIATE")) return Fail("cannot be upgraded");
  Transaction transaction(db_);
  // Another program may have made or upgraded it meanwhile.
  Statement version(db_, "SELECT user_version FROM pragma_user_version");
  if (!version || version.Step() != SQLITE_ROW) return Fail("cannot be upgraded");
  const std::int64_t from = version.Int(0);
  version.Reset();
  // The steps run in turn from the version found. Version 0 builds version 1 and marks the file,
  // and then both upgrades follow; version 2 runs only the step to 3.
  if (from == 0 && (!Exec(SchemaVersion1().c_str()) ||
                    !Exec(("PRAGMA application_id=" + std::to_string(ApplicationId)).c_str())))
    return Fail("cannot be made");
  if (from <= 1 && !Exec(UpgradeToVersion2)) return Fail("cannot be upgraded");
  if (from <= 2 && !Exec(UpgradeToVersion3)) return Fail("cannot be upgraded");
  // The version is written last, inside the transaction, so a failed step leaves the file at its
  // old version.
  if (!Exec(("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str()) || !Exec("COMMIT"))
    return Fail("cannot be upgraded");
  transaction.Committed();
  return true;
}

void TestHistory::Close() {
  // sqlite3_close_v2 defers the close until any statements still open are finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::string TestHistory::Archive(const ArchivedTest& test, std::int64_t* id) {
  // Returns the error text, or an empty string on success; without a handle it returns the error
  // left by the open.
  if (!db_) return error_.empty() ? "The test history is not open." : error_;
  const auto failed = [this] {
    Fail("could not keep the test");
    return error_;
  };
  if (!Exec("BEGIN IMMEDIATE")) return failed();
  Transaction transaction(db_);
  VerdictSummary counts;
  // The verdict counts are stored with the test, so List need not read the units.
  for (const ArchivedUnit& u : test.Units) counts.Add(u.Verdict);
  // Skips the leading "id, " so that SQLite assigns the id; that leaves 35 columns, and a
  // placeholder for each.
  const std::string columns = TestColumns + std::strlen("id, ");
  Statement insertTest(db_,
                       "INSERT INTO tests (" + columns + ") VALUES (" + Placeholders(35) + ")");
  if (!insertTest) return failed();
  const CuIdentity& cu = test.Identity;
  const TestParameters& p = test.Settings;
  // The binds follow TestColumns without the id: 22 values up to unit_count, then the four verdict
  // counts, the thresholds and the last three columns.
  insertTest.Bind(test.StartedAt)
      .Bind(test.EndedAt)
      .Bind(test.ProgramVersion)
      .Bind(std::int64_t{test.RunState})
      .Bind(std::int64_t{cu.CuVersion})
      .Bind(std::int64_t{cu.DuVersion7k})
      .Bind(std::int64_t{cu.DuVersion8k})
      .Bind(std::int64_t{cu.DuVersion16k})
      .Bind(std::int64_t{cu.CuSerialNumber})
      .Bind(std::int64_t{cu.CuGeneration})
      .Bind(std::int64_t{p.TestWhat})
      .Bind(std::int64_t{p.MaxTestTime})
      .Bind(std::int64_t{test.ElapsedTestTime})
      .Bind(std::int64_t{p.SampleCount})
      .Bind(std::int64_t{p.ReportTimeoutSeconds})
      .Bind(std::int64_t{p.OfflineCount})
      .Bind(std::int64_t{p.Raw})
      .Bind(std::int64_t{test.CuContactEstablished})
      .Bind(std::int64_t{test.DuMeasurementsSupported})
      .BindBlob(EncodeCuLevels(test.CuChannelLevels))
      .BindBlob({test.MuteLevels.begin(), test.MuteLevels.end()})
      .Bind(static_cast<std::int64_t>(test.Units.size()));
  for (int count : {counts.Pass, counts.Weak, counts.Fail, counts.NotTested})
    insertTest.Bind(std::int64_t{count});
  for (ThresholdField field : ThresholdFields)
    insertTest.Bind(ThresholdValue(test.Thresholds, field));
  std::int64_t sampled = 0;
  // Sampled channels are packed as bits, with channel c at bit c, so all four sampled is 15, the
  // default of version 3.
  for (std::size_t c = 0; c < 4; ++c) sampled |= std::int64_t{test.CuSampled[c]} << c;
  insertTest.Bind(sampled).Bind(std::int64_t{test.MuteLevelsRead}).Bind(test.RoomOnPaper);
  if (insertTest.Step() != SQLITE_DONE) return failed();
  // AUTOINCREMENT gives the new test an id that is never reused, and that id keys the unit rows.
  const std::int64_t newId = sqlite3_last_insert_rowid(db_);

  // The 12 unit columns plus the 21 level columns.
  Statement insertUnit(db_, "INSERT INTO units (" + std::string(UnitColumns) + LevelColumnList("") +
                                ") VALUES (" + Placeholders(12 + 21) + ")");
  if (!insertUnit) return failed();
  std::int64_t position = 0;
  for (const ArchivedUnit& u : test.Units) {
    // A copy, because LevelsOf takes a mutable row.
    ResultRow row = u.Row;
    // position keeps the order of the test list, which Load restores with ORDER BY position.
    insertUnit.Bind(newId)
        .Bind(position++)
        .Bind(std::int64_t{row.SeatNumber})
        .Bind(std::int64_t{row.DelegateUnitID})
        .Bind(std::int64_t{row.UnitStatus})
        .Bind(std::int64_t{row.LastResultCode})
        .Bind(std::int64_t{row.ContactCount})
        .Bind(std::int64_t{row.NoContactCount})
        .BindBlob(EncodePasses(row.Passes))
        .Bind(static_cast<std::int64_t>(u.Verdict))
        .Bind(JoinReasons(u.Reasons))
        .Bind(std::int64_t{row.AnsweredBy});
    for (const VoltTriple* level : LevelsOf(row))
      insertUnit.Bind(double{level->Min}).Bind(double{level->Max}).Bind(double{level->Mean});
    if (insertUnit.Step() != SQLITE_DONE) return failed();
    // The reset comes before the next unit, so binding starts again from the first parameter.
    insertUnit.Reset();
  }
  if (!Exec("COMMIT")) return failed();
  transaction.Committed();
  // The id is written out only after the commit.
  if (id) *id = newId;
  return {};
}

std::optional<std::vector<ArchivedTestSummary>> TestHistory::List() {
  if (!db_) return std::nullopt;
  // Newest finished test first; tests that end in the same millisecond are ordered by id, newest
  // first.
  Statement list(db_,
                 "SELECT id, started_at, ended_at, cu_serial, run_state, unit_count, pass_count, "
                 "weak_count, fail_count, not_tested_count FROM tests "
                 "ORDER BY ended_at DESC, id DESC");
  if (!list) {
    Fail("cannot be read");
    return std::nullopt;
  }
  std::vector<ArchivedTestSummary> tests;
  int step = SQLITE_ROW;
  // Any result other than SQLITE_ROW ends the loop, and only SQLITE_DONE counts as a complete
  // read.
  while ((step = list.Step()) == SQLITE_ROW) {
    ArchivedTestSummary t;
    t.Id = list.Int(0);
    t.StartedAt = list.Int(1);
    t.EndedAt = list.Int(2);
    t.CuSerialNumber = static_cast<std::uint32_t>(list.Int(3));
    t.RunState = static_cast<std::int32_t>(list.Int(4));
    t.Units = static_cast<int>(list.Int(5));
    t.Verdicts = {static_cast<int>(list.Int(6)), static_cast<int>(list.Int(7)),
                  static_cast<int>(list.Int(8)), static_cast<int>(list.Int(9))};
    tests.push_back(t);
  }
  if (step != SQLITE_DONE) {
    Fail("cannot be read");
    return std::nullopt;
  }
  return tests;
}

std::optional<ArchivedTest> TestHistory::Load(std::int64_t id) {
  if (!db_) return std::nullopt;
  const auto failed = [this]() -> std::optional<ArchivedTest> {
    Fail("cannot be read");
    return std::nullopt;
  };
  // One read transaction, so a delete in another program cannot split the test.
  if (!Exec("BEGIN")) return failed();
  Transaction transaction(db_);
  Statement select(db_, "SELECT " + std::string(TestColumns) + " FROM tests WHERE id = ?");
  if (!select) return failed();
  select.Bind(id);
  const int found = select.Step();
  // No row can mean either a missing test or a damaged file, and Intact decides which message is
  // left in error_.
  if (found == SQLITE_DONE) {
    if (Intact()) error_ = "There is no test " + std::to_string(id) + " in the test history.";
    return std::nullopt;
  }
  if (found != SQLITE_ROW) return failed();
  ArchivedTest t;
  int c = 0;
  // Reads the next column as an integer; the blob and text columns advance c by hand.
  const auto next = [&] { return select.Int(c++); };
  t.Id = next();
  t.StartedAt = next();
  t.EndedAt = next();
  t.ProgramVersion = select.Text(c++);
  t.RunState = static_cast<std::int32_t>(next());
  t.Identity.CuVersion = static_cast<std::uint16_t>(next());
  t.Identity.DuVersion7k = static_cast<std::uint16_t>(next());
  t.Identity.DuVersion8k = static_cast<std::uint16_t>(next());
  t.Identity.DuVersion16k = static_cast<std::uint16_t>(next());
  t.Identity.CuSerialNumber = static_cast<std::uint32_t>(next());
  t.Identity.CuGeneration = static_cast<std::int32_t>(next());
  t.Settings.TestWhat = static_cast<int>(next());
  t.Settings.MaxTestTime = static_cast<std::uint32_t>(next());
  t.ElapsedTestTime = static_cast<std::uint32_t>(next());
  t.Settings.SampleCount = static_cast<int>(next());
  t.Settings.ReportTimeoutSeconds = static_cast<int>(next());
  t.Settings.OfflineCount = static_cast<int>(next());
  t.Settings.Raw = next() != 0;
  t.CuContactEstablished = next() != 0;
  t.DuMeasurementsSupported = next() != 0;
  const std::vector<std::uint8_t> cuLevels = select.Blob(c++);
  // At most 12 bytes are read, and a shorter blob leaves the later levels at their defaults.
  for (std::size_t i = 0; i < std::min<std::size_t>(cuLevels.size(), 12); ++i)
    t.CuChannelLevels[i / 3][i % 3] = cuLevels[i];
  const std::vector<std::uint8_t> mute = select.Blob(c++);
  // Likewise at most four mute bytes are read.
  for (std::size_t i = 0; i < std::min<std::size_t>(mute.size(), 4); ++i) t.MuteLevels[i] = mute[i];
  c = 27;  // past the unit and verdict counts
  for (ThresholdField field : ThresholdFields)
    ThresholdValue(t.Thresholds, field) = select.Real(c++);
  const std::int64_t sampled = next();
  // Bit s of cu_sampled marks channel s as sampled.
  for (std::size_t s = 0; s < 4; ++s) t.CuSampled[s] = (sampled >> s & 1) != 0;
  t.MuteLevelsRead = next() != 0;
  t.RoomOnPaper = select.Text(c++);

  Statement units(db_, "SELECT " + std::string(UnitColumns) + LevelColumnList("") +
                           " FROM units WHERE test_id = ? ORDER BY position");
  if (!units) return failed();
  units.Bind(id);
  int step = SQLITE_ROW;
  while ((step = units.Step()) == SQLITE_ROW) {
    ArchivedUnit u;
    ResultRow& row = u.Row;
    // Columns 0 and 1, the test id and the position, are not read back.
    row.SeatNumber = static_cast<std::int32_t>(units.Int(2));
    row.DelegateUnitID = static_cast<std::int32_t>(units.Int(3));
    row.UnitStatus = static_cast<std::int32_t>(units.Int(4));
    row.LastResultCode = static_cast<std::int32_t>(units.Int(5));
    row.ContactCount = static_cast<std::int32_t>(units.Int(6));
    row.NoContactCount = static_cast<std::int32_t>(units.Int(7));
    row.Passes = DecodePasses(units.Blob(8));
    const std::int64_t verdict = units.Int(9);
    // A verdict outside the enum's range loads as not tested.
    u.Verdict = verdict >= 0 && verdict <= static_cast<std::int64_t>(Verdict::NotTested)
                    ? static_cast<Verdict>(verdict)
                    : Verdict::NotTested;
    u.Reasons = SplitReasons(units.Text(10));
    row.AnsweredBy = static_cast<std::int32_t>(units.Int(11));
    // The 21 level columns follow the 12 unit columns, in LevelColumns order.
    int column = 12;
    for (VoltTriple* level : LevelsOf(row)) {
      level->Min = static_cast<float>(units.Real(column++));
      level->Max = static_cast<float>(units.Real(column++));
      level->Mean = static_cast<float>(units.Real(column++));
    }
    t.Units.push_back(std::move(u));
  }
  // If the read fails, the units read so far are dropped together with the test.
  if (step != SQLITE_DONE) return failed();
  return t;
}

bool TestHistory::Delete(std::int64_t id) {
  if (!db_) return false;
  if (!Exec("BEGIN IMMEDIATE")) return Fail("could not remove a test");
  Transaction transaction(db_);
  // Both deletes run in one write transaction, so a failure leaves the test and its units in
  // place.
  Statement units(db_, "DELETE FROM units WHERE test_id = ?");
  Statement test(db_, "DELETE FROM tests WHERE id = ?");
  if (!units || !test || units.Bind(id).Step() != SQLITE_DONE ||
      test.Bind(id).Step() != SQLITE_DONE)
    return Fail("could not remove a test");
  // Counts the rows changed by the last statement, the delete from tests; zero means there was no
  // such test, and the destructor rolls back the delete of the units.
  if (sqlite3_changes(db_) == 0) {
    if (Intact()) error_ = "There is no test " + std::to_string(id) + " in the test history.";
    return false;
  }
  if (!Exec("COMMIT")) return Fail("could not remove a test");
  transaction.Committed();
  return true;
}

}  // namespace vl
