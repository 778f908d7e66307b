/*
 * Builds Paradox table files for the reader tests through pxlib's writer. The field list becomes
 * pxlib field records, and the file is created as a keyed table. Each row is then packed into one
 * zeroed record buffer, field after field, and appended.
 */
#pragma once

extern "C" {
#include <paradox.h>
}

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vl::test {

// A Paradox table written with pxlib's writer, as the sibling program or an earlier version of
// this one left it. Cells: empty, integer, number, text (bytes in the table's code page 1252) or
// logical.
struct PxField {
  const char* Name;
  char Type;
  int Size;
};
using PxCell = std::variant<std::monostate, long, double, std::string, bool>;

inline void WriteParadoxTable(const std::filesystem::path& file, const std::vector<PxField>& fields,
                              const std::vector<std::vector<PxCell>>& rows) {
  pxdoc_t* doc = PX_new();
  auto* pxFields = static_cast<pxfield_t*>(
      doc->malloc(doc, fields.size() * sizeof(pxfield_t), "fixture fields"));
  int recordSize = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    pxFields[i] = {PX_strdup(doc, fields[i].Name), fields[i].Type, fields[i].Size, 0};
    // The record length is the sum of the field sizes, so each Size must match the width its put
    // call below writes.
    recordSize += fields[i].Size;
  }
  if (PX_create_file(doc, pxFields, static_cast<int>(fields.size()), file.c_str(),
                     pxfFileTypIndexDB) < 0)
    throw std::runtime_error("cannot create " + file.string());
  // Marks the first field as the table's single key field.
  PX_set_value(doc, "numprimkeys", 1);
  std::vector<char> record(static_cast<std::size_t>(recordSize));
  for (const auto& row : rows) {
    // Zeroing each record first leaves every std::monostate cell as all-zero bytes, which the
    // reader reports as an empty field.
    std::fill(record.begin(), record.end(), 0);
    char* data = record.data();
    for (std::size_t i = 0; i < fields.size(); data += fields[i].Size, ++i) {
      // at() throws std::out_of_range when a row has fewer cells than there are fields.
      const PxCell& cell = row.at(i);
      if (const auto* n = std::get_if<long>(&cell)) {
        if (fields[i].Type == pxfShort)
          PX_put_data_short(doc, data, 2, static_cast<short>(*n));
        else
          PX_put_data_long(doc, data, 4, static_cast<int>(*n));
      } else if (const auto* d = std::get_if<double>(&cell)) {
        PX_put_data_double(doc, data, 8, *d);
      } else if (const auto* t = std::get_if<std::string>(&cell)) {
        // The copy gives a writable char buffer for the library call.
        std::string text = *t;
        PX_put_data_alpha(doc, data, fields[i].Size, text.data());
      } else if (const auto* b = std::get_if<bool>(&cell)) {
        PX_put_data_byte(doc, data, 1, *b ? 1 : 0);
      }
    }
    if (PX_put_record(doc, record.data()) < 0)
      throw std::runtime_error("cannot write " + file.string());
  }
  PX_close(doc);
  PX_delete(doc);
}

}  // namespace vl::test
