/*
 * Keeps a full in-memory copy of one SQLite table of seat test results, sorted by SeatNumber,
 * behind a dataset-like interface: a cursor held as a key, First/Next/Last/Locate/bookmarks, and
 * an edit buffer filled by Insert or Edit and then written by Post or dropped by Cancel. Writes go
 * to the file first through prepared statements, and the copy is changed only after a write
 * succeeds. While DisableControls is in force, writes gather in one walk transaction and
 * notifications stop; the outermost EnableControls commits and notifies once, and TableWalk wraps
 * that pair around a bookmark. Failures store a message in error_ and return false. A failed
 * commit reconnects and reloads through Recover.
 */
#include "TestTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "PathText.h"

namespace vl {

namespace {

constexpr std::string_view kTableName = "DelegateUnitContactTest2";

using Type = TestTable::FieldType;

// The order must match the file's columns, which Connect checks, and the Field indices, which Info
// indexes by. Size is the character limit Cut applies to Text fields; the other types have 0.
const std::array<TestTable::FieldInfo, TestTable::FieldCount> kFields = {{
    {"SeatNumber", Type::Integer, 0},       {"DelegateUnitID", Type::Integer, 0},
    {"TestThisUnit", Type::Text, 8},        {"Status", Type::Text, 16},
    {"CUACOneMinLevel", Type::Text, 16},    {"CUACOneMaxLevel", Type::Text, 16},
    {"CUACOneMeanLevel", Type::Text, 16},   {"CUACTwoMinLevel", Type::Text, 16},
    {"CUACTwoMaxLevel", Type::Text, 16},    {"CUACTwoMeanLevel", Type::Text, 16},
    {"CUACThreeMinLevel", Type::Text, 16},  {"CUACThreeMaxLevel", Type::Text, 16},
    {"CUACThreeMeanLevel", Type::Text, 16}, {"CUDCMinLevel", Type::Text, 16},
    {"CUDCMaxLevel", Type::Text, 16},       {"CUDCMeanLevel", Type::Text, 16},
    {"DUAudioMinLevel", Type::Text, 16},    {"DUAudioMaxLevel", Type::Text, 16},
    {"DUAudioMeanLevel", Type::Text, 16},   {"DUDataMinLevel", Type::Text, 16},
    {"DUDataMaxLevel", Type::Text, 16},     {"DUDataMeanLevel", Type::Text, 16},
    {"DUBatteryMinLevel", Type::Text, 16},  {"DUBatteryMaxLevel", Type::Text, 16},
    {"DUBatteryMeanLevel", Type::Text, 16}, {"ContactCounter", Type::Integer, 0},
    {"NoContactCounter", Type::Integer, 0}, {"PrintThis", Type::Boolean, 0},
}};

std::string ColumnList() {
  std::string list;
  for (const auto& f : kFields) {
    if (!list.empty()) list += ", ";
    list += f.Name;
  }
  return list;
}

std::string SelectSql() {
  return "SELECT " + ColumnList() + " FROM " + std::string(kTableName) + " ORDER BY SeatNumber";
}

// Produces numbered parameters ?1..?N in field order, so bind can use a field's index + 1.
std::string InsertSql() {
  std::string values;
  for (int i = 1; i <= TestTable::FieldCount; ++i)
    values += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return "INSERT INTO " + std::string(kTableName) + " (" + ColumnList() + ") VALUES (" + values +
         ")";
}

// Every column, SeatNumber included, is set from ?1..?N. The WHERE clause takes the old seat as
// ?N+1, so a changed key updates the row found under its previous number.
std::string UpdateSql() {
  std::string set;
  for (int i = 0; i < TestTable::FieldCount; ++i)
    set += (i > 0 ? ", " : "") + std::string(kFields[i].Name) + " = ?" + std::to_string(i + 1);
  return "UPDATE " + std::string(kTableName) + " SET " + set + " WHERE SeatNumber = ?" +
         std::to_string(TestTable::FieldCount + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The whole text must be a number: "12 " or "+12" fail, a leading '-' is accepted, and a value
// outside the int32 range fails rather than wrapping.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// At most `size` characters of UTF-8 text.
std::string Cut(std::string_view text, int size) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (!continuation && characters++ == size) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

const char* BooleanText(bool value) {
  return value ? "True" : "False";
}

const TestTable::FieldInfo& Info(TestTable::Field field) {
  return kFields[field];
}

bool Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

// The statements are prepared once per connection with the persistent flag and reused through
// reset. Prepare stops at the first failure and leaves the rest null; sqlite3_finalize ignores
// null pointers, so the destructor may finalize all five.
struct TestTable::Statements {
  explicit Statements(sqlite3* db) : db_(db) {}
  ~Statements() {
    for (sqlite3_stmt* s : {select, insert, update, remove, removeAll}) sqlite3_finalize(s);
  }
  bool Prepare() {
    const std::string removeAllSql = "DELETE FROM " + std::string(kTableName);
    return Prepare(SelectSql(), &select) && Prepare(InsertSql(), &insert) &&
           Prepare(UpdateSql(), &update) &&
           Prepare(removeAllSql + " WHERE SeatNumber = ?1", &remove) &&
           Prepare(removeAllSql, &removeAll);
  }
  bool Prepare(const std::string& sql, sqlite3_stmt** statement) {
    return sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, statement,
                              nullptr) == SQLITE_OK;
  }

  sqlite3* db_;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* removeAll = nullptr;
};

const std::array<TestTable::FieldInfo, TestTable::FieldCount>& TestTable::Fields() {
  return kFields;
}

TestTable::TestTable() = default;

TestTable::~TestTable() {
  Close();
}

// Returns false so callers can write `return Fail(...)`, or chain it with `||` as RequireOpen
// does.
bool TestTable::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool TestTable::RequireOpen() {
  return IsOpen() || Fail("The test table is not open");
}

void TestTable::Notify(ViewChange change) {
  // Nothing is sent during a walk; EnableControls sends one Rows change when it ends.
  if (suspend_ == 0 && viewListener_) viewListener_(change);
}

bool TestTable::Open(const std::filesystem::path& file, bool exclusive) {
  Close();
  file_ = file;
  exclusive_ = exclusive;
  if (!Connect()) return false;
  error_.clear();
  const Row* first = FirstVisibleFrom(0);
  // The cursor starts on the first visible row with bof set; eof is set too only when no row is
  // visible.
  MoveTo(first, true, first == nullptr);
  Notify(ViewChange::Rows);
  return true;
}

// Opens the file, takes the lock and reads every row; on failure nothing stays open.
bool TestTable::Connect() {
  const std::string name = PathText(file_);
  std::error_code ec;
  // Checked first because a read-write open without the create flag fails on a missing file with a
  // less clear message.
  if (!std::filesystem::exists(file_, ec))
    return Fail("The test table " + name + " does not exist");
  std::string failure;
  if (sqlite3_open_v2(PathUtf8(file_).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    failure = "The test table " + name + " cannot be opened: " + sqlite3_errmsg(db_);
  } else if (!Execute(db_, "PRAGMA synchronous = FULL") ||
             (exclusive_ && !Execute(db_, "PRAGMA locking_mode = EXCLUSIVE")) ||
             // The lock is taken now, not at the first write, so a second user is refused at once.
             !Execute(db_, exclusive_ ? "BEGIN EXCLUSIVE" : "BEGIN")) {
    // SQLITE_BUSY while taking the lock means another connection holds it, which is worth its own
    // message.
    failure = sqlite3_errcode(db_) == SQLITE_BUSY
                  ? "The test table " + name + " is in use by another program"
                  : "The test table " + name + " cannot be opened: " + sqlite3_errmsg(db_);
  } else {
    std::vector<std::string> columns;
    sqlite3_stmt* info = nullptr;
    // The table's column names in declaration order; if this query fails the list stays empty, and
    // the layout check below then fails.
    if (sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", -1, &info,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_text(info, 1, kTableName.data(), static_cast<int>(kTableName.size()),
                        SQLITE_STATIC);
      while (sqlite3_step(info) == SQLITE_ROW)
        columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
    }
    sqlite3_finalize(info);
    // The table must have exactly as many columns as kFields, with the same names in the same
    // order, case aside; an extra or reordered column rejects the file.
    const bool layout = std::equal(
        columns.begin(), columns.end(), kFields.begin(), kFields.end(),
        [](const std::string& c, const FieldInfo& f) { return EqualsIgnoringCase(c, f.Name); });
    // Created before the layout check so that Disconnect frees it on every failure path.
    statements_ = std::make_unique<Statements>(db_);
    if (!layout)
      failure = "The file " + name + " does not hold the test table";
    else if (!statements_->Prepare() || !LoadRows() || !Execute(db_, "COMMIT"))
      failure = "The test table " + name + " cannot be read: " + sqlite3_errmsg(db_);
  }
  if (failure.empty()) return true;
  Disconnect();
  rows_.clear();
  return Fail(failure);
}

void TestTable::Disconnect() {
  // Statements must be finalized before sqlite3_close, or the close fails with the connection left
  // open. An open walk transaction ends with the connection, hence the cleared flag.
  statements_.reset();
  sqlite3_close(db_);
  db_ = nullptr;
  walkTransaction_ = false;
}

bool TestTable::Close() {
  if (!IsOpen()) return true;
  // An unposted edit is dropped, not posted; a pending walk is committed, and its result is what
  // Close returns.
  state_ = EditingState::Browse;
  const bool committed = CommitWalk();
  Disconnect();
  rows_.clear();
  filteredValid_ = false;
  current_.reset();
  bof_ = eof_ = true;
  Notify(ViewChange::Rows);
  return committed;
}

bool TestTable::LoadRows() {
  sqlite3_stmt* s = statements_->select;
  // Rows are read into a local vector and replace rows_ only when the whole read reaches
  // SQLITE_DONE, so a failed read keeps the old rows. A NULL column stays an empty Value; text is
  // copied by byte length; Integer and Boolean columns are read as int.
  std::vector<std::unique_ptr<Row>> rows;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    auto row = std::make_unique<Row>();
    for (int i = 0; i < FieldCount; ++i) {
      if (sqlite3_column_type(s, i) == SQLITE_NULL) continue;
      if (kFields[i].Type == Type::Text)
        (*row)[i] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
      else
        (*row)[i] = sqlite3_column_int(s, i);
    }
    rows.push_back(std::move(row));
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) return false;
  rows_ = std::move(rows);
  filteredValid_ = false;
  return true;
}

// The rows as the file holds them; the cursor stays on its row, or the nearest one.
bool TestTable::Reload() {
  const bool loaded = LoadRows();
  KeepCursorNear();
  Notify(ViewChange::Rows);
  return loaded;
}

void TestTable::KeepCursorNear() {
  // Example: the cursor was on seat 5, which is gone. With rows 3 and 7 it moves to 7, with only 3
  // it moves to 3, and with no visible row it becomes empty.
  if (!current_ || Current()) return;
  const std::size_t position = LowerBound(*current_);
  const Row* row = FirstVisibleFrom(position);
  if (!row) row = LastVisibleBefore(position);
  current_ = row ? std::optional(KeyOf(*row)) : std::nullopt;
}

// A failed commit can leave the connection unusable; a new one reads the rows as last committed.
// When even that fails the table is closed.
bool TestTable::Recover(std::string failure) {
  Disconnect();
  if (Connect()) {
    KeepCursorNear();
  } else {
    failure += "; " + error_;
    state_ = EditingState::Browse;
    current_.reset();
    bof_ = eof_ = true;
  }
  Notify(ViewChange::Rows);
  return Fail(failure);
}

bool TestTable::Write(sqlite3_stmt* statement) {
  // The first write of a walk opens the transaction that later writes join; outside a walk each
  // statement commits on its own.
  if (suspend_ > 0 && !walkTransaction_) {
    if (!Execute(db_, "BEGIN")) {
      // Text is bound without copying and points into pending_; clearing the bindings drops those
      // pointers after every attempt.
      sqlite3_clear_bindings(statement);
      return Fail(std::string("The test table could not be saved: ") + sqlite3_errmsg(db_));
    }
    walkTransaction_ = true;
  }
  const int rc = sqlite3_step(statement);
  // The message is taken before the reset, while it still describes this step.
  const std::string failure =
      std::string("The test table could not be saved: ") + sqlite3_errmsg(db_);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (rc == SQLITE_DONE) return true;
  // Some failures (a full disk, an I/O error) make SQLite roll the whole transaction back.
  if (walkTransaction_ && sqlite3_get_autocommit(db_))
    return Recover(failure + "; the changes since the last save are lost");
  return Fail(failure);
}

// Returns an empty string when a test's results should fit, otherwise the reason they would not.
// Example: a 1,000,000-byte file with 200 rows needs 1,000,000 + 200 × 512 + 65,536 = 1,167,936
// bytes, reported rounded up as 1141 kB.
std::string TestTable::CheckRoomForWalk() {
  if (!RequireOpen()) return error_;
  const std::string name = PathText(file_);
  // Inside a walk the transaction already holds the write lock, so the probe is skipped. The probe
  // table is rolled back, so nothing of it stays in the file.
  if (!walkTransaction_) {
    // A change of the schema writes the first page: the journal and the lock are tried for real.
    const bool written = Execute(db_, "BEGIN") && Execute(db_, "CREATE TABLE vl_room_check(x)");
    const std::string why = sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) Execute(db_, "ROLLBACK");
    if (!written) return "The test table " + name + " cannot be written: " + why;
  }
  // The journal may hold every page of the file, and each row may grow to its widest results.
  constexpr std::uintmax_t RowBytes = 512, Slack = 64 * 1024;
  std::error_code sizeError, spaceError;
  const std::uintmax_t size = std::filesystem::file_size(file_, sizeError);
  const std::filesystem::space_info disk = std::filesystem::space(file_.parent_path(), spaceError);
  if (sizeError || spaceError) return {};  // nothing known of the disk: the write above has to do
  const std::uintmax_t needed = size + rows_.size() * RowBytes + Slack;
  if (disk.available >= needed) return {};
  return "The test table " + name + " cannot take the results of a test: its disk has " +
         std::to_string(disk.available / 1024) + " kB free, the results need " +
         std::to_string((needed + 1023) / 1024) + " kB";
}

bool TestTable::CommitWalk() {
  if (!walkTransaction_) return true;
  // The flag is cleared before COMMIT, so a failed commit is handled once by Recover and never
  // retried.
  walkTransaction_ = false;
  if (Execute(db_, "COMMIT")) return true;
  return Recover(std::string("The test table could not be saved: ") + sqlite3_errmsg(db_));
}

// Binary search, valid because rows_ stays sorted by unique seat numbers: the SELECT orders them,
// and Post inserts at LowerBound.
std::size_t TestTable::LowerBound(std::int32_t key) const {
  const auto it = std::lower_bound(
      rows_.begin(), rows_.end(), key,
      [](const std::unique_ptr<Row>& row, std::int32_t k) { return KeyOf(*row) < k; });
  return static_cast<std::size_t>(it - rows_.begin());
}

std::size_t TestTable::UpperBound(std::int32_t key) const {
  const std::size_t position = LowerBound(key);
  // Keys are unique, so at most one row matches, and the upper bound is one past it.
  return position < rows_.size() && KeyOf(*rows_[position]) == key ? position + 1 : position;
}

bool TestTable::Visible(const Row& row) const {
  if (!filtered_) return true;
  const auto* print = std::get_if<std::int32_t>(&row[PrintThis]);
  // With the filter on, only rows whose PrintThis holds a nonzero integer are visible; a NULL
  // hides the row.
  return print && *print != 0;
}

const TestTable::Row* TestTable::Current() const {
  // The cursor is a key rather than a pointer, so it survives reloads and insertions; a key whose
  // row is gone gives no current row.
  if (!current_) return nullptr;
  const std::size_t position = LowerBound(*current_);
  if (position == rows_.size() || KeyOf(*rows_[position]) != *current_) return nullptr;
  return rows_[position].get();
}

const TestTable::Row* TestTable::FirstVisibleFrom(std::size_t position) const {
  for (; position < rows_.size(); ++position)
    if (Visible(*rows_[position])) return rows_[position].get();
  return nullptr;
}

const TestTable::Row* TestTable::LastVisibleBefore(std::size_t position) const {
  while (position-- > 0)
    if (Visible(*rows_[position])) return rows_[position].get();
  return nullptr;
}

void TestTable::MoveTo(const Row* row, bool bof, bool eof) {
  current_ = row ? std::optional(KeyOf(*row)) : std::nullopt;
  bof_ = bof;
  eof_ = eof;
  Notify(ViewChange::CurrentRow);
}

bool TestTable::SaveBeforeMove() {
  // A pending edit is posted before any move; when Post fails the move is refused.
  return !Editing() || Post();
}

bool TestTable::First() {
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  const Row* row = FirstVisibleFrom(0);
  MoveTo(row, true, row == nullptr);
  return true;
}

bool TestTable::Next() {
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  // Past the end the cursor does not move. When no later row is visible, the current row stays and
  // only eof is set.
  if (eof_) return true;
  const Row* row = current_ ? FirstVisibleFrom(UpperBound(*current_)) : nullptr;
  if (row) {
    MoveTo(row, false, false);
  } else {
    bof_ = false;
    eof_ = true;
  }
  return true;
}

bool TestTable::Last() {
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  const Row* row = LastVisibleBefore(rows_.size());
  // eof is set with the last row current; bof only when nothing is visible.
  MoveTo(row, row == nullptr, true);
  return true;
}

// Finds the first visible row, in seat order, whose field holds this integer; text and NULL never
// match. On no match the cursor stays and error_ is left as it was.
bool TestTable::Locate(Field field, std::int32_t value) {
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  for (const auto& row : rows_) {
    const auto* held = std::get_if<std::int32_t>(&(*row)[field]);
    if (held && *held == value && Visible(*row)) {
      MoveTo(row.get(), false, false);
      return true;
    }
  }
  return false;
}

bool TestTable::GotoBookmark(const Bookmark& bookmark) {
  // An empty bookmark means the start of the table.
  if (!bookmark) return First();
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  const std::size_t position = LowerBound(*bookmark);
  const Row* row = FirstVisibleFrom(position);
  if (row && KeyOf(*row) == *bookmark) {
    MoveTo(row, false, false);
    return true;
  }
  // A vanished row leaves the cursor on the nearest visible row, with bof and eof set only when
  // there is none, and still counts as a failure.
  if (!row) row = LastVisibleBefore(position);
  MoveTo(row, row == nullptr, row == nullptr);
  return Fail("The remembered row is no longer in the test table");
}

bool TestTable::Insert() {
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  // The cursor is remembered so Cancel can return to it. The new row exists only in pending_ until
  // Post writes it.
  beforeInsert_ = {current_, bof_, eof_};
  pending_ = Row{};
  pending_[TestThisUnit] = std::string("Yes");
  state_ = EditingState::Insert;
  Notify(ViewChange::Rows);
  return true;
}

bool TestTable::Edit() {
  if (!RequireOpen()) return false;
  // Already editing or inserting: pending_ is kept as it is.
  if (Editing()) return true;
  const Row* row = Current();
  if (!row) return Fail("The test table has no current row");
  pending_ = *row;
  state_ = EditingState::Edit;
  Notify(ViewChange::CurrentRowData);
  return true;
}

bool TestTable::Post() {
  if (!Editing()) return true;
  if (BeforePost)
    if (std::string refusal = BeforePost(); !refusal.empty()) return Fail(std::move(refusal));
  const auto* key = std::get_if<std::int32_t>(&pending_[SeatNumber]);
  if (!key) return Fail("Field 'SeatNumber' must have a value");
  const bool inserting = state_ == EditingState::Insert;
  // The edited row is gone only when a failed commit took it back with it.
  const Row* edited = inserting ? nullptr : Current();
  if (!inserting && !edited) return Fail("The test table has no current row");
  // Duplicate keys are checked only when the key is new or changed; keeping one's own seat is no
  // violation.
  const bool keyChanged = inserting || *key != KeyOf(*edited);
  const std::size_t target = LowerBound(*key);
  if (keyChanged && target < rows_.size() && KeyOf(*rows_[target]) == *key)
    return Fail("Key violation: seat number " + std::to_string(*key) +
                " is already in the test table");

  // Each field binds as its held alternative: integer, text without copying (pending_ outlives the
  // step), or NULL for an empty value.
  const auto bind = [this](sqlite3_stmt* s) {
    for (int i = 0; i < FieldCount; ++i) {
      const Value& v = pending_[i];
      if (const auto* n = std::get_if<std::int32_t>(&v))
        sqlite3_bind_int(s, i + 1, *n);
      else if (const auto* t = std::get_if<std::string>(&v))
        sqlite3_bind_text(s, i + 1, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
      else
        sqlite3_bind_null(s, i + 1);
    }
  };
  if (inserting) {
    bind(statements_->insert);
    if (!Write(statements_->insert)) return false;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(target),
                 std::make_unique<Row>(pending_));
    bof_ = eof_ = false;
  } else if (*edited != pending_) {
    bind(statements_->update);
    // The old key fills the WHERE parameter, so a renumbered seat updates the right row.
    sqlite3_bind_int(statements_->update, FieldCount + 1, *current_);
    if (!Write(statements_->update)) return false;
    const std::size_t position = LowerBound(*current_);
    // A changed key moves the row to its sorted place; LowerBound is taken after the erase so the
    // insert position is right.
    if (keyChanged) {
      auto row = std::move(rows_[position]);
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position));
      *row = pending_;
      rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(LowerBound(*key)), std::move(row));
    } else {
      *rows_[position] = pending_;
    }
  }
  // The cursor follows the posted row, under its new key if it changed.
  current_ = *key;
  state_ = EditingState::Browse;
  filteredValid_ = false;
  Notify(keyChanged ? ViewChange::Rows : ViewChange::CurrentRowData);
  if (AfterPost) AfterPost();
  return true;
}

void TestTable::Cancel() {
  // Outside editing there is nothing to discard. An edit keeps the cursor; an insert returns it to
  // where Insert found it.
  if (!Editing()) return;
  const bool inserting = state_ == EditingState::Insert;
  state_ = EditingState::Browse;
  if (inserting) {
    current_ = beforeInsert_.Current;
    bof_ = beforeInsert_.Bof;
    eof_ = beforeInsert_.Eof;
  }
  Notify(inserting ? ViewChange::Rows : ViewChange::CurrentRowData);
}

bool TestTable::Delete() {
  if (!RequireOpen()) return false;
  // An unposted insert has no row in the file; deleting it just cancels it.
  if (state_ == EditingState::Insert) {
    Cancel();
    return true;
  }
  if (!Current()) return Fail("The test table has no current row");
  sqlite3_bind_int(statements_->remove, 1, *current_);
  if (!Write(statements_->remove)) return false;
  state_ = EditingState::Browse;
  const std::size_t position = LowerBound(*current_);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position));
  filteredValid_ = false;
  // The cursor moves to the visible row that took the deleted row's place, else the one before it;
  // bof and eof are both set only when no visible row is left.
  const Row* row = FirstVisibleFrom(position);
  if (!row) row = LastVisibleBefore(position);
  current_ = row ? std::optional(KeyOf(*row)) : std::nullopt;
  bof_ = eof_ = row == nullptr;
  Notify(ViewChange::Rows);
  if (AfterDelete) AfterDelete();
  return true;
}

bool TestTable::Empty() {
  if (!RequireOpen()) return false;
  // Every row of the file's table is deleted, not only the visible ones.
  if (!Write(statements_->removeAll)) return false;
  state_ = EditingState::Browse;
  rows_.clear();
  filteredValid_ = false;
  current_.reset();
  bof_ = eof_ = true;
  Notify(ViewChange::Rows);
  return true;
}

const TestTable::Value& TestTable::ValueOf(const Row* row, Field field) {
  // With no row, reads see an empty value, so the As and At readers give 0, "" or false.
  static const Value none;
  return row ? (*row)[field] : none;
}

std::int32_t TestTable::AsInteger(Field field) const {
  // While editing, the readers see pending_, unposted changes included.
  return IntegerOf(ValueOf(Editing() ? &pending_ : Current(), field));
}

std::string TestTable::AsText(Field field) const {
  return TextOf(ValueOf(Editing() ? &pending_ : Current(), field), field);
}

bool TestTable::AsBoolean(Field field) const {
  const Value& v = ValueOf(Editing() ? &pending_ : Current(), field);
  // Text counts as true only when it reads "True" in any case, so the text "1" is false; an
  // integer is true when nonzero.
  if (const auto* t = std::get_if<std::string>(&v)) return EqualsIgnoringCase(*t, "True");
  return IntegerOf(v) != 0;
}

bool TestTable::IsEmpty(Field field) const {
  return std::holds_alternative<std::monostate>(ValueOf(Editing() ? &pending_ : Current(), field));
}

bool TestTable::Changed(Field field) const {
  // In insert mode every field that holds a value counts as changed.
  if (state_ == EditingState::Insert) return !IsEmpty(field);
  return Editing() && pending_[field] != ValueOf(Current(), field);
}

std::int32_t TestTable::IntegerOf(const Value& value) {
  if (const auto* n = std::get_if<std::int32_t>(&value)) return *n;
  // Text that is not a whole number reads as 0.
  if (const auto* t = std::get_if<std::string>(&value)) return ParseInteger(*t).value_or(0);
  return 0;
}

std::string TestTable::TextOf(const Value& value, Field field) {
  if (const auto* t = std::get_if<std::string>(&value)) return *t;
  if (const auto* n = std::get_if<std::int32_t>(&value))
    return Info(field).Type == Type::Boolean ? BooleanText(*n != 0) : std::to_string(*n);
  return {};
}

bool TestTable::RequireEditing() {
  return RequireOpen() && (Editing() || Fail("The test table is not in edit or insert mode"));
}

bool TestTable::Store(Field field, Value value) {
  pending_[field] = std::move(value);
  Notify(ViewChange::CurrentRowData);
  // Always true, so each setter can end with `return Store(...)`.
  return true;
}

bool TestTable::SetInteger(Field field, std::int32_t value) {
  if (!RequireEditing()) return false;
  switch (Info(field).Type) {
    case Type::Integer:
      return Store(field, value);
    case Type::Boolean:
      return Store(field, value != 0 ? 1 : 0);
    case Type::Text:
      break;
  }
  // Text fields get the number in decimal, cut to their size: 1234567890 in an 8-character field
  // becomes "12345678".
  return Store(field, Cut(std::to_string(value), Info(field).Size));
}

bool TestTable::SetBoolean(Field field, bool value) {
  if (!RequireEditing()) return false;
  if (Info(field).Type == Type::Text)
    return Store(field, Cut(BooleanText(value), Info(field).Size));
  return Store(field, value ? 1 : 0);
}

bool TestTable::SetText(Field field, std::string_view text) {
  if (!RequireEditing()) return false;
  const FieldInfo& info = Info(field);
  // Empty text empties a field of any type.
  if (text.empty()) return Store(field, std::monostate{});
  switch (info.Type) {
    case Type::Text:
      return Store(field, Cut(text, info.Size));
    case Type::Integer:
      if (const auto n = ParseInteger(text)) return Store(field, *n);
      // A rejected value leaves the field as it was, with the reason in error_.
      return Fail("'" + std::string(text) + "' is not a valid integer value for field '" +
                  std::string(info.Name) + "'");
    case Type::Boolean:
      break;
  }
  // Boolean fields accept only "True" or "False", in any case, stored as 1 or 0.
  if (EqualsIgnoringCase(text, "True") || EqualsIgnoringCase(text, "False"))
    return Store(field, EqualsIgnoringCase(text, "True") ? 1 : 0);
  return Fail("'" + std::string(text) + "' is not a valid boolean value for field '" +
              std::string(info.Name) + "'");
}

bool TestTable::SetFiltered(bool filtered) {
  // The filter may be set while closed; when open, a pending edit is posted first and the cursor
  // goes to the first visible row.
  if (IsOpen() && !SaveBeforeMove()) return false;
  filtered_ = filtered;
  filteredValid_ = false;
  if (!IsOpen()) return true;
  const Row* row = FirstVisibleFrom(0);
  MoveTo(row, true, row == nullptr);
  Notify(ViewChange::Rows);
  return true;
}

bool TestTable::Refresh() {
  if (!RequireOpen() || !SaveBeforeMove()) return false;
  return Reload() || Fail(std::string("The test table cannot be read: ") + sqlite3_errmsg(db_));
}

void TestTable::DisableControls() {
  ++suspend_;
}

bool TestTable::EnableControls() {
  // Calls nest: only the call that brings the count to zero commits and notifies, and a call made
  // at zero does nothing.
  if (suspend_ == 0 || --suspend_ > 0) return true;
  const bool committed = !IsOpen() || CommitWalk();
  Notify(ViewChange::Rows);
  return committed;
}

bool TestTable::Flush() {
  if (!RequireOpen()) return false;
  // The edit is posted first so it joins the walk before the commit; the walk is committed even
  // when Post failed, and either failure makes the result false.
  const bool saved = SaveBeforeMove();
  return CommitWalk() && saved;
}

bool TestTable::DiscardWalk() {
  Cancel();
  if (!IsOpen() || !walkTransaction_) return true;
  walkTransaction_ = false;
  // Some failures have rolled the transaction back already.
  if ((sqlite3_get_autocommit(db_) || Execute(db_, "ROLLBACK")) && Reload()) return true;
  return Recover(std::string("The test table could not be read back: ") + sqlite3_errmsg(db_));
}

const std::vector<const TestTable::Row*>& TestTable::FilteredRows() const {
  // Rebuilt lazily; every change to rows_ or to the filter clears filteredValid_. The entries
  // point at rows owned by rows_.
  if (!filteredValid_) {
    filteredRows_.clear();
    for (const auto& row : rows_)
      if (Visible(*row)) filteredRows_.push_back(row.get());
    filteredValid_ = true;
  }
  return filteredRows_;
}

int TestTable::RowCount() const {
  return static_cast<int>(filtered_ ? FilteredRows().size() : rows_.size());
}

// The index in the rows shown, filtered or not; -1 when there is no current row or the filter
// hides it.
int TestTable::CurrentIndex() const {
  const Row* row = Current();
  if (!row) return -1;
  if (!filtered_) return static_cast<int>(LowerBound(*current_));
  const auto& rows = FilteredRows();
  const auto it = std::lower_bound(rows.begin(), rows.end(), *current_,
                                   [](const Row* r, std::int32_t k) { return KeyOf(*r) < k; });
  return it != rows.end() && *it == row ? static_cast<int>(it - rows.begin()) : -1;
}

const TestTable::Row* TestTable::RowAt(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  const auto index = static_cast<std::size_t>(row);
  return filtered_ ? FilteredRows()[index] : rows_[index].get();
}

std::int32_t TestTable::IntegerAt(int row, Field field) const {
  return IntegerOf(ValueOf(RowAt(row), field));
}

std::string TestTable::TextAt(int row, Field field) const {
  return TextOf(ValueOf(RowAt(row), field), field);
}

// The bookmark is taken before the walk starts, so Finish can return the cursor to it.
TableWalk::TableWalk(TestTable& table) : table_(table), bookmark_(table.GetBookmark()) {
  table_.DisableControls();
}

TableWalk::~TableWalk() {
  Finish();
}

// Runs once, from an explicit call or the destructor, so a walk that is left without Finish or
// Discard still commits.
bool TableWalk::Finish() {
  if (finished_) return true;
  finished_ = true;
  table_.GotoBookmark(bookmark_);
  return table_.EnableControls();
}

// Rolls the walk's writes back before Finish returns the cursor and ends the suspension.
void TableWalk::Discard() {
  if (finished_) return;
  table_.DiscardWalk();
  Finish();
}

// Refuses only a DelegateUnitID that was changed and holds a value; 0 is accepted, any other ID
// must pass OnAirUnitID.
std::string UnitIDRefusal(const TestTable& table) {
  if (!table.Changed(TestTable::DelegateUnitID) || table.IsEmpty(TestTable::DelegateUnitID))
    return {};
  const std::int32_t id = table.AsInteger(TestTable::DelegateUnitID);
  return id == 0 || OnAirUnitID(id) ? std::string() : std::string(UnitIDRangeText);
}

// Reports another seat that already holds the changed on-air unit ID. Rows are read through RowAt,
// so with the filter on only visible rows are compared, and the row's own seat is skipped by its
// number.
std::optional<std::int32_t> SeatWithSameUnit(const TestTable& table) {
  if (table.State() == TestTable::EditingState::Browse || !table.Changed(TestTable::DelegateUnitID))
    return std::nullopt;
  const std::int32_t unit = table.AsInteger(TestTable::DelegateUnitID);
  const std::int32_t seat = table.AsInteger(TestTable::SeatNumber);
  if (!OnAirUnitID(unit)) return std::nullopt;
  for (int row = 0; row < table.RowCount(); ++row)
    if (table.IntegerAt(row, TestTable::DelegateUnitID) == unit &&
        table.IntegerAt(row, TestTable::SeatNumber) != seat)
      return table.IntegerAt(row, TestTable::SeatNumber);
  return std::nullopt;
}

std::string SameUnitText(std::int32_t unit, std::int32_t otherSeat) {
  return "Delegate unit " + std::to_string(unit) + " is at seat " + std::to_string(otherSeat) +
         " already: on the air one unit answers for both seats.";
}

}  // namespace vl
