#pragma once

#include <QRectF>
#include <functional>
#include <string_view>

#include "Canvas.h"
#include "RoomMap.h"

namespace vl {

// The room page: the title "Room", a legend of the verdict colours and the map scaled into the
// rest of `area`, all in 96-dpi pixels.
void PaintRoomPage(Canvas& canvas, const RoomMapData& room, const QRectF& area);

// The room page as a PNG of `width` x `height` 96-dpi pixels drawn `scale` times as fine, handed
// to `write` piece by piece as it is made: drawn a strip at a time, so a large picture is never
// held whole. False as soon as `write` failed.
bool WriteRoomPagePng(const RoomMapData& room, double width, double height, double scale,
                      const std::function<bool(std::string_view)>& write);

}  // namespace vl
