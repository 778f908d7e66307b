/*
 * Places seats on a half-pitch grid and moves a room's layout between stored places, automatic
 * rows and CSV text. A RoomLayout holds only fixed places. Place and PlacesOnPage put every other
 * seat in rows below them, and FittingRowLength picks the length that gives the largest tiles
 * unless a setting fixes it. Move and ParseRoomCsv snap first, then refuse a place less than one
 * pitch from another seat on both axes. FormatRoomCsv writes the header and lines that
 * ParseRoomCsv reads.
 */
#include "RoomLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "WholeFile.h"

namespace vl {

namespace {

// Places on the half-pitch grid as whole numbers, for looking up neighbours.
using GridCell = std::pair<long long, long long>;
// Half steps as integers: (2.5, 1) becomes (5, 2). Two snapped places overlap exactly when their
// cells differ by at most one each way.
GridCell CellOf(RoomPosition p) {
  return {std::llround(p.X / RoomGridStep), std::llround(p.Y / RoomGridStep)};
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseCoordinate(std::string_view text, double& value) {
  // from_chars takes no leading '+', and neither do we; it is locale-free.
  return ParseWhole(text, value) && std::isfinite(value) && value >= 0 &&
         value <= RoomMaxCoordinate;
}

std::string LinePrefix(std::size_t line) {
  return "line " + std::to_string(line) + ": ";
}

}  // namespace

RoomPosition SnapToGrid(RoomPosition p) {
  const auto snap = [](double v) {
    if (!std::isfinite(v)) return 0.0;
    return std::clamp(std::round(v / RoomGridStep) * RoomGridStep, 0.0, RoomMaxCoordinate);
  };
  return {snap(p.X), snap(p.Y)};
}

// Strictly under one pitch on both axes: (0, 0) and (0.5, 0.5) overlap, while (0, 0) and (1, 0)
// only touch.
bool Overlaps(RoomPosition a, RoomPosition b) {
  return std::abs(a.X - b.X) < 1 && std::abs(a.Y - b.Y) < 1;
}

// Tries row lengths from the placed area's whole width (at least 1) up to the seat count and keeps
// the first one with the largest tile. For 10 seats on 681 x 960 at aspect 0.75 with nothing
// placed, 1 column gives 128, 2 give min(340.5, 256) = 256 and 3 give 227, so 2 wins.
int FittingRowLength(std::size_t seats, double width, double height, double tileAspect,
                     RoomExtent placed) {
  const std::size_t shortest = std::max<std::size_t>(static_cast<std::size_t>(placed.Width), 1);
  int best = static_cast<int>(shortest);
  double bestSize = 0;
  for (std::size_t columns = shortest; columns <= std::max(seats, shortest); ++columns) {
    const auto rows = static_cast<double>((seats + columns - 1) / columns);
    const double roomWidth = std::max(placed.Width, static_cast<double>(columns));
    const double roomHeight = std::max(placed.Height + rows, 1.0);
    const double size = std::min(width / roomWidth, height / (roomHeight * tileAspect));
    if (size > bestSize) {
      bestSize = size;
      best = static_cast<int>(columns);
    }
  }
  return best;
}

RoomExtent ExtentOf(const RoomPlaces& places) {
  RoomExtent e;
  for (const auto& [seat, p] : places) {
    e.Width = std::max(e.Width, p.X + 1);
    e.Height = std::max(e.Height, p.Y + 1);
  }
  return e;
}

void RoomLayout::Replace(const RoomPlaces& places) {
  stored_.clear();
  for (const auto& [seat, p] : places) stored_[seat] = SnapToGrid(p);
}

// Visits distinct seats in ascending order. A stored seat keeps its place; the i-th seat without
// one, counting only those, goes to column i % rowLength, row i / rowLength below the stored area.
// With stored height 2 and rows of 3, i = 4 lands at (1, 3).
RoomPlaces RoomLayout::Place(const std::vector<std::int32_t>& seats, int rowLength) const {
  const auto columns = static_cast<std::size_t>(std::max(rowLength, 1));
  const double top = ExtentOf(stored_).Height;
  RoomPlaces places;
  std::size_t i = 0;
  for (const std::int32_t seat : std::set<std::int32_t>(seats.begin(), seats.end())) {
    const auto found = stored_.find(seat);
    places.emplace(seat, found != stored_.end()
                             ? found->second
                             : SnapToGrid({static_cast<double>(i % columns),
                                           top + static_cast<double>(i / columns)}));
    if (found == stored_.end()) ++i;
  }
  return places;
}

std::size_t RoomLayout::UnplacedCount(const std::vector<std::int32_t>& seats) const {
  const std::set<std::int32_t> distinct(seats.begin(), seats.end());
  return static_cast<std::size_t>(
      std::ranges::count_if(distinct, [&](std::int32_t seat) { return !stored_.contains(seat); }));
}

// Works on a copy and checks the target against every other seat, stored or shown. Only on success
// does the copy, now holding every shown seat, replace stored_.
bool RoomLayout::Move(const RoomPlaces& shown, std::int32_t seat, RoomPosition to) {
  if (!shown.contains(seat)) return false;
  const RoomPosition target = SnapToGrid(to);
  RoomPlaces merged = stored_;
  merged.insert(shown.begin(), shown.end());  // a stored place wins; they agree anyway
  for (const auto& [other, p] : merged)
    if (other != seat && Overlaps(p, target)) return false;
  merged[seat] = target;
  stored_ = std::move(merged);
  return true;
}

// True when erase_if removed any entry, whatever is left afterwards.
bool RoomLayout::KeepOnly(const std::vector<std::int32_t>& tableSeats) {
  const std::set<std::int32_t> keep(tableSeats.begin(), tableSeats.end());
  return std::erase_if(stored_, [&](const auto& entry) { return !keep.contains(entry.first); }) > 0;
}

// FittingRowLength counts only seats without a place and gets the stored extent, so new rows are
// never narrower than the stored area.
RoomPlaces PlacesOnPage(const RoomLayout& layout, const std::vector<std::int32_t>& seats,
                        int rowLengthSetting, double width, double height) {
  return layout.Place(seats, rowLengthSetting > 0
                                 ? rowLengthSetting
                                 : FittingRowLength(layout.UnplacedCount(seats), width, height,
                                                    RoomTileAspect, ExtentOf(layout.Stored())));
}

RoomCsvImport ParseRoomCsv(std::string_view text, const std::vector<std::int32_t>& tableSeats) {
  RoomCsvImport result;
  const std::set<std::int32_t> known(tableSeats.begin(), tableSeats.end());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::int32_t, std::size_t> lineOfSeat;
  std::map<GridCell, std::int32_t> seatAt;
  bool first = true;
  std::size_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    const std::string_view whole = text.substr(0, end);
    const std::string_view raw = Trim(whole);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (whole.size() > MaxTextLineLength) {
      result.Error = LinePrefix(line) + LongLineText();
      result.Places.clear();
      result.Skipped.clear();
      return result;
    }
    if (raw.empty()) continue;
    // Only the first non-blank line may be a header. It matches case-insensitively with spaces and
    // tabs removed, so "Seat, X, Y" is skipped; any other first line is parsed as data.
    if (first) {
      first = false;
      std::string header;
      for (const char c : raw)
        if (c != ' ' && c != '\t') header += static_cast<char>(std::tolower(c));
      if (header == "seat,x,y") continue;
    }
    std::vector<std::string_view> fields;
    for (std::string_view rest = raw;;) {
      const std::size_t comma = rest.find(',');
      fields.push_back(Trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Every failure clears the places and the skipped seats, so only the error remains.
    const auto fail = [&](const std::string& why) {
      result.Error = LinePrefix(line) + why;
      result.Places.clear();
      result.Skipped.clear();
      return result;
    };
    if (fields.size() != 3) return fail("\"" + std::string(raw) + "\" is not seat,x,y");
    std::int32_t seat = 0;
    if (!ParseWhole(fields[0], seat))
      return fail("seat \"" + std::string(fields[0]) + "\" is not a whole number");
    RoomPosition p;
    if (!ParseCoordinate(fields[1], p.X))
      return fail("x \"" + std::string(fields[1]) + "\" is not a number from 0 to 999");
    if (!ParseCoordinate(fields[2], p.Y))
      return fail("y \"" + std::string(fields[2]) + "\" is not a number from 0 to 999");
    // Runs before the test-list check, so a repeated seat fails even when it would have been
    // skipped.
    if (const auto [at, fresh] = lineOfSeat.emplace(seat, line); !fresh)
      return fail("seat " + std::to_string(seat) + " is already on line " +
                  std::to_string(at->second));
    if (!known.contains(seat)) {
      result.Skipped.push_back(seat);
      continue;
    }
    // Seats are compared after snapping. Beside a seat at (2, 3), one at (2.4, 3.4) snaps to (2.5,
    // 3.5), a neighbouring cell, and fails; one at (3, 3) is two cells off and passes.
    p = SnapToGrid(p);
    const GridCell cell = CellOf(p);
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy) {
        const auto other = seatAt.find({cell.first + dx, cell.second + dy});
        if (other != seatAt.end())
          return fail("seat " + std::to_string(seat) + " covers seat " +
                      std::to_string(other->second) + " of line " +
                      std::to_string(lineOfSeat[other->second]));
      }
    seatAt.emplace(cell, seat);
    result.Places.emplace(seat, p);
  }
  // An empty plan would wipe the layout the operator placed.
  if (result.Places.empty()) {
    result.Error = result.Skipped.empty() ? "the plan places no seat"
                                          : "the plan places no seat of the test list";
    return result;
  }
  result.Ok = true;
  return result;
}

// Counts half steps so the text is exact: 2.5 is 5 halves and gives "2.5"; 3 is 6 halves and gives
// "3".
std::string FormatCoordinate(double value) {
  const long long halves = std::llround(value / RoomGridStep);
  return std::to_string(halves / 2) + (halves % 2 ? ".5" : "");
}

std::string FormatRoomCsv(const RoomPlaces& places) {
  std::string text = "seat,x,y\n";
  for (const auto& [seat, p] : places)
    text += std::to_string(seat) + "," + FormatCoordinate(p.X) + "," + FormatCoordinate(p.Y) + "\n";
  return text;
}

}  // namespace vl
