#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RoomLayout.h"
#include "Verdict.h"

namespace vl {

// What one seat's tile shows.
struct RoomSeat {
  std::int32_t Seat = 0;
  std::int32_t Unit = 0;
  Rgb Fill;
  bool Measuring = false;  // the unit being measured now
  std::string Tip;         // verdict, reasons and mean levels
};

// The room's area on a report page, in 96-dpi pixels.
constexpr double RoomPaperWidth = 681;
constexpr double RoomPaperHeight = 960;
// Tiles never grow beyond this pitch, so a small room does not turn into a few giant tiles.
constexpr double RoomMaxPitch = 110;

// A room as the report and the map files draw it: the tiles and their places on paper.
struct RoomMapData {
  std::vector<RoomSeat> Seats;
  RoomPlaces Places;
};
// The seats placed for a page of RoomPaperWidth x RoomPaperHeight: stored places, or automatic
// rows fitted to the paper (or `rowLengthSetting` long when set).
RoomMapData PaperRoom(const RoomLayout& layout, std::vector<RoomSeat> seats, int rowLengthSetting);

// A tile where it is drawn, in pixels of the area the room was laid out in.
struct RoomTile {
  std::int32_t Seat = 0;
  double X = 0, Y = 0, Width = 0, Height = 0;
};

// The room scaled into an area: a pitch in pixels, a tile per place with a gap around it.
class RoomScene {
 public:
  // Centred both ways, or at the top of the area (a page, which is read from the top).
  RoomScene(const RoomPlaces& places, double width, double height, bool atTop = false);
  const std::vector<RoomTile>& Tiles() const { return tiles_; }
  double Pitch() const { return pitch_; }
  // Font sizes in pixels for the seat number and the unit; 0 when the tile is too small for it.
  double SeatFontSize() const;
  double UnitFontSize() const;
  // The seat whose tile holds the point, if any.
  std::optional<std::int32_t> SeatAt(double x, double y) const;
  // The place (in pitches, not snapped) whose tile's top-left corner is the point.
  RoomPosition PlaceAt(double x, double y) const;
  // The pixel of a place's top-left corner.
  RoomTile TileAt(RoomPosition p, std::int32_t seat = 0) const;

 private:
  double pitch_ = 0;
  double left_ = 0, top_ = 0;
  std::vector<RoomTile> tiles_;
};

// The map as an SVG document of `width` x `height` pixels; `seats` in any order, tiles without an
// entry are drawn untested.
std::string RoomSvg(const RoomScene& scene, const std::vector<RoomSeat>& seats, double width,
                    double height);

}  // namespace vl
