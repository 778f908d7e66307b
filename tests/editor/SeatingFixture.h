#pragma once

extern "C" {
#include <paradox.h>
}

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vl::test {

struct SeatingRow {
  long Seat;
  std::optional<long> Unit;  // empty: the field is left empty
};

// "Seating.DB" as the sibling program keeps it, written with pxlib's writer: its seven fields,
// the rows in the order given, the fields this program does not read left empty.
inline void WriteSeatingTable(const std::filesystem::path& file,
                              const std::vector<SeatingRow>& rows) {
  struct Field {
    const char* Name;
    char Type;
    int Size;
  };
  constexpr std::array<Field, 7> kFields = {{{"SeatNumberID", pxfAutoInc, 4},
                                             {"SeatNumber", pxfLong, 4},
                                             {"OrdinaryDelegateID", pxfLong, 4},
                                             {"DelegateID", pxfLong, 4},
                                             {"Present", pxfAlpha, 16},
                                             {"Voting", pxfAlpha, 16},
                                             {"DelegateUnitID", pxfLong, 4}}};
  constexpr int kSeatNumberID = 0, kSeatNumber = 4, kDelegateUnitID = 48, kRecordSize = 52;

  pxdoc_t* doc = PX_new();
  // pxlib owns the field list once the file is created.
  auto* fields =
      static_cast<pxfield_t*>(doc->malloc(doc, kFields.size() * sizeof(pxfield_t), "fields"));
  for (std::size_t i = 0; i < kFields.size(); ++i)
    fields[i] = {PX_strdup(doc, kFields[i].Name), kFields[i].Type, kFields[i].Size, 0};
  if (PX_create_file(doc, fields, static_cast<int>(kFields.size()), file.c_str(),
                     pxfFileTypIndexDB) < 0) {
    PX_delete(doc);
    throw std::runtime_error("cannot create " + file.string());
  }
  PX_set_value(doc, "numprimkeys", 1);
  std::array<char, kRecordSize> record{};
  int id = 0;
  for (const SeatingRow& row : rows) {
    record.fill(0);
    PX_put_data_long(doc, record.data() + kSeatNumberID, 4, ++id);
    PX_put_data_long(doc, record.data() + kSeatNumber, 4, static_cast<int>(row.Seat));
    if (row.Unit)
      PX_put_data_long(doc, record.data() + kDelegateUnitID, 4, static_cast<int>(*row.Unit));
    if (PX_put_record(doc, record.data()) < 0) {
      PX_delete(doc);
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  PX_close(doc);
  PX_delete(doc);
}

}  // namespace vl::test
