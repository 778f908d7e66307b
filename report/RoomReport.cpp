#include "RoomReport.h"

#include <zlib.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <string>

#include "QtCanvas.h"
#include "RoomPainter.h"

namespace vl {

namespace {

constexpr double TitleHeight = 28;
constexpr Rgb Black{0, 0, 0};

}  // namespace

void PaintRoomPage(Canvas& canvas, const RoomMapData& room, const QRectF& area) {
  canvas.SetFont({.Size = 16, .Bold = true});  // 12 pt, as the report's title
  BoxedText(canvas, QRectF(area.left(), area.top(), area.width(), TitleHeight),
            QStringLiteral("Room"), Black, TextAlign::TopLeft);
  const double y = area.top() + TitleHeight;
  PaintRoomLegend(canvas, QPointF(area.left(), y));
  const QRectF map(area.left(), y + RoomLegendHeight, area.width(),
                   area.height() - TitleHeight - RoomLegendHeight);
  PaintRoom(canvas, RoomScene(room.Places, map.width(), map.height(), true), room.Seats,
            map.topLeft());
}

namespace {

// Rows of the picture drawn at a time: a strip is all of it that is ever held.
constexpr int StripRows = 16;

void PutBig32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// A PNG written as it is made: chunks of length, type, data and the CRC of type and data.
class PngStream {
 public:
  explicit PngStream(const std::function<bool(std::string_view)>& write) : write_(write) {}
  ~PngStream() {
    if (deflating_) deflateEnd(&z_);
  }
  PngStream(const PngStream&) = delete;
  PngStream& operator=(const PngStream&) = delete;

  bool Start(int width, int height) {
    if (!write_("\x89PNG\r\n\x1a\n")) return false;
    std::string header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header += std::string{8, 2, 0, 0, 0};  // 8-bit RGB, deflate, filters, no interlace
    // A 16 kB window still reaches the rows above (a row is 4 kB at 1362 pixels), with less
    // memory than the default's.
    deflating_ =
        deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 14, 6, Z_DEFAULT_STRATEGY) == Z_OK;
    return deflating_ && Chunk("IHDR", header);
  }
  // One row of RGB bytes, after its filter byte.
  bool Row(std::string_view row) { return Deflate(row, Z_NO_FLUSH); }
  bool Finish() { return Deflate({}, Z_FINISH) && Chunk("IEND", {}); }

 private:
  bool Chunk(const char* type, std::string_view data) {
    std::string chunk;
    PutBig32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    PutBig32(chunk,
             static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                                              static_cast<uInt>(chunk.size() - 4))));
    return write_(chunk);
  }
  // Compressed data goes out as an IDAT chunk whenever the buffer is full, and at the end.
  bool Deflate(std::string_view in, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      if (deflate(&z_, flush) == Z_STREAM_ERROR) return false;
      const std::size_t made = out_.size() - z_.avail_out;
      if (made > 0 && !Chunk("IDAT", {out_.data(), made})) return false;
    } while (z_.avail_out == 0);
    return true;
  }

  const std::function<bool(std::string_view)>& write_;
  z_stream z_{};
  bool deflating_ = false;
  std::string out_ = std::string(64 * 1024, '\0');
};

}  // namespace

bool WriteRoomPagePng(const RoomMapData& room, double width, double height, double scale,
                      const std::function<bool(std::string_view)>& write) {
  const int pixelsWide = static_cast<int>(width * scale);
  const int pixelsHigh = static_cast<int>(height * scale);
  PngStream png(write);
  if (!png.Start(pixelsWide, pixelsHigh)) return false;
  QImage strip(pixelsWide, std::min(StripRows, pixelsHigh), QImage::Format_RGB32);
  std::string row(1 + 3 * static_cast<std::size_t>(pixelsWide), '\0');  // filter 0: none
  for (int top = 0; top < pixelsHigh; top += strip.height()) {
    strip.fill(Qt::white);
    {
      QPainter painter(&strip);
      painter.translate(0, -top);
      QtCanvas canvas(painter, scale);
      canvas.DrawOnlyIn(QRectF(0, top / scale, width, strip.height() / scale));
      PaintRoomPage(canvas, room, QRectF(0, 0, width, height));
    }
    for (int y = 0; y < std::min(strip.height(), pixelsHigh - top); ++y) {
      const auto* pixels = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
      for (int x = 0; x < pixelsWide; ++x) {
        const auto at = 1 + 3 * static_cast<std::size_t>(x);
        row[at] = static_cast<char>(qRed(pixels[x]));
        row[at + 1] = static_cast<char>(qGreen(pixels[x]));
        row[at + 2] = static_cast<char>(qBlue(pixels[x]));
      }
      if (!png.Row(row)) return false;
    }
  }
  return png.Finish();
}

}  // namespace vl
