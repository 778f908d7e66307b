#include "RtfWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

#include "QRSignalLevelTest.h"
#include "RoomReport.h"

namespace vl {

namespace {

// The document goes to its file in pieces of about this size.
constexpr std::size_t FlushSize = 64 * 1024;

// The colours a box may be filled with (the verdicts'), in the colour table from index 1 on.
const std::array<Rgb, 4> FillColours = {VerdictFill(Verdict::Pass), VerdictFill(Verdict::Weak),
                                        VerdictFill(Verdict::Fail),
                                        VerdictFill(Verdict::NotTested)};

// One 96-dpi pixel is 15 twips.
constexpr int TwipsPerPixel = 15;

long Twips(double pixels) {
  return std::lround(pixels * TwipsPerPixel);
}

void Append(std::string& out, const char* word, long value) {
  out += word;
  out += std::to_string(value);
}

std::string FontWords(const ReportFont& font) {
  std::string words = "\\fs" + std::to_string(font.PointSize * 2);
  if (font.Bold) words += "\\b";
  if (font.Italic) words += "\\i";
  if (font.Underline) words += "\\ul";
  return words;
}

// A paragraph frame at a spot on the paper: width and height in pixels, a negative height an
// exact one (a value box, which hides what does not fit, as the printed box clips it), 0 as high
// as its text. Each item has a frame of its own, so no line of a band can cover another.
void Frame(std::string& out, double left, double top, double width, double height) {
  out += "\\pard\\plain\\pvpg\\phpg";
  Append(out, "\\posx", Twips(left));
  Append(out, "\\posy", Twips(top));
  Append(out, "\\absw", Twips(width));
  Append(out, "\\absh", Twips(height));
}

// How far down an item reaches: its box, or one line of its font (Arial's line is 1.15 times its
// size; a point is 4/3 pixel).
double Bottom(const ReportItem& item) {
  return item.Y + (item.Height > 0 ? item.Height : item.Font.PointSize * 1.15 * 4 / 3);
}

// Where an item's frame ends on the right: at the nearest item beside it (one whose lines it
// shares), or at the band's edge. A frame reaching over another covers it in a word processor.
int RightEdge(const ReportBand& band, const ReportItem& item) {
  int right = BandWidth;
  for (const ReportItem& other : band.Items)
    if (!other.Rule && other.X > item.X && other.X < right && other.Y < Bottom(item) &&
        item.Y < Bottom(other))
      right = other.X;
  return right;
}

void Item(std::string& out, const ReportBand& band, const ReportItem& item, double left,
          double top) {
  if (item.Rule) {
    // An empty paragraph of the rule's width whose bottom border is the line.
    Frame(out, left + item.X, top + item.Y, item.Width, -item.Height);
    out += "\\brdrb\\brdrs";
    Append(out, "\\brdrw", std::max(1L, Twips(item.Height)));
    out += "\\fs2\\par\n";
    return;
  }
  const bool box = item.Width > 0;
  Frame(out, left + item.X, top + item.Y, box ? item.Width : RightEdge(band, item) - item.X,
        box ? -item.Height : 0);
  // A filled box: the paragraph shaded solid in the fill's colour of the colour table.
  if (item.Fill) {
    const auto found = std::find(FillColours.begin(), FillColours.end(), *item.Fill);
    const long colour = found - FillColours.begin() + 1;
    Append(out, "\\cbpat", colour);
    Append(out, "\\cfpat", colour);
    out += "\\shading10000";
  }
  out += "\\f0" + FontWords(item.Font) + " " + RtfText(item.Text) + "\\par\n";
}

// The room page: a PNG picture as wide as the bands, on a page of its own after the others. Its
// hex lines go into `out` as the picture is made, and `out` into the file whenever it is full.
bool RoomPicture(std::string& out, const RoomMapData& room,
                 const std::function<bool(std::string_view)>& write) {
  constexpr double Height = 1000;  // of the 1047 px between A4's top and bottom margins
  constexpr double Fineness = 2;
  constexpr std::size_t HexLine = 64;  // bytes of the picture, 128 hex digits
  out += "\\pard\\plain\\fs2\\page\\par\n\\pard\\plain{\\pict\\pngblip";
  Append(out, "\\picw", std::lround(BandWidth * Fineness));
  Append(out, "\\pich", std::lround(Height * Fineness));
  Append(out, "\\picwgoal", Twips(BandWidth));
  Append(out, "\\pichgoal", Twips(Height));
  std::size_t inLine = HexLine;
  const auto hex = [&](std::string_view piece) {
    for (const char c : piece) {
      if (inLine == HexLine) {
        out += '\n';
        inLine = 0;
      }
      constexpr const char* Digits = "0123456789abcdef";
      out += Digits[static_cast<unsigned char>(c) >> 4];
      out += Digits[static_cast<unsigned char>(c) & 0xf];
      ++inLine;
    }
    if (out.size() < FlushSize) return true;
    const bool written = write(out);
    out.clear();
    return written;
  };
  if (!WriteRoomPagePng(room, BandWidth, Height, Fineness, hex)) return false;
  out += "}\\par\n";
  return true;
}

// The fallback a reader without Unicode shows: the character in the document's code page 1252
// where it has one, else '?'. Written as a hex escape, which every reader skips as one character.
unsigned char AnsiFallback(char16_t c) {
  if (c >= 0xa0 && c <= 0xff) return static_cast<unsigned char>(c);
  static const std::map<char16_t, unsigned char> upper = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
      {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
      {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
      {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
      {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
      {0x017E, 0x9E}, {0x0178, 0x9F}};
  const auto found = upper.find(c);
  return found == upper.end() ? '?' : found->second;
}

void Hex(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\'%02x", byte);
  out += hex;
}

}  // namespace

std::string RtfText(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'\\':
        out += "\\\\";
        break;
      case u'{':
        out += "\\{";
        break;
      case u'}':
        out += "\\}";
        break;
      case u'\t':
        out += "\\tab ";
        break;
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        [[fallthrough]];
      case u'\n':
        out += "\\line ";
        break;
      default:
        if (c > 0x7e) {
          Append(out, "\\u", static_cast<std::int16_t>(c));
          Hex(out, AnsiFallback(c));
        } else if (c < 0x20) {
          Hex(out, static_cast<unsigned char>(c));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

bool WriteRtfDocument(const TSignalLevelTestQuickReport& report,
                      const std::function<bool(std::string_view)>& write) {
  const PageGeometry paper = PageGeometry::A4Portrait();
  const double left = LeftMarginMm * PixelsPerMillimetre;
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
      "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}{\\colortbl;";
  for (const Rgb& c : FillColours) {
    Append(out, "\\red", c.R);
    Append(out, "\\green", c.G);
    Append(out, "\\blue", c.B);
    out += ";";
  }
  out += "}{\\info{\\title Vantrel Install - Signal Level test report}}\n";
  Append(out, "\\paperw", Twips(paper.Width));
  Append(out, "\\paperh", Twips(paper.Height));
  Append(out, "\\margl", Twips(LeftMarginMm * PixelsPerMillimetre));
  Append(out, "\\margr", Twips(RightMarginMm * PixelsPerMillimetre));
  Append(out, "\\margt", Twips(TopMarginMm * PixelsPerMillimetre));
  Append(out, "\\margb", Twips(BottomMarginMm * PixelsPerMillimetre));
  out += "\n";
  const std::vector<ReportPage> pages = report.Paginate(paper);
  for (const ReportPage& page : pages) {
    // Frames sit on the page of the text before them, so each page after the first begins
    // with a page break in the body text.
    if (page.Number > 1) out += "\\pard\\plain\\fs2\\page\\par\n";
    for (const PlacedBand& placed : page.Bands) {
      // In reading order, line by line, so a reader of the text alone gets it as printed.
      const ReportBand& band = report.BandOf(page, placed);
      for (const ItemLine& line : LinesOf(band))
        for (const ReportItem* item : line.Items) Item(out, band, *item, left, placed.Top);
    }
    // Into the file a page at a time, so the document is never held whole.
    if (out.size() >= FlushSize) {
      if (!write(out)) return false;
      out.clear();
    }
  }
  if (report.Room() && !RoomPicture(out, *report.Room(), write)) return false;
  out += "}\n";
  return write(out);
}

}  // namespace vl
