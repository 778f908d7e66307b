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
// The map as a picture of `width` x `height` pixels on white.
QImage RoomImage(const RoomScene& scene, const std::vector<RoomSeat>& seats, int width, int height);

}  // namespace vl
