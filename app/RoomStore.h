#pragma once

#include <QString>

#include "RoomLayout.h"

namespace vl {

// The room layout of the test list, in the work folder beside the test table.
inline constexpr const char* RoomLayoutFileName = "RoomLayout.json";
// The row length of the automatic layout; 0 (the default) fits the rows to the page.
inline constexpr const char* RoomRowLengthSetting = "RoomRowLength";

// Reads a layout file: a missing file is the automatic layout. False, with the reason, when the
// file cannot be read or is not a layout; `layout` is then unchanged.
bool LoadRoomLayout(const QString& path, RoomLayout& layout, QString& error);
// Writes the layout through a temporary file renamed into place, so the file is always whole.
bool SaveRoomLayout(const QString& path, const RoomLayout& layout, QString& error);

}  // namespace vl
