#pragma once

#include <filesystem>
#include <string>

#include "TestTable.h"

namespace vl {

class ParadoxReader;

// The data module: owns the test table from start-up to shutdown. One instance, reached through
// `DM1` while it exists.
class TDM1 {
 public:
  TDM1();
  ~TDM1();
  TDM1(const TDM1&) = delete;
  TDM1& operator=(const TDM1&) = delete;

  // Prepares the table in `workFolder` and opens it. A missing table is copied from the template
  // of the program in `programFolder` (TemplateFile); the previous version's Paradox table is taken
  // over once, and a Paradox file in the table's place is converted and kept under another name.
  // False, with ErrorText(), when the table is not open afterwards: the program then runs on
  // without it, and a table file that exists is never overwritten or deleted.
  bool DataModuleCreate(const std::filesystem::path& workFolder,
                        const std::filesystem::path& programFolder);
  // Opens the table exclusively unless it is open.
  bool OpenTestTable();
  // False when a walk's writes could not be committed.
  bool CloseTestTable();
  void DataModuleDestroy();
  const std::string& ErrorText() const { return error_; }

  vl::TestTable TestTable;
  std::filesystem::path WorkFolder;
  std::filesystem::path ProgramFolder;

 private:
  bool Fail(std::string text);
  bool TakeOverPreviousTable(const std::filesystem::path& templateFile);
  bool ConvertParadoxTable(const ParadoxReader& reader, const std::filesystem::path& templateFile);

  std::string error_;
};

extern TDM1* DM1;

// The table template of the program in `programFolder`: DBWork beside it (a build tree, a copied
// folder), else the installed ../share/vlinstall/DBWork; the one beside it when neither exists.
std::filesystem::path TemplateFile(const std::filesystem::path& programFolder);

// File names in the work folder.
inline constexpr std::string_view TestTableFile = "DelegateUnitContactTest2.DB";
inline constexpr std::string_view PreviousTableName = "DelegateUnitContactTest";
// A Paradox table found in the test table's place is kept under this name, with its .PX and
// .VAL files.
inline constexpr std::string_view KeptParadoxTableName = "DelegateUnitContactTest2-Paradox";

}  // namespace vl
