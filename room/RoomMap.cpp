/*
 * Turns a room's places into drawings. PaperRoom places the seats for a report page, and RoomScene
 * scales places into an area as gapped tiles at one pitch. RoomMapPicture sizes a standalone
 * picture from its places, title and legend, and RoomSvg writes that picture as SVG text, looking
 * up each tile's seat to colour and label it. RoomLegend lays out the legend with a text measure
 * supplied by the caller, so painted and SVG legends share one layout.
 */
#include "RoomMap.h"

#include <algorithm>
#include <cmath>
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

// Replaces &, <, > and " with entities, for SVG text and double-quoted attributes.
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

// The pitch is the largest that fits both ways, capped at RoomMaxPitch. A 4 x 3 room in 681 x 960
// gives min(170.25, 426.7, 110) = 110, left (681 - 440) / 2 = 120.5 and centred top (960 - 247.5)
// / 2 = 356.25. With no places the pitch stays 0 and there are no tiles.
RoomScene::RoomScene(const RoomPlaces& places, double width, double height, bool atTop) {
  const RoomExtent room = ExtentOf(places);
  if (places.empty()) return;
  pitch_ = std::min({width / room.Width, height / (room.Height * RoomTileAspect), RoomMaxPitch});
  left_ = (width - room.Width * pitch_) / 2;
  top_ = atTop ? 0 : (height - room.Height * pitch_ * RoomTileAspect) / 2;
  tiles_.reserve(places.size());
  for (const auto& [seat, p] : places) tiles_.push_back(TileAt(p, seat));
}

// Keeps the view's pitch and origin even when the new places no longer fit; FitsIn checks that.
RoomScene::RoomScene(const RoomPlaces& places, const RoomScene& view)
    : pitch_(view.pitch_), left_(view.left_), top_(view.top_) {
  tiles_.reserve(places.size());
  for (const auto& [seat, p] : places) tiles_.push_back(TileAt(p, seat));
}

bool RoomScene::FitsIn(double width, double height) const {
  return std::ranges::all_of(tiles_, [&](const RoomTile& t) {
    return t.X >= 0 && t.Y >= 0 && t.X + t.Width <= width && t.Y + t.Height <= height;
  });
}

// Each tile is inset by half the gap on every side. At pitch 110 the gap is 8.8, so a tile is
// 101.2 x 73.7 and starts 4.4 right of and below its place's corner.
RoomTile RoomScene::TileAt(RoomPosition p, std::int32_t seat) const {
  const double gap = pitch_ * GapShare;
  return {seat, left_ + p.X * pitch_ + gap / 2, top_ + p.Y * pitch_ * RoomTileAspect + gap / 2,
          pitch_ - gap, pitch_ * RoomTileAspect - gap};
}

// The seat number shows from 6 pixels, which needs a pitch of about 22.2; the unit needs 7 pixels,
// about pitch 42.4. At pitch 64 they are 17.28 and 10.56.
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

// Inverts the corner mapping without the gap, so a drawn tile's corner gives slightly more than
// its place. With pitch 0 every point maps to (0, 0).
RoomPosition RoomScene::PlaceAt(double x, double y) const {
  if (pitch_ <= 0) return {};
  return {(x - left_) / pitch_, (y - top_) / (pitch_ * RoomTileAspect)};
}

// The four verdicts come in a fixed order. Each name starts 5 pixels after its 12-pixel box, and
// the next box starts 18 pixels after the name's measured end.
std::vector<RoomLegendItem> RoomLegend(const std::function<double(std::string_view)>& advance) {
  std::vector<RoomLegendItem> items;
  double x = 0;
  for (const Verdict v : {Verdict::Pass, Verdict::Weak, Verdict::Fail, Verdict::NotTested}) {
    const std::string text = VerdictText(v);
    items.push_back({v, text, x, x + RoomLegendBox + 5});
    x = items.back().TextX + advance(text) + 18;
  }
  return items;
}

double RoughAdvance(std::string_view text, double size) {
  return 0.6 * size * static_cast<double>(text.size());
}

double RoomLegendWidth() {
  const auto rough = [](std::string_view text) { return RoughAdvance(text, RoomLegendFontSize); };
  const RoomLegendItem last = RoomLegend(rough).back();
  return last.TextX + rough(last.Text);
}

namespace {

// The tiles' area of a picture: the extent of its places at the picture's pitch.
RoomExtent PictureMapSize(const RoomPlaces& places) {
  // A 10 x 4 room gives 10 * 64 + 16 = 656 by 4 * 48 + 16 = 208 pixels.
  const RoomExtent room = ExtentOf(places);
  return {room.Width * RoomPicturePitch + 2 * RoomPictureMargin,
          room.Height * RoomPicturePitch * RoomTileAspect + 2 * RoomPictureMargin};
}

double PictureWidth(const RoomPlaces& places, const std::string& title) {
  return std::max({PictureMapSize(places).Width,
                   RoughAdvance(title, RoomPictureTitleSize) + 2 * RoomPictureMargin,
                   RoomLegendWidth() + 2 * RoomPictureMargin});
}

}  // namespace

// Members initialise in declaration order, so Width and Height read Room and Title after they have
// moved in. MapTop is the whole number 54, so rounding Height up leaves the scene an area at least
// the map's size, and the scene's pitch is at least RoomPicturePitch.
RoomMapPicture::RoomMapPicture(RoomMapData room, std::string title)
    : Room(std::move(room)),
      Title(std::move(title)),
      Width(std::ceil(PictureWidth(Room.Places, Title))),
      Height(std::ceil(RoomPictureMargin + RoomPictureTitleHeight + RoomLegendHeight +
                       PictureMapSize(Room.Places).Height)),
      MapTop(RoomPictureMargin + RoomPictureTitleHeight + RoomLegendHeight),
      Scene(Room.Places, Width, Height - MapTop) {}

std::string RoomSvg(const RoomMapPicture& picture) {
  std::map<std::int32_t, const RoomSeat*> bySeat;
  for (const RoomSeat& s : picture.Room.Seats) bySeat[s.Seat] = &s;
  const RoomScene& scene = picture.Scene;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(picture.Width) +
         "\" height=\"" + Number(picture.Height) + "\" viewBox=\"0 0 " + Number(picture.Width) +
         " " + Number(picture.Height) +
         "\" font-family=\"Arial, Liberation Sans, sans-serif\" text-anchor=\"middle\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  const double left = RoomPictureMargin;
  svg += "<text id=\"title\" x=\"" + Number(left) + "\" y=\"" +
         Number(RoomPictureMargin + RoomPictureTitleSize) + "\" font-size=\"" +
         Number(RoomPictureTitleSize) + "\" font-weight=\"bold\" text-anchor=\"start\">" +
         Escaped(picture.Title) + "</text>\n";
  const double legendTop = RoomPictureMargin + RoomPictureTitleHeight;
  svg += "<g id=\"legend\" font-size=\"" + Number(RoomLegendFontSize) + "\" text-anchor=\"start\">";
  for (const RoomLegendItem& item :
       RoomLegend([](std::string_view text) { return RoughAdvance(text, RoomLegendFontSize); })) {
    svg += "<rect x=\"" + Number(left + item.BoxX) + "\" y=\"" + Number(legendTop + 2) +
           "\" width=\"" + Number(RoomLegendBox) + "\" height=\"" + Number(RoomLegendBox) +
           "\" fill=\"" + Colour(VerdictFill(item.Value)) + "\" stroke=\"#505050\"/>";
    svg += "<text x=\"" + Number(left + item.TextX) + "\" y=\"" + Number(legendTop + 12) + "\">" +
           item.Text + "</text>";
  }
  svg += "</g>\n";
  // Tiles are in the scene's own coordinates, so one translate puts them all below the legend.
  svg += "<g transform=\"translate(0 " + Number(picture.MapTop) + ")\">\n";
  const double seatFont = scene.SeatFontSize();
  const double unitFont = scene.UnitFontSize();
  for (const RoomTile& t : scene.Tiles()) {
    const auto found = bySeat.find(t.Seat);
    const RoomSeat* s = found == bySeat.end() ? nullptr : found->second;
    svg += "<g id=\"seat-" + std::to_string(t.Seat) + "\">";
    if (s && !s->Tip.empty()) svg += "<title>" + Escaped(s->Tip) + "</title>";
    // The measuring branch closes the stroke colour and opens stroke-width inside one string, so
    // both branches end with the width's value.
    svg += "<rect x=\"" + Number(t.X) + "\" y=\"" + Number(t.Y) + "\" width=\"" + Number(t.Width) +
           "\" height=\"" + Number(t.Height) + "\" rx=\"3\" fill=\"" +
           Colour(s ? s->Fill : RoomUntestedFill) + "\" stroke=\"" +
           (s && s->Measuring ? "#0033cc\" stroke-width=\"3" : "#505050\" stroke-width=\"1") +
           "\"/>";
    const double cx = t.X + t.Width / 2;
    // The seat number's baseline sits at 0.45 of the tile when a unit line follows at 0.82, and at
    // 0.62 otherwise.
    if (seatFont > 0)
      svg += "<text x=\"" + Number(cx) + "\" y=\"" +
             Number(t.Y + t.Height * (unitFont > 0 ? 0.45 : 0.62)) + "\" font-size=\"" +
             Number(seatFont) + "\" font-weight=\"bold\">" + std::to_string(t.Seat) + "</text>";
    if (unitFont > 0 && s)
      svg += "<text x=\"" + Number(cx) + "\" y=\"" + Number(t.Y + t.Height * 0.82) +
             "\" font-size=\"" + Number(unitFont) + "\">" + std::to_string(s->Unit) + "</text>";
    svg += "</g>\n";
  }
  svg += "</g>\n</svg>\n";
  return svg;
}

}  // namespace vl
