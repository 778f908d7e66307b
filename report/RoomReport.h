#pragma once

#include <QByteArray>
#include <QRectF>

#include "Canvas.h"
#include "RoomMap.h"

namespace vl {

// The room page: the title "Room", a legend of the verdict colours and the map scaled into the
// rest of `area`, all in 96-dpi pixels.
void PaintRoomPage(Canvas& canvas, const RoomMapData& room, const QRectF& area);

// The room page as a PNG of `width` x `height` 96-dpi pixels drawn `scale` times as fine.
QByteArray RoomPagePng(const RoomMapData& room, double width, double height, double scale);

}  // namespace vl
