#include "RoomMap.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "LevelFormat.h"

namespace vl {

namespace {

constexpr double GapShare = 0.08;  // of the pitch, between neighbouring tiles

// Without the locale: a comma locale must not write 12,5 into the document.
std::string Number(double v) {
  return FormatFixed(v, 1, 0, false);
}

std::string Colour(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.R, c.G, c.B);
  return text;
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

RoomMapData PaperRoom(const RoomLayout& layout, std::vector<RoomSeat> seats, int rowLengthSetting) {
  std::vector<std::int32_t> numbers;
  numbers.reserve(seats.size());
  for (const RoomSeat& s : seats) numbers.push_back(s.Seat);
  RoomMapData room{std::move(seats), {}};
  room.Places = PlacesOnPage(layout, numbers, rowLengthSetting, RoomPaperWidth, RoomPaperHeight);
  return room;
}

RoomScene::RoomScene(const RoomPlaces& places, double width, double height, bool atTop) {
  const RoomExtent room = ExtentOf(places);
  if (places.empty()) return;
  pitch_ = std::min({width / room.Width, height / (room.Height * RoomTileAspect), RoomMaxPitch});
  left_ = (width - room.Width * pitch_) / 2;
  top_ = atTop ? 0 : (height - room.Height * pitch_ * RoomTileAspect) / 2;
  tiles_.reserve(places.size());
  for (const auto& [seat, p] : places) tiles_.push_back(TileAt(p, seat));
}

RoomTile RoomScene::TileAt(RoomPosition p, std::int32_t seat) const {
  const double gap = pitch_ * GapShare;
  return {seat, left_ + p.X * pitch_ + gap / 2, top_ + p.Y * pitch_ * RoomTileAspect + gap / 2,
          pitch_ - gap, pitch_ * RoomTileAspect - gap};
}

double RoomScene::SeatFontSize() const {
  const double size = pitch_ * RoomTileAspect * 0.36;
  return size >= 6 ? size : 0;
}

double RoomScene::UnitFontSize() const {
  const double size = pitch_ * RoomTileAspect * 0.22;
  return size >= 7 ? size : 0;
}

std::optional<std::int32_t> RoomScene::SeatAt(double x, double y) const {
  for (const RoomTile& t : tiles_)
    if (x >= t.X && x < t.X + t.Width && y >= t.Y && y < t.Y + t.Height) return t.Seat;
  return std::nullopt;
}

RoomPosition RoomScene::PlaceAt(double x, double y) const {
  if (pitch_ <= 0) return {};
  return {(x - left_) / pitch_, (y - top_) / (pitch_ * RoomTileAspect)};
}

std::string RoomSvg(const RoomScene& scene, const std::vector<RoomSeat>& seats, double width,
                    double height) {
  std::map<std::int32_t, const RoomSeat*> bySeat;
  for (const RoomSeat& s : seats) bySeat[s.Seat] = &s;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
         "\" font-family=\"Arial, Liberation Sans, sans-serif\" text-anchor=\"middle\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  const double seatFont = scene.SeatFontSize();
  const double unitFont = scene.UnitFontSize();
  for (const RoomTile& t : scene.Tiles()) {
    const auto found = bySeat.find(t.Seat);
    const RoomSeat* s = found == bySeat.end() ? nullptr : found->second;
    svg += "<g id=\"seat-" + std::to_string(t.Seat) + "\">";
    if (s && !s->Tip.empty()) svg += "<title>" + Escaped(s->Tip) + "</title>";
    svg += "<rect x=\"" + Number(t.X) + "\" y=\"" + Number(t.Y) + "\" width=\"" + Number(t.Width) +
           "\" height=\"" + Number(t.Height) + "\" rx=\"3\" fill=\"" +
           Colour(s ? s->Fill : RoomUntestedFill) + "\" stroke=\"" +
           (s && s->Measuring ? "#0033cc\" stroke-width=\"3" : "#505050\" stroke-width=\"1") +
           "\"/>";
    const double cx = t.X + t.Width / 2;
    if (seatFont > 0)
      svg += "<text x=\"" + Number(cx) + "\" y=\"" +
             Number(t.Y + t.Height * (unitFont > 0 ? 0.45 : 0.62)) + "\" font-size=\"" +
             Number(seatFont) + "\" font-weight=\"bold\">" + std::to_string(t.Seat) + "</text>";
    if (unitFont > 0 && s)
      svg += "<text x=\"" + Number(cx) + "\" y=\"" + Number(t.Y + t.Height * 0.82) +
             "\" font-size=\"" + Number(unitFont) + "\">" + std::to_string(s->Unit) + "</text>";
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace vl
