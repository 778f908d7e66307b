#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Reads a Paradox table (.DB) of the sibling program or of an earlier version of this one: opened
// read-only, every row read in one pass and held in memory; fields are found by name.
namespace vl {

class ParadoxReader {
 public:
  enum class FieldType {
    Alpha,    // text
    Integer,  // short, long and auto-increment
    Logical,
    Number,  // number and currency
    Other,   // dates, times, memos and the like: read as empty
  };
  struct Field {
    std::string Name;
    FieldType Type = FieldType::Other;
    int Size = 0;  // bytes in the record
  };

  // False with ErrorText() when the file is missing or not a readable Paradox table.
  bool Open(const std::filesystem::path& file);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& ErrorText() const { return error_; }

  const std::vector<Field>& Fields() const { return fields_; }
  // Field names compare without regard to case, as Paradox does; -1 when there is none.
  int FieldIndex(std::string_view name) const;
  std::size_t RowCount() const { return rows_.size(); }

  // Empty fields and unknown names read as empty, 0 or false. Text is UTF-8.
  bool IsEmpty(std::size_t row, std::string_view field) const;
  std::int64_t AsInteger(std::size_t row, std::string_view field) const;
  std::string AsText(std::size_t row, std::string_view field) const;
  bool AsBoolean(std::size_t row, std::string_view field) const;

 private:
  using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
  const Value& ValueAt(std::size_t row, std::string_view field) const;

  bool open_ = false;
  std::string error_;
  std::vector<Field> fields_;
  std::vector<std::vector<Value>> rows_;
};

}  // namespace vl
