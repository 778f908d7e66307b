#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "RoomMap.h"

class QPainter;

namespace vl {

// Draws the tiles of `scene` in the painter's current coordinates (the scene's pixels).
void PaintRoom(QPainter& painter, const RoomScene& scene, const std::vector<RoomSeat>& seats);
// The map as a picture of `width` x `height` pixels on white.
QImage RoomImage(const RoomScene& scene, const std::vector<RoomSeat>& seats, int width, int height);

}  // namespace vl
