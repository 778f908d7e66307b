#include "XlsWriter.h"

#include <unistd.h>

#include <QHash>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "CompoundFile.h"
#include "QRSignalLevelTest.h"
#include "RoomSeats.h"

namespace vl {

namespace {

enum RecordType : std::uint16_t {
  Eof = 0x000A,
  DateMode = 0x0022,
  Font = 0x0031,
  Window1 = 0x003D,
  Continue = 0x003C,
  CodePage = 0x0042,
  ColInfo = 0x007D,
  BoundSheet = 0x0085,
  Sst = 0x00FC,
  LabelSst = 0x00FD,
  ExtSst = 0x00FF,
  Dimensions = 0x0200,
  Row = 0x0208,
  Setup = 0x00A1,
  WsBool = 0x0081,
  Window2 = 0x023E,
  Number = 0x0203,
  Palette = 0x0092,
  Style = 0x0293,
  Xf = 0x00E0,
  Bof = 0x0809,
};

constexpr int MaxRows = 65536;
constexpr int MaxColumns = 256;
constexpr int FirstCellXf = 16;  // after the 15 style formats and the default cell format
constexpr int RowsPerBlock = 32;
// The sheet's records go to the file in pieces of about this size.
constexpr qsizetype FlushSize = 64 * 1024;
// Column widths count the '0' of the default font (Arial 10: 7 px) in 1/256.
constexpr double PixelsPerCharacter = 7;

// Where the records go, piece by piece; false when a piece could not be written.
using Sink = std::function<bool(const QByteArray&)>;

// Little-endian records; a record's length is filled in when it ends. With a sink, the records
// go to it whenever one ends with FlushSize bytes held, so a long stream is never held whole.
class Records {
 public:
  explicit Records(Sink sink = {}) : sink_(std::move(sink)) {}
  // Bytes from the stream's start, those already given to the sink included.
  qsizetype Size() const { return flushed_ + data_.size(); }
  // Gives what is held to the sink; false once any piece could not be written.
  bool Flush() {
    written_ = written_ && (data_.isEmpty() || sink_(data_));
    flushed_ += data_.size();
    data_.resize(0);
    return written_;
  }
  bool Written() const { return written_; }

  void Begin(std::uint16_t type) {
    start_ = Size();
    U16(type);
    U16(0);
  }
  void End() {
    const qsizetype at = start_ - flushed_;
    const auto length = static_cast<std::uint16_t>(data_.size() - at - 4);
    data_[at + 2] = static_cast<char>(length & 0xff);
    data_[at + 3] = static_cast<char>(length >> 8);
    if (sink_ && data_.size() >= FlushSize) Flush();
  }
  // Room left in the open record.
  qsizetype Room() const {
    return static_cast<qsizetype>(Biff8MaxRecordData) - (Size() - start_ - 4);
  }
  qsizetype RecordStart() const { return start_; }

  void U8(unsigned v) { data_.append(static_cast<char>(v & 0xff)); }
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
  }
  void F64(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    U32(static_cast<std::uint32_t>(bits & 0xffffffffu));
    U32(static_cast<std::uint32_t>(bits >> 32));
  }
  // Characters as one byte each when every one fits, else as UTF-16.
  void Chars(QStringView text, qsizetype from, qsizetype count, bool wide) {
    for (qsizetype i = from; i < from + count; ++i)
      wide ? U16(text[i].unicode()) : U8(text[i].unicode());
  }
  // A short string with a one-byte length, as fonts and sheet names are written.
  void ShortString(QStringView text) {
    const bool wide = Wide(text);
    U8(static_cast<unsigned>(text.size()));
    U8(wide ? 1 : 0);
    Chars(text, 0, text.size(), wide);
  }
  static bool Wide(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xff; });
  }

 private:
  Sink sink_;
  QByteArray data_;
  qsizetype flushed_ = 0;
  qsizetype start_ = 0;
  bool written_ = true;
};

// The shared strings: every distinct text once, packed end to end, found again through an
// open-addressed table of their numbers (a large report has about 23 distinct texts per unit).
class StringTable {
 public:
  // The text's number; a new text gets the next one.
  std::uint32_t Add(QStringView text) {
    if (slots_.size() < 2 * (Count() + 1)) Grow();
    std::uint32_t& slot = slots_[Find(text)];
    if (slot == 0) {
      texts_.Add(text);
      slot = static_cast<std::uint32_t>(Count());
    }
    return slot - 1;
  }
  // The number of a text added before.
  std::uint32_t IndexOf(QStringView text) const { return slots_[Find(text)] - 1; }
  std::size_t Count() const { return texts_.Records(); }
  QStringView At(std::size_t index) const { return texts_.View(index, 0); }

 private:
  // The slot holding the text, or the empty one where it goes.
  std::size_t Find(QStringView text) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = qHash(text) & mask;; s = (s + 1) & mask)
      if (slots_[s] == 0 || At(slots_[s] - 1) == text) return s;
  }
  void Grow() {
    std::vector<std::uint32_t> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    for (const std::uint32_t number : old)
      if (number != 0) slots_[Find(At(number - 1))] = number;
  }

  PackedTexts texts_{1};
  std::vector<std::uint32_t> slots_;  // a text's number + 1; 0 for an empty slot
};

// A row holds a font of this many points in this many twips (Arial's line is 1.15 times its
// size; a spreadsheet adds a little above and below).
int FontRowTwips(const ReportFont& font) {
  return static_cast<int>(std::lround(font.PointSize * 20 * 1.3));
}

// One row of the sheet: a line of a band with its text items, as high as the distance to the
// next line on its page, and never lower than its largest font needs.
struct SheetLine {
  int HeightTwips;
  std::vector<const ReportItem*> Items;
};

// Every row of the sheet in order, as the pages run.
void ForEachLine(const TSignalLevelTestQuickReport& report,
                 const std::function<void(const SheetLine&)>& row) {
  struct Pending {
    double Top;
    std::vector<const ReportItem*> Items;
  };
  for (const ReportPage& page : report.Paginate(PageGeometry::A4Portrait())) {
    // The page's bands, made for it and kept while its lines point into them.
    std::vector<ReportBand> bands;
    bands.reserve(page.Bands.size());
    std::vector<Pending> lines;
    double pageBottom = 0;
    for (const PlacedBand& placed : page.Bands) {
      const ReportBand& band = bands.emplace_back(report.BandOf(page, placed));
      pageBottom = placed.Top + band.Height;
      for (const ItemLine& line : LinesOf(band)) {
        Pending pending{placed.Top + line.Y, {}};
        for (const ReportItem* item : line.Items)
          if (!item->Rule) pending.Items.push_back(item);
        if (!pending.Items.empty()) lines.push_back(std::move(pending));
      }
    }
    for (std::size_t r = 0; r < lines.size(); ++r) {
      const double next = r + 1 < lines.size() ? lines[r + 1].Top : pageBottom;
      int twips = static_cast<int>(std::lround((next - lines[r].Top) * 15));
      for (const ReportItem* item : lines[r].Items)
        twips = std::max(twips, FontRowTwips(item->Font));
      row({twips, std::move(lines[r].Items)});
    }
  }
}

// The columns, fonts and shared strings of the sheet and its size; the rows themselves are
// produced again as they are written.
struct Sheet {
  std::map<int, int> Columns;  // left edge in px -> column
  std::map<ReportFont, int> Fonts;
  std::vector<ReportFont> FontOrder;
  // A cell format per font and fill (a palette index, or -1 for none), numbered in order.
  std::map<std::pair<int, int>, int> Formats;
  std::vector<std::pair<int, int>> FormatOrder;
  StringTable Strings;
  std::uint32_t CellCount = 0;
  std::size_t RowCount = 0;
};

// The "Room" sheet: the title and the legend as text cells, a seat number per cell where its place
// is (a place's whole pitches; on the half-pitch grid no two seats share one), coloured by verdict.
struct RoomSheet {
  struct Label {
    int Row, Column, Fill;  // Fill: a verdict, or -1 for none
    std::uint32_t String;
  };
  struct Seat {
    int Row, Column, Fill;
    std::int32_t Number;
  };
  std::vector<Label> Labels;
  std::vector<Seat> Seats;
  int Rows = 0, Columns = 0;
};
constexpr std::array<Verdict, 4> RoomVerdicts = {Verdict::Pass, Verdict::Weak, Verdict::Fail,
                                                 Verdict::NotTested};
constexpr int RoomFirstRow = 3;  // below the title and the legend

// A fill's place in the palette (the verdicts' colours from index 8 on); -1 for none or another.
int FillIndex(const std::optional<Rgb>& fill) {
  for (std::size_t v = 0; fill && v < RoomVerdicts.size(); ++v)
    if (*fill == VerdictFill(RoomVerdicts[v])) return static_cast<int>(v);
  return -1;
}

int FormatOf(Sheet& sheet, const ReportItem& item) {
  const std::pair<int, int> key{sheet.Fonts.at(item.Font), FillIndex(item.Fill)};
  const auto [found, added] =
      sheet.Formats.try_emplace(key, static_cast<int>(sheet.Formats.size()));
  if (added) sheet.FormatOrder.push_back(key);
  return found->second;
}

std::uint32_t AddString(Sheet& sheet, QStringView text) {
  ++sheet.CellCount;
  return sheet.Strings.Add(text);
}

// Its texts join the sheet's shared strings.
std::optional<RoomSheet> CollectRoom(const TSignalLevelTestQuickReport& report, Sheet& sheet) {
  if (!report.Room()) return std::nullopt;
  RoomSheet room;
  room.Labels.push_back({0, 0, -1, AddString(sheet, QStringLiteral("Room"))});
  for (std::size_t v = 0; v < RoomVerdicts.size(); ++v)
    room.Labels.push_back({1, static_cast<int>(v) * 2, static_cast<int>(v),
                           AddString(sheet, QString::fromLatin1(VerdictText(RoomVerdicts[v])))});
  std::map<std::int32_t, const RoomSeat*> bySeat;
  for (const RoomSeat& seat : report.Room()->Seats) bySeat[seat.Seat] = &seat;
  for (const auto& [number, place] : report.Room()->Places) {
    const auto found = bySeat.find(number);
    int fill = 3;
    for (std::size_t v = 0; v < RoomVerdicts.size(); ++v)
      if (found != bySeat.end() && found->second->Fill == VerdictFill(RoomVerdicts[v]))
        fill = static_cast<int>(v);
    room.Seats.push_back({RoomFirstRow + static_cast<int>(std::floor(place.Y)),
                          static_cast<int>(std::floor(place.X)), fill, number});
  }
  room.Rows = RoomFirstRow;
  room.Columns = 8;
  for (const auto& seat : room.Seats) {
    room.Rows = std::max(room.Rows, seat.Row + 1);
    room.Columns = std::max(room.Columns, seat.Column + 1);
  }
  return room;
}

void Collect(const TSignalLevelTestQuickReport& report, Sheet& sheet) {
  ForEachLine(report, [&](const SheetLine& line) {
    for (const ReportItem* item : line.Items) {
      if (sheet.Fonts.try_emplace(item->Font, static_cast<int>(sheet.Fonts.size())).second)
        sheet.FontOrder.push_back(item->Font);
      FormatOf(sheet, *item);
      AddString(sheet, item->Text);
      sheet.Columns.try_emplace(item->X, 0);
    }
    ++sheet.RowCount;
  });
  int column = 0;
  for (auto& [x, index] : sheet.Columns) index = column++;
}

void Record(Records& out, std::uint16_t type, const std::function<void()>& body) {
  out.Begin(type);
  body();
  out.End();
}

// 15 style formats and the default cell format, all on font 0, as every workbook has them.
void DefaultFormats(Records& out) {
  for (int i = 0; i < FirstCellXf; ++i)
    Record(out, Xf, [&] {
      const bool style = i < FirstCellXf - 1;
      out.U16(0);                        // font
      out.U16(0);                        // number format: General
      out.U16(style ? 0xFFF5 : 0x0001);  // locked; a style, or a cell on style 0
      out.U8(0x20);                      // bottom aligned
      out.U8(0);
      out.U8(0);
      out.U8(style && i > 0 ? 0xF4 : 0);
      out.U32(0);
      out.U32(0);
      out.U16(0x20C0);  // automatic pattern colours
    });
}

void SharedStrings(Records& out, const Sheet& sheet) {
  // One EXTSST entry per bucket of strings, at most 128 buckets.
  const std::size_t count = sheet.Strings.Count();
  const std::size_t bucket = std::max<std::size_t>(8, (count + 127) / 128);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;

  out.Begin(Sst);
  out.U32(sheet.CellCount);
  out.U32(static_cast<std::uint32_t>(count));
  for (std::size_t s = 0; s < count; ++s) {
    const QStringView text = sheet.Strings.At(s);
    const bool wide = Records::Wide(text);
    const qsizetype charBytes = wide ? 2 : 1;
    // A string's header and first character are never split from each other.
    if (out.Room() < 3 + (text.isEmpty() ? 0 : charBytes)) {
      out.End();
      out.Begin(Continue);
    }
    if (s % bucket == 0)
      buckets.emplace_back(static_cast<std::uint32_t>(out.Size()),
                           static_cast<std::uint16_t>(out.Size() - out.RecordStart()));
    out.U16(static_cast<unsigned>(text.size()));
    out.U8(wide ? 1 : 0);
    for (qsizetype done = 0; done < text.size();) {
      const qsizetype n = std::min(text.size() - done, out.Room() / charBytes);
      if (n == 0) {
        // The rest goes on in a CONTINUE record that repeats the character width.
        out.End();
        out.Begin(Continue);
        out.U8(wide ? 1 : 0);
        continue;
      }
      out.Chars(text, done, n, wide);
      done += n;
    }
  }
  out.End();
  Record(out, ExtSst, [&] {
    out.U16(static_cast<unsigned>(bucket));
    for (const auto& [offset, inRecord] : buckets) {
      out.U32(offset);
      out.U16(inRecord);
      out.U16(0);
    }
  });
}

void BeginningOfFile(Records& out, unsigned kind) {
  Record(out, Bof, [&] {
    out.U16(0x0600);  // BIFF8
    out.U16(kind);
    out.U16(0x0DBB);
    out.U16(0x07CC);
    out.U32(0);
    out.U32(6);
  });
}

// Where the sheets begin in the stream: the report's, then the room's when there is one.
using SheetOffsets = std::array<std::uint32_t, 2>;

void Globals(Records& out, const Sheet& sheet, bool room, const SheetOffsets& sheetOffsets) {
  const bool filled = std::any_of(sheet.FormatOrder.begin(), sheet.FormatOrder.end(),
                                  [](const std::pair<int, int>& f) { return f.second >= 0; });
  BeginningOfFile(out, 0x0005);
  Record(out, CodePage, [&] { out.U16(1200); });  // UTF-16
  Record(out, Window1, [&] {
    for (unsigned v : {0u, 0u, 0x4000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u}) out.U16(v);
  });
  Record(out, DateMode, [&] { out.U16(0); });
  std::vector<ReportFont> fonts(4, ReportFont{10});  // 0..3, Arial 10; index 4 does not exist
  fonts.insert(fonts.end(), sheet.FontOrder.begin(), sheet.FontOrder.end());
  for (const ReportFont& font : fonts)
    Record(out, Font, [&] {
      out.U16(static_cast<unsigned>(font.PointSize * 20));
      out.U16(font.Italic ? 0x0002 : 0);
      out.U16(0x7FFF);  // automatic colour
      out.U16(font.Bold ? 700 : 400);
      out.U16(0);
      out.U8(font.Underline ? 1 : 0);
      out.U8(2);  // swiss
      out.U8(0);
      out.U8(0);
      out.ShortString(QStringLiteral("Arial"));
    });
  DefaultFormats(out);
  // One cell format per font and fill, text left and top aligned as on the page; a fill solid
  // in its palette colour.
  for (const auto& [font, fill] : sheet.FormatOrder)
    Record(out, Xf, [&] {
      out.U16(static_cast<unsigned>(font + 5));
      out.U16(0);
      out.U16(0x0001);
      out.U8(0x01);
      out.U8(0);
      out.U8(0);
      out.U8(fill < 0 ? 0x18 : 0x58);  // font and alignment set here, and a pattern
      out.U32(0);
      out.U32(fill < 0 ? 0 : 1u << 26);
      out.U16(fill < 0 ? 0x20C0 : static_cast<unsigned>(8 + fill) | (65u << 7));
    });
  // The room's cells: centred, filled solid with palette colour 8 + the verdict's index.
  for (std::size_t v = 0; room && v < RoomVerdicts.size(); ++v)
    Record(out, Xf, [&] {
      out.U16(0);
      out.U16(0);
      out.U16(0x0001);
      out.U8(0x12);  // centred both ways
      out.U8(0);
      out.U8(0);
      out.U8(0x58);  // font, alignment and pattern set here
      out.U32(0);
      out.U32(1u << 26);  // solid pattern
      out.U16(static_cast<unsigned>(8 + v) | (65u << 7));
    });
  Record(out, Style, [&] {
    out.U16(0x8000);  // built-in style on format 0: Normal
    out.U8(0);
    out.U8(0xFF);
  });
  if (room || filled)
    Record(out, Palette, [&] {
      out.U16(56);
      for (std::size_t i = 0; i < 56; ++i) {
        const Rgb c =
            i < RoomVerdicts.size() ? VerdictFill(RoomVerdicts[i]) : Rgb{0xff, 0xff, 0xff};
        out.U8(c.R);
        out.U8(c.G);
        out.U8(c.B);
        out.U8(0);
      }
    });
  constexpr std::array<const char*, 2> names = {"Signal level test", "Room"};
  for (std::size_t s = 0; s < (room ? 2 : 1); ++s)
    Record(out, BoundSheet, [&] {
      out.U32(sheetOffsets[s]);
      out.U8(0);
      out.U8(0);
      out.ShortString(QString::fromLatin1(names[s]));
    });
  SharedStrings(out, sheet);
  Record(out, Eof, [] {});
}

void RoomWorksheet(Records& out, const RoomSheet& room, int firstRoomXf) {
  BeginningOfFile(out, 0x0010);
  Record(out, Dimensions, [&] {
    out.U32(0);
    out.U32(static_cast<std::uint32_t>(room.Rows));
    out.U16(0);
    out.U16(static_cast<unsigned>(room.Columns));
    out.U16(0);
  });
  Record(out, ColInfo, [&] {
    out.U16(0);
    out.U16(static_cast<unsigned>(room.Columns - 1));
    out.U16(7 * 256);  // seven characters: a seat number of up to six digits
    out.U16(15);
    out.U16(0);
    out.U16(0);
  });
  const auto xf = [&](int fill) { return fill < 0 ? FirstCellXf - 1 : firstRoomXf + fill; };
  for (const RoomSheet::Label& label : room.Labels)
    Record(out, LabelSst, [&] {
      out.U16(static_cast<unsigned>(label.Row));
      out.U16(static_cast<unsigned>(label.Column));
      out.U16(static_cast<unsigned>(xf(label.Fill)));
      out.U32(label.String);
    });
  for (const RoomSheet::Seat& seat : room.Seats)
    Record(out, Number, [&] {
      out.U16(static_cast<unsigned>(seat.Row));
      out.U16(static_cast<unsigned>(seat.Column));
      out.U16(static_cast<unsigned>(xf(seat.Fill)));
      out.F64(seat.Number);
    });
  Record(out, Window2, [&] {
    for (unsigned v : {0x00B6u, 0u, 0u, 0x40u, 0u, 0u, 0u}) out.U16(v);  // not selected
    out.U32(0);
  });
  Record(out, Eof, [] {});
}

// What comes before the report's sheet: the globals, then the room's small sheet. Returns where
// the room's sheet begins.
qsizetype WorkbookStart(Records& out, const Sheet& sheet, const std::optional<RoomSheet>& room,
                        const SheetOffsets& sheetOffsets) {
  Globals(out, sheet, room.has_value(), sheetOffsets);
  const qsizetype roomStart = out.Size();
  if (room) RoomWorksheet(out, *room, FirstCellXf + static_cast<int>(sheet.FormatOrder.size()));
  return roomStart;
}

// The sheet, written as its rows are produced: only one block of rows is held at a time.
void Worksheet(const TSignalLevelTestQuickReport& report, Sheet& sheet, Records& out) {
  BeginningOfFile(out, 0x0010);
  // Printed on A4 portrait, as wide as one page and as long as it takes.
  Record(out, WsBool, [&] { out.U16(0x05C1); });  // the usual flags and "fit to page"
  Record(out, Setup, [&] {
    out.U16(9);       // A4
    out.U16(100);     // scale, unused when fitted
    out.U16(1);       // first page number
    out.U16(1);       // one page wide
    out.U16(0);       // any number of pages high
    out.U16(0x0002);  // portrait
    out.U16(600);
    out.U16(600);
    out.F64(0.5);  // header and footer margins in inches
    out.F64(0.5);
    out.U16(1);  // copies
  });
  const auto columns = static_cast<unsigned>(sheet.Columns.size());
  Record(out, Dimensions, [&] {
    out.U32(0);
    out.U32(static_cast<std::uint32_t>(sheet.RowCount));
    out.U16(0);
    out.U16(columns);
    out.U16(0);
  });
  for (auto it = sheet.Columns.begin(); it != sheet.Columns.end(); ++it) {
    const auto next = std::next(it);
    const int pixels = (next == sheet.Columns.end() ? BandWidth : next->first) - it->first;
    const auto width =
        static_cast<unsigned>(std::max(37L, std::lround(pixels * 256 / PixelsPerCharacter)));
    Record(out, ColInfo, [&] {
      out.U16(static_cast<unsigned>(it->second));
      out.U16(static_cast<unsigned>(it->second));
      out.U16(width);
      out.U16(15);
      out.U16(0);
      out.U16(0);
    });
  }
  struct Cell {
    int Column;
    int Xf;
    std::uint32_t String;
  };
  struct SheetRow {
    int HeightTwips;
    std::vector<Cell> Cells;
  };
  std::vector<SheetRow> block;
  std::size_t first = 0;
  // Rows in blocks of 32, each block's ROW records before its cells, as Excel writes them.
  const auto writeBlock = [&] {
    for (std::size_t i = 0; i < block.size(); ++i) {
      int last = 0;
      for (const Cell& cell : block[i].Cells) last = std::max(last, cell.Column);
      Record(out, Row, [&] {
        out.U16(static_cast<unsigned>(first + i));
        out.U16(0);
        out.U16(static_cast<unsigned>(last + 1));
        out.U16(static_cast<unsigned>(std::clamp(block[i].HeightTwips, 1, 8180)));
        out.U16(0);
        out.U16(0);
        out.U16(0x0140);  // height set by hand
        out.U16(15);
      });
    }
    for (std::size_t i = 0; i < block.size(); ++i)
      for (const Cell& cell : block[i].Cells)
        Record(out, LabelSst, [&] {
          out.U16(static_cast<unsigned>(first + i));
          out.U16(static_cast<unsigned>(cell.Column));
          out.U16(static_cast<unsigned>(cell.Xf));
          out.U32(cell.String);
        });
    first += block.size();
    block.clear();
  };
  ForEachLine(report, [&](const SheetLine& line) {
    if (!out.Written()) return;
    SheetRow row{line.HeightTwips, {}};
    for (const ReportItem* item : line.Items)
      row.Cells.push_back({sheet.Columns.at(item->X), FirstCellXf + FormatOf(sheet, *item),
                           sheet.Strings.IndexOf(item->Text)});
    block.push_back(std::move(row));
    if (block.size() == RowsPerBlock) writeBlock();
  });
  if (!out.Written()) return;
  writeBlock();
  Record(out, Window2, [&] {
    for (unsigned v : {0x06B6u, 0u, 0u, 0x40u, 0u, 0u, 0u}) out.U16(v);
    out.U32(0);
  });
  Record(out, Eof, [] {});
}

}  // namespace

QString WriteXlsWorkbook(const TSignalLevelTestQuickReport& report, int fileDescriptor) {
  Sheet sheet;
  Collect(report, sheet);
  if (sheet.RowCount > MaxRows || sheet.Columns.size() > MaxColumns)
    return QString("The report needs %1 rows; an Excel sheet holds %2.")
        .arg(sheet.RowCount)
        .arg(MaxRows);
  const std::optional<RoomSheet> room = CollectRoom(report, sheet);
  if (room && room->Columns > MaxColumns)
    return QString("The room is %1 seats wide; an Excel sheet holds %2 columns.")
        .arg(room->Columns)
        .arg(MaxColumns);
  // The globals, which hold every shared string, tell where the sheets begin: a first run that
  // only counts finds that out, so the stream can be written front to back as it is made. The
  // small room sheet comes before the report's, which is written as it is produced.
  Records counted([](const QByteArray&) { return true; });
  const qsizetype roomStart = WorkbookStart(counted, sheet, room, {});
  const SheetOffsets sheetOffsets = {static_cast<std::uint32_t>(counted.Size()),
                                     static_cast<std::uint32_t>(roomStart)};

  const int descriptor = dup(fileDescriptor);
  FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
  if (!file) {
    if (descriptor >= 0) close(descriptor);
    return QString("Cannot write the workbook: %1").arg(QString::fromLocal8Bit(strerror(errno)));
  }
  CompoundFileWriter compound(file, u"Workbook");
  Records out([&compound](const QByteArray& bytes) {
    return compound.Write({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())});
  });
  WorkbookStart(out, sheet, room, sheetOffsets);
  Worksheet(report, sheet, out);
  bool written = out.Flush() && compound.Finish();
  int reason = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (written) return {};
  return QString("Cannot write the workbook: %1").arg(QString::fromLocal8Bit(strerror(reason)));
}

}  // namespace vl
