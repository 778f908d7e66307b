#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The test list and the results of the last test: one row per seat, keyed by seat number, kept
// in an SQLite file. Rows are cached in key order; the file is the truth at every commit.
namespace vl {

class TestTable {
 public:
  enum Field : int {
    SeatNumber,
    DelegateUnitID,
    TestThisUnit,
    Status,
    CUACOneMinLevel,
    CUACOneMaxLevel,
    CUACOneMeanLevel,
    CUACTwoMinLevel,
    CUACTwoMaxLevel,
    CUACTwoMeanLevel,
    CUACThreeMinLevel,
    CUACThreeMaxLevel,
    CUACThreeMeanLevel,
    CUDCMinLevel,
    CUDCMaxLevel,
    CUDCMeanLevel,
    DUAudioMinLevel,
    DUAudioMaxLevel,
    DUAudioMeanLevel,
    DUDataMinLevel,
    DUDataMaxLevel,
    DUDataMeanLevel,
    DUBatteryMinLevel,
    DUBatteryMaxLevel,
    DUBatteryMeanLevel,
    ContactCounter,
    NoContactCounter,
    PrintThis,
    FieldCount
  };
  enum class FieldType { Integer, Text, Boolean };
  struct FieldInfo {
    std::string_view Name;
    FieldType Type;
    int Size;  // characters, for text fields
  };
  static const std::array<FieldInfo, FieldCount>& Fields();

  enum class EditingState { Browse, Insert, Edit };

  // The key of a row; empty when there was no current row.
  using Bookmark = std::optional<std::int32_t>;

  // What a bound view is told. `Rows`: redraw everything (rows came, went or moved, the filter
  // changed, or view updates resumed); `CurrentRowData`: the current row's values or editing
  // state changed; `CurrentRow`: the cursor moved.
  enum class ViewChange { Rows, CurrentRowData, CurrentRow };

  TestTable();
  ~TestTable();
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  // Opens the table file. Exclusive takes the file lock at once and keeps it until Close, so
  // another process (or another TestTable) is refused with a clear error text. The cursor is
  // put on the first row.
  bool Open(const std::filesystem::path& file, bool exclusive);
  // Drops a pending row, commits a walk in progress and closes. False when that commit failed.
  bool Close();
  bool IsOpen() const { return db_ != nullptr; }
  // The cause of the last failed operation.
  const std::string& ErrorText() const { return error_; }

  // Cursor moves, by key. A pending row is saved first; when that save is refused the cursor
  // stays, the row stays pending and the move reports false.
  bool First();
  bool Next();  // after the last row: Eof(), the cursor stays on the last row
  bool Last();  // the last row, with Eof() set
  // Set by Open and First only, so Eof() && Bof() means the (filtered) table is empty.
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  // The first visible row whose integer `field` holds exactly `value` (an empty field never
  // does). False when there is none; the cursor then stays.
  bool Locate(Field field, std::int32_t value);

  Bookmark GetBookmark() const { return current_; }
  // Returns to the row; an empty bookmark goes to the first row. When the row is gone (or
  // filtered out) the cursor lands on the next row, or the last, and the result is false.
  bool GotoBookmark(const Bookmark& bookmark);

  // A new row with every field empty but `TestThisUnit` "Yes"; it takes its place by key when
  // saved.
  bool Insert();
  // Starts changing the current row; false when there is none.
  bool Edit();
  // Saves the pending row. Refuses a missing or duplicate `SeatNumber`, and a row that
  // `BeforePost` refuses, leaving the row pending.
  bool Post();
  void Cancel();
  // Removes the current row (or drops a pending new one); the next row, or at the end the
  // previous one, becomes current.
  bool Delete();
  bool Empty();
  EditingState State() const { return state_; }

  // Reads the pending row while editing, else the current row. Empty reads as 0, "" or false.
  std::int32_t AsInteger(Field field) const;
  std::string AsText(Field field) const;
  bool AsBoolean(Field field) const;
  bool IsEmpty(Field field) const;
  // While inserting: whether the field has a value; while changing: whether it differs from the
  // saved row.
  bool Changed(Field field) const;
  // Writes into the pending row. Text longer than the field is cut; "" empties any field; text
  // for an integer or boolean field must read as one ("True"/"False" for booleans).
  bool SetInteger(Field field, std::int32_t value);
  bool SetText(Field field, std::string_view value);
  bool SetBoolean(Field field, bool value);

  // While filtered only rows whose `PrintThis` reads true are visible. Moves to the first row.
  bool SetFiltered(bool filtered);
  // Saves a pending row and reads all rows again from the file.
  bool Refresh();

  // Counted. While suspended no view is told anything, and every write joins one transaction
  // that begins with the walk's first write; the outermost resume commits it and tells the view
  // once. False when that commit failed (the rows are then as last committed).
  void DisableControls();
  bool EnableControls();
  bool ControlsDisabled() const { return suspend_ > 0; }
  // Saves a pending row and commits a walk's writes so far.
  bool Flush();
  // Drops a pending row and takes back every write since the outermost walk began; the rows are
  // then as last committed. False when they could not be read back (the table is then closed).
  bool DiscardWalk();

  // Whether a walk that writes every row (a test's results) can be saved now: a write in a
  // transaction that is taken back, and the free space of the disk for the rows. Empty, or the
  // reason; the table is as it was either way.
  std::string CheckRoomForWalk();

  // Visible saved rows by position in key order, for views that draw many rows.
  int RowCount() const;
  int CurrentIndex() const;  // -1 without a current row
  std::int32_t IntegerAt(int row, Field field) const;
  std::string TextAt(int row, Field field) const;

  void SetViewListener(std::function<void(ViewChange)> listener) {
    viewListener_ = std::move(listener);
  }
  // Before every save, implicit ones included: a text refuses the row with that text.
  std::function<std::string()> BeforePost;
  std::function<void()> AfterPost;    // after every saved row, implicit saves included
  std::function<void()> AfterDelete;  // after every deleted row

 private:
  // Booleans are held as 0 and 1.
  using Value = std::variant<std::monostate, std::int32_t, std::string>;
  using Row = std::array<Value, FieldCount>;
  struct Statements;

  static std::int32_t KeyOf(const Row& row) { return std::get<std::int32_t>(row[SeatNumber]); }
  static const Value& ValueOf(const Row* row, Field field);
  static std::int32_t IntegerOf(const Value& value);
  static std::string TextOf(const Value& value, Field field);

  bool Fail(std::string text);
  bool RequireOpen();
  bool RequireEditing();
  bool Editing() const { return state_ != EditingState::Browse; }
  bool Store(Field field, Value value);
  bool SaveBeforeMove();
  bool Connect();
  void Disconnect();
  bool Write(sqlite3_stmt* statement);
  bool CommitWalk();
  bool Recover(std::string failure);
  bool LoadRows();
  bool Reload();
  void KeepCursorNear();
  void Notify(ViewChange change);
  void MoveTo(const Row* row, bool bof, bool eof);

  bool Visible(const Row& row) const;
  const Row* Current() const;
  const Row* FirstVisibleFrom(std::size_t position) const;
  const Row* LastVisibleBefore(std::size_t position) const;
  std::size_t LowerBound(std::int32_t key) const;
  std::size_t UpperBound(std::int32_t key) const;
  const std::vector<const Row*>& FilteredRows() const;
  const Row* RowAt(int row) const;

  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;
  std::filesystem::path file_;
  bool exclusive_ = true;
  std::string error_;

  std::vector<std::unique_ptr<Row>> rows_;  // saved rows in ascending key order
  mutable std::vector<const Row*> filteredRows_;
  mutable bool filteredValid_ = false;

  std::optional<std::int32_t> current_;
  bool bof_ = true;
  bool eof_ = true;
  bool filtered_ = false;

  EditingState state_ = EditingState::Browse;
  Row pending_{};
  struct CursorState {
    std::optional<std::int32_t> Current;
    bool Bof = true;
    bool Eof = true;
  } beforeInsert_;

  int suspend_ = 0;
  bool walkTransaction_ = false;
  std::function<void(ViewChange)> viewListener_;
};

// Suspends view updates and remembers the current row for its lifetime; on every way out it
// returns to that row and resumes, which commits the walk's writes.
class TableWalk {
 public:
  explicit TableWalk(TestTable& table);
  ~TableWalk();
  TableWalk(const TableWalk&) = delete;
  TableWalk& operator=(const TableWalk&) = delete;
  // Ends the walk now; false when its writes could not be committed.
  bool Finish();
  // Ends the walk with its writes taken back.
  void Discard();

 private:
  TestTable& table_;
  TestTable::Bookmark bookmark_;
  bool finished_ = false;
};

// A delegate unit identity that can go on the air: units are addressed with 24 bits, and
// address 0 reaches every unit at once.
constexpr std::int32_t MaxDelegateUnitID = 16777215;
constexpr bool OnAirUnitID(std::int64_t id) {
  return id >= 1 && id <= MaxDelegateUnitID;
}
inline constexpr std::string_view UnitIDRangeText =
    "Delegate unit ID must be between 1 and 16777215.";
// The check of a row being saved by hand: a new or changed `DelegateUnitID` is either none
// (empty or 0) or one that can go on the air. The refusal's text, or empty.
std::string UnitIDRefusal(const TestTable& table);
// The seat of another saved row with the unit the row being saved gives a new or changed
// `DelegateUnitID`; nothing when there is none or the unit cannot go on the air.
std::optional<std::int32_t> SeatWithSameUnit(const TestTable& table);
// The warning that one unit is about to sit at two seats.
std::string SameUnitText(std::int32_t unit, std::int32_t otherSeat);

}  // namespace vl
