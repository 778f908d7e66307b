#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "TestTable.h"

namespace vl {

inline constexpr std::string_view SeatingTableFile = "Seating.DB";

// The seating table of one of the sibling program's databases: "Seating.DB", or a file whose
// name differs from it only in case, since those folders come from a file system that ignores
// case.
std::filesystem::path SeatingTablePath(const std::filesystem::path& databaseFolder);

// Copies every seat of the seating table in `databaseFolder` into `table`: a new seat becomes a
// new row, a seat that the table has already is changed only when `overwrite` agrees. Only
// `SeatNumber` and `DelegateUnitID` are written, so a changed row keeps its test mark and
// results. A seat whose unit identity cannot go on the air is skipped and counted in
// `skipped` (a seat without a unit, 0 or empty, is imported). The table's view is suspended for
// the whole import and returns to its row at the end. A pending row is saved first. False with
// `error` when that save is refused or the seating table cannot be read (nothing is imported
// then), or when a row cannot be saved (the seats before it stay); `seatingUnreadable`, when
// given, tells the unreadable seating table from the table's refusals.
bool ImportSeatingList(TestTable& table, const std::filesystem::path& databaseFolder,
                       const std::function<bool(std::int32_t seat)>& overwrite,
                       std::size_t& skipped, std::string& error, bool* seatingUnreadable = nullptr);

// What the operator is told about the skipped seats; empty when none was.
std::string SkippedSeatsText(std::size_t skipped);

}  // namespace vl
