#pragma once

#include <QString>
#include <vector>

#include "RoomLayout.h"
#include "RoomMap.h"

namespace vl {

// The room layout of the test list, in the work folder beside the test table.
inline constexpr const char* RoomLayoutFileName = "RoomLayout.json";
// What the map showed when the last test ended, for drawing it later without the test.
inline constexpr const char* RoomLastTestFileName = "RoomLastTest.json";
// The row length of the automatic layout; 0 (the default) fits the rows to the page.
inline constexpr const char* RoomRowLengthSetting = "RoomRowLength";

// Reads a layout file: a missing file is the automatic layout. False, with the reason, when the
// file cannot be read or is not a layout; `layout` is then unchanged.
bool LoadRoomLayout(const QString& path, RoomLayout& layout, QString& error);
// Writes the layout through a temporary file renamed into place, so the file is always whole.
bool SaveRoomLayout(const QString& path, const RoomLayout& layout, QString& error);

// The tiles of the last test, written as the layout is. A missing file is an empty list.
bool SaveRoomSeats(const QString& path, const std::vector<RoomSeat>& seats, QString& error);
bool LoadRoomSeats(const QString& path, std::vector<RoomSeat>& seats, QString& error);

}  // namespace vl
