#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
  // At the pitch and with the room's corner where `view` has them, so nothing moves.
  RoomScene(const RoomPlaces& places, const RoomScene& view);
  const std::vector<RoomTile>& Tiles() const { return tiles_; }
  double Pitch() const { return pitch_; }
  // Every tile lies inside an area of `width` x `height`.
  bool FitsIn(double width, double height) const;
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

// The legend of the verdict colours, as the report's room page and the map pictures show it: a
// row of boxes each followed by its verdict's name, `RoomLegendFontSize` pixels high.
constexpr double RoomLegendHeight = 24;
constexpr double RoomLegendFontSize = 11;
constexpr double RoomLegendBox = 12;
struct RoomLegendItem {
  Verdict Value;
  std::string Text;
  double BoxX = 0;   // from the legend's left edge
  double TextX = 0;  // the name's start
};
// `advance` measures a name in the legend's font.
std::vector<RoomLegendItem> RoomLegend(const std::function<double(std::string_view)>& advance);
// The legend's width in a font whose characters are at most 0.6 of its size wide, the measure
// of texts in a file drawn without fonts (the SVG) and of the room picture's size.
double RoomLegendWidth();
double RoughAdvance(std::string_view text, double size);

// A picture of the map for a file: a title line, the legend and below them the tiles at a pitch
// that keeps every number readable, as wide as the widest of the three.
constexpr double RoomPicturePitch = 64;
constexpr double RoomPictureMargin = 8;
constexpr double RoomPictureTitleSize = 13;
constexpr double RoomPictureTitleHeight = 22;
struct RoomMapPicture {
  RoomMapPicture(RoomMapData room, std::string title);
  RoomMapData Room;
  std::string Title;
  double Width = 0, Height = 0;  // whole pixels
  double MapTop = 0;             // the tiles' area starts here and reaches the bottom
  RoomScene Scene;               // in the tiles' area
};

// The picture as an SVG document; tiles without an entry in the seats are drawn untested.
std::string RoomSvg(const RoomMapPicture& picture);

}  // namespace vl
