#pragma once

#include <QImage>
#include <vector>

#include "Canvas.h"
#include "RoomMap.h"

namespace vl {

// Draws the tiles of `scene` in the canvas's units (the scene's pixels), the scene's corner at
// `origin`.
void PaintRoom(Canvas& canvas, const RoomScene& scene, const std::vector<RoomSeat>& seats,
               QPointF origin = {});
// The legend of the verdict colours, its top-left corner at `topLeft`, `RoomLegendHeight` high.
void PaintRoomLegend(Canvas& canvas, QPointF topLeft);
// The picture on white, as its SVG shows it.
QImage RoomImage(const RoomMapPicture& picture);

}  // namespace vl
