#pragma once

#include <QByteArray>
#include <QRectF>

#include "RoomMap.h"

class QPainter;

namespace vl {

// The room page: the title "Room", a legend of the verdict colours and the map scaled into the
// rest of `area`. `area` is in 96-dpi pixels; the painter draws `scale` device units per pixel.
void PaintRoomPage(QPainter& painter, const RoomMapData& room, const QRectF& area, double scale);

// The room page as a PNG of `width` x `height` 96-dpi pixels drawn `scale` times as fine.
QByteArray RoomPagePng(const RoomMapData& room, double width, double height, double scale);

}  // namespace vl
