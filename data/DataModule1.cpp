#include "DataModule1.h"

#include <array>
#include <cstring>
#include <fstream>
#include <span>

#include "ParadoxReader.h"
#include "PathText.h"

namespace vl {

TDM1* DM1 = nullptr;

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kParadoxExtensions = {".DB", ".PX", ".VAL"};

fs::path FileIn(const fs::path& folder, std::string_view base, std::string_view extension) {
  return folder / (std::string(base) + std::string(extension));
}

// A table is written under this name first and renamed into place once complete, so a crash
// never leaves a half table under the real name.
fs::path Building(const fs::path& table) {
  return fs::path(table) += ".new";
}

bool IsSqliteFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[16] = {};
  in.read(header, sizeof header);
  return in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", sizeof header) == 0;
}

// A crash leaves a journal beside its table; SQLite would play it into whatever file next takes
// the table's name.
void RemoveWithJournal(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(fs::path(file) += "-journal", ec);
}

bool CopyTemplate(const fs::path& templateFile, const fs::path& target) {
  RemoveWithJournal(target);
  std::error_code ec;
  return fs::copy_file(templateFile, target, fs::copy_options::overwrite_existing, ec);
}

// The finished table under its real name, replacing whatever was there in one step.
bool PlaceTable(const fs::path& table, std::error_code& ec) {
  fs::remove(fs::path(table) += "-journal", ec);
  fs::rename(Building(table), table, ec);
  return !ec;
}

// Every row of `source` into the empty table `target`, in one transaction; fields that `source`
// lacks keep what a new row gets.
bool CopyRows(const ParadoxReader& source, const fs::path& target,
              std::span<const TestTable::Field> fields, std::string& error) {
  TestTable table;
  if (!table.Open(target, true)) {
    error = table.ErrorText();
    return false;
  }
  TableWalk walk(table);
  for (std::size_t r = 0; r < source.RowCount(); ++r) {
    bool set = table.Insert();
    for (const TestTable::Field f : fields) {
      const TestTable::FieldInfo& info = TestTable::Fields()[f];
      if (!set || source.FieldIndex(info.Name) < 0) continue;
      if (source.IsEmpty(r, info.Name))
        set = table.SetText(f, "");
      else if (info.Type == TestTable::FieldType::Integer)
        set = table.SetInteger(f, static_cast<std::int32_t>(source.AsInteger(r, info.Name)));
      else if (info.Type == TestTable::FieldType::Boolean)
        set = table.SetBoolean(f, source.AsBoolean(r, info.Name));
      else
        set = table.SetText(f, source.AsText(r, info.Name));
    }
    if (!set || !table.Post()) {
      error = "row " + std::to_string(r + 1) + ": " + table.ErrorText();
      return false;
    }
  }
  if (!walk.Finish() || !table.Close()) {
    error = table.ErrorText();
    return false;
  }
  return true;
}

}  // namespace

fs::path TemplateFile(const fs::path& programFolder) {
  const fs::path beside = programFolder / "DBWork" / TestTableFile;
  const fs::path installed =
      programFolder / ".." / "share" / "vlinstall" / "DBWork" / TestTableFile;
  std::error_code ec;
  return !fs::exists(beside, ec) && fs::exists(installed, ec) ? installed : beside;
}

TDM1::TDM1() {
  DM1 = this;
}

TDM1::~TDM1() {
  DataModuleDestroy();
  if (DM1 == this) DM1 = nullptr;
}

bool TDM1::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool TDM1::DataModuleCreate(const fs::path& workFolder, const fs::path& programFolder) {
  WorkFolder = workFolder;
  ProgramFolder = programFolder;
  error_.clear();
  std::error_code ec;
  fs::create_directories(workFolder, ec);  // a failure shows when the table is opened
  const fs::path table = workFolder / TestTableFile;
  const fs::path templateFile = TemplateFile(programFolder);
  if (fs::exists(table, ec)) {
    // Neither SQLite nor Paradox: the open below reports the damaged file.
    ParadoxReader earlier;
    if (!IsSqliteFile(table) && earlier.Open(table) && !ConvertParadoxTable(earlier, templateFile))
      return false;
  } else if (fs::exists(FileIn(workFolder, PreviousTableName, ".DB"), ec)) {
    if (!TakeOverPreviousTable(templateFile)) return false;
  } else if (CopyTemplate(templateFile, Building(table))) {
    PlaceTable(table, ec);
  }
  return OpenTestTable();
}

// The previous version's rows, with their seat, unit and test mark, into a new table. The
// previous table is deleted only once the new one is committed and in place; a failure keeps it
// and leaves no new table, so the next start tries again.
bool TDM1::TakeOverPreviousTable(const fs::path& templateFile) {
  const fs::path previous = FileIn(WorkFolder, PreviousTableName, ".DB");
  const fs::path table = WorkFolder / TestTableFile;
  const std::string failure =
      "The previous test table " + PathText(previous) + " was not taken over: ";
  ParadoxReader reader;
  if (!reader.Open(previous)) return Fail(failure + reader.ErrorText());
  if (!CopyTemplate(templateFile, Building(table)))
    return Fail(failure + "the template " + PathText(templateFile) + " cannot be copied");
  constexpr std::array kTaken = {TestTable::SeatNumber, TestTable::DelegateUnitID,
                                 TestTable::TestThisUnit};
  std::string error;
  std::error_code ec;
  if (!CopyRows(reader, Building(table), kTaken, error) || !PlaceTable(table, ec)) {
    RemoveWithJournal(Building(table));
    return Fail(failure + (ec ? ec.message() : error));
  }
  for (const std::string_view extension : kParadoxExtensions)
    fs::remove(FileIn(WorkFolder, PreviousTableName, extension), ec);
  return true;
}

// A Paradox table in the test table's place (copied over from an earlier installation) becomes
// an SQLite table with all its rows; the Paradox files stay under another name.
bool TDM1::ConvertParadoxTable(const ParadoxReader& reader, const fs::path& templateFile) {
  const fs::path table = WorkFolder / TestTableFile;
  const std::string failure = "The Paradox table " + PathText(table) + " was not converted: ";
  if (!CopyTemplate(templateFile, Building(table)))
    return Fail(failure + "the template " + PathText(templateFile) + " cannot be copied");
  std::array<TestTable::Field, TestTable::FieldCount> all{};
  for (int f = 0; f < TestTable::FieldCount; ++f) all[f] = static_cast<TestTable::Field>(f);
  std::string error;
  std::error_code ec;
  // The Paradox file is copied aside before the new table replaces it in one rename.
  if (!CopyRows(reader, Building(table), all, error) ||
      !fs::copy_file(table, FileIn(WorkFolder, KeptParadoxTableName, ".DB"),
                     fs::copy_options::overwrite_existing, ec) ||
      !PlaceTable(table, ec)) {
    RemoveWithJournal(Building(table));
    return Fail(failure + (ec ? ec.message() : error));
  }
  const std::string base = table.stem().string();
  for (const std::string_view extension : {".PX", ".VAL"}) {
    const fs::path companion = FileIn(WorkFolder, base, extension);
    if (fs::exists(companion, ec))
      fs::rename(companion, FileIn(WorkFolder, KeptParadoxTableName, extension), ec);
  }
  return true;
}

bool TDM1::OpenTestTable() {
  if (TestTable.IsOpen()) return true;
  if (!TestTable.Open(WorkFolder / TestTableFile, true)) return Fail(TestTable.ErrorText());
  return true;
}

bool TDM1::CloseTestTable() {
  return TestTable.Close();
}

void TDM1::DataModuleDestroy() {
  CloseTestTable();
}

}  // namespace vl
