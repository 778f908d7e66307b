#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// A seat's place on the room map in tile pitches from the room's top-left corner: x to the
// right, y down. Places lie on a grid of half a pitch, so rows can be staggered.
struct RoomPosition {
  double X = 0;
  double Y = 0;
  bool operator==(const RoomPosition&) const = default;
};

constexpr double RoomGridStep = 0.5;
constexpr double RoomMaxCoordinate = 999;
// A tile's height over its width; a place's y counts pitches of this height.
constexpr double RoomTileAspect = 0.75;

// Seat number -> place, in seat order.
using RoomPlaces = std::map<std::int32_t, RoomPosition>;

// The nearest grid point inside the room's bounds.
RoomPosition SnapToGrid(RoomPosition p);
// Two tiles one pitch wide and high that would cover each other.
bool Overlaps(RoomPosition a, RoomPosition b);

// The extent of a set of places in pitches (the right and bottom edges of the outermost tiles).
struct RoomExtent {
  double Width = 0;
  double Height = 0;
};
RoomExtent ExtentOf(const RoomPlaces& places);

// The row length that gives `seats` tiles of height/width `tileAspect`, in rows below the
// `placed` area, the largest size on a page of `width` x `height`: never shorter than the placed
// area is wide, so the rows fill the room's width; at least 1.
int FittingRowLength(std::size_t seats, double width, double height, double tileAspect,
                     RoomExtent placed = {});

// The room's layout for one test list: without stored places the seats stand in rows in seat
// order; once the operator has placed them (or a plan placed some), every seat keeps its place,
// and seats without one stand in rows after the last row.
class RoomLayout {
 public:
  bool IsStored() const { return !stored_.empty(); }
  const RoomPlaces& Stored() const { return stored_; }
  // Replaces the stored places (snapped); an empty set means automatic rows again.
  void Replace(const RoomPlaces& places);

  // Where each of `seats` stands: a stored place, or else in rows of `rowLength` in seat order
  // below the stored places.
  RoomPlaces Place(const std::vector<std::int32_t>& seats, int rowLength) const;
  // How many distinct `seats` have no stored place.
  std::size_t UnplacedCount(const std::vector<std::int32_t>& seats) const;

  // Moves `seat` to the grid point nearest `to`. `shown` is the current placement: a first move
  // stores every shown seat where it stands, so the others do not jump. False, and nothing
  // changes, when the seat is not shown or the place is taken by another seat.
  bool Move(const RoomPlaces& shown, std::int32_t seat, RoomPosition to);

  // Drops the places of seats that are no longer in the test table; true when any left.
  bool KeepOnly(const std::vector<std::int32_t>& tableSeats);

 private:
  RoomPlaces stored_;
};

// Where `seats` stand on a page of `width` x `height`: the rows of seats without a stored place
// are as long as gives the whole room the largest tiles on the page (`FittingRowLength`), unless
// the operator set a row length (`rowLengthSetting` > 0).
RoomPlaces PlacesOnPage(const RoomLayout& layout, const std::vector<std::int32_t>& seats,
                        int rowLengthSetting, double width, double height);

// A venue plan as CSV lines "seat,x,y" (an optional "seat,x,y" header; blank lines ignored).
struct RoomCsvImport {
  bool Ok = false;
  std::string Error;                  // names the bad line by its number
  RoomPlaces Places;                  // snapped to the grid
  std::vector<std::int32_t> Skipped;  // seats not in the test table, left out
};
RoomCsvImport ParseRoomCsv(std::string_view text, const std::vector<std::int32_t>& tableSeats);
std::string FormatRoomCsv(const RoomPlaces& places);

// A coordinate as the files write it: "3", "2.5".
std::string FormatCoordinate(double value);

}  // namespace vl
