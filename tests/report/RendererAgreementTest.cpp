// The PDF file (our own writer) and the printer, the window and the pictures (QPainter) draw through one
// set of placing rules. Both renderers draw the same pages at 150 dpi here, the PDF read back
// with pdftoppm, and every item's ink must stand at the same place in the same amount.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "PdfCanvas.h"
#include "QRSignalLevelTest.h"
#include "QtCanvas.h"
#include "ReportFile.h"
#include "ReportFixture.h"
#include "ReportPainter.h"
#include "RoomReport.h"
#include "RoomSeats.h"

namespace vl {
namespace {

constexpr int Dpi = 150;
constexpr double Scale = Dpi / 96.0;
using Drawing = std::function<void(Canvas&)>;

// Where an item is on the page (96-dpi pixels) and the colour around its ink.
struct Spot {
  std::string Name;
  QRectF Box;
  Rgb Paper{255, 255, 255};
};

struct Ink {
  double Amount = 0;  // in fully inked pixels
  double X = 0, Y = 0;
};

Ink InkIn(const QImage& image, const Spot& spot) {
  const QRect pixels =
      QRectF(spot.Box.topLeft() * Scale, spot.Box.size() * Scale).toAlignedRect() & image.rect();
  Ink ink;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      const double d = (std::abs(qRed(c) - spot.Paper.R) + std::abs(qGreen(c) - spot.Paper.G) +
                        std::abs(qBlue(c) - spot.Paper.B)) /
                       765.0;
      ink.Amount += d;
      ink.X += d * x;
      ink.Y += d * y;
    }
  if (ink.Amount > 0) {
    ink.X /= ink.Amount;
    ink.Y /= ink.Amount;
  }
  return ink;
}

// A canvas that puts every text `by` off its place, as a renderer with a wrong rule would.
class MisplacingCanvas final : public Canvas {
 public:
  MisplacingCanvas(Canvas& inner, QPointF by) : inner_(inner), by_(by) {}
  void SetFont(const CanvasFont& font) override { inner_.SetFont(font); }
  double Ascent() override { return inner_.Ascent(); }
  double Descent() override { return inner_.Descent(); }
  double Advance(const QString& text) override { return inner_.Advance(text); }
  void Text(const QPointF& at, const QString& text, Rgb colour, const QRectF* clip) override {
    inner_.Text(at + by_, text, colour, clip);
  }
  void Rect(const QRectF& rect, Rgb fill, Rgb line, double lineWidth) override {
    inner_.Rect(rect, fill, line, lineWidth);
  }

 private:
  Canvas& inner_;
  QPointF by_;
};

class RendererAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seat 2's first level is far too long for its box: both renderers cut it at the box.
    for (int seat = 1; seat <= 12; ++seat)
      t.AddUnit(seat, 1000 + seat, true,
                seat == 2 ? std::map<TestTable::Field, std::string>{{TestTable::CUACOneMinLevel,
                                                                     "8888888888888888"}}
                          : std::map<TestTable::Field, std::string>{});
    state = test::WithVerdicts(test::SampleState(12), 12);
    state.Room = RoomMapData{{{1, 1001, VerdictFill(Verdict::Pass), false, {}},
                              {2, 1002, VerdictFill(Verdict::Weak), true, {}},
                              {3, 1003, VerdictFill(Verdict::Fail), false, {}}},
                             {{1, {0, 0}}, {2, {1, 0}}, {3, {0.5, 1}}, {4, {2, 1}}}};
    const PrintedRowsScope rows(&t.Table);
    report.emplace(state, rows.Table());
    pages = report->Paginate(paper);
  }

  // The page through QPainter on an image, drawn four times as fine and scaled down as pdftoppm
  // smooths its edges: the raster's hinting moves glyphs by up to a pixel of its own.
  QImage Painted(const Drawing& draw) const {
    constexpr int Fine = 4;
    QImage image(qRound(paper.Width * Scale * Fine), qRound(paper.Height * Scale * Fine),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      QtCanvas canvas(painter, Scale * Fine);
      draw(canvas);
    }
    return image.scaled(image.size() / Fine, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // The page into a PDF file, rendered by pdftoppm.
  QImage Pdf(const Drawing& draw) const {
    std::string bytes;
    {
      PdfCanvas pdf(paper.Width, paper.Height, [&bytes](std::string_view piece) {
        bytes += piece;
        return true;
      });
      draw(pdf);
      QString reason;
      EXPECT_TRUE(pdf.Finish(reason)) << reason.toStdString();
    }
    const std::string file = (t.Folder / "page.pdf").string();
    std::ofstream(file, std::ios::binary) << bytes;
    test::Output("pdftoppm -r " + std::to_string(Dpi) + " -singlefile -png '" + file + "' '" +
                 (t.Folder / "page").string() + "'");
    return QImage(QString::fromStdString((t.Folder / "page.png").string()));
  }

  // Every item of a report page, a little larger than its text or rule.
  std::vector<Spot> ItemSpots(const ReportPage& page) const {
    QImage scratch(8, 8, QImage::Format_RGB32);
    QPainter painter(&scratch);
    QtCanvas measure(painter, 1);
    std::vector<Spot> spots;
    for (const PlacedBand& placed : page.Bands)
      for (const ReportItem& item : report->BandOf(page, placed).Items) {
        if (!item.Rule && item.Text.isEmpty()) continue;
        measure.SetFont(CanvasFontOf(item.Font));
        const double width = item.Width > 0 ? item.Width : measure.Advance(item.Text);
        const double height = item.Height > 0 ? item.Height : measure.Ascent() + measure.Descent();
        const QRectF box(LeftMarginMm * PixelsPerMillimetre + item.X, placed.Top + item.Y, width,
                         height);
        spots.push_back({item.Rule ? "rule" : item.Text.toStdString(), box.adjusted(-2, -2, 2, 2)});
      }
    return spots;
  }

  // The room page's area and the spots of its title, legend, tiles and their texts.
  QRectF RoomArea() const {
    const double left = LeftMarginMm * PixelsPerMillimetre;
    const double top = TopMarginMm * PixelsPerMillimetre;
    return {left, top, paper.Width - left - RightMarginMm * PixelsPerMillimetre,
            paper.Height - top - BottomMarginMm * PixelsPerMillimetre};
  }
  std::vector<Spot> RoomSpots() const {
    const QRectF area = RoomArea();
    std::vector<Spot> spots = {{"title", {area.left(), area.top(), 80, 26}},
                               {"legend", {area.left(), area.top() + 28, 400, 20}}};
    constexpr double Above = 28 + 24;  // the title and the legend
    const RoomScene scene(report->Room()->Places, area.width(), area.height() - Above, true);
    for (const RoomTile& tile : scene.Tiles()) {
      const QRectF box(area.left() + tile.X, area.top() + Above + tile.Y, tile.Width, tile.Height);
      const auto seat = std::ranges::find(report->Room()->Seats, tile.Seat, &RoomSeat::Seat);
      const Rgb fill = seat == report->Room()->Seats.end() ? RoomUntestedFill : seat->Fill;
      const std::string name = "tile " + std::to_string(tile.Seat);
      spots.push_back({name, box.adjusted(-3, -3, 3, 3)});
      spots.push_back({name + " texts", box.adjusted(4, 4, -4, -4), fill});
    }
    return spots;
  }

  // Each spot's ink in both pictures: the same amount within a fifth and the same centre within
  // 2 pixels (1 pt; the two rasterisers alone differ by up to 1.6 pixels on the longest lines).
  // Empty when all agree, else one line per spot that does not.
  static std::string Disagreements(const QImage& painted, const QImage& pdf,
                                   const std::vector<Spot>& spots) {
    std::ostringstream out;
    for (const Spot& spot : spots) {
      const Ink a = InkIn(painted, spot);
      const Ink b = InkIn(pdf, spot);
      const double ratio = b.Amount / std::max(a.Amount, 1e-9);
      const double off = std::hypot(a.X - b.X, a.Y - b.Y);
      if (a.Amount < 1 || ratio < 0.8 || ratio > 1.25 || off > 2)
        out << spot.Name << ": ink " << a.Amount << " / " << b.Amount << ", centres " << off
            << " px apart\n";
    }
    return out.str();
  }

  test::ReportTable t;
  ReportState state;
  PageGeometry paper = PageGeometry::A4Portrait();
  std::optional<TSignalLevelTestQuickReport> report;
  std::vector<ReportPage> pages;
};

TEST_F(RendererAgreement, EveryItemOfEveryKindOfPageStandsWhereQPainterPutsIt) {
  ASSERT_GE(pages.size(), 3u);  // units, more units, the summary
  for (const ReportPage* page : {&pages.front(), &pages.back()}) {
    const Drawing draw = [&](Canvas& c) { DrawReportPage(c, *report, *page); };
    const std::vector<Spot> spots = ItemSpots(*page);
    ASSERT_GT(spots.size(), 20u);
    EXPECT_EQ(Disagreements(Painted(draw), Pdf(draw), spots), "") << "page " << page->Number;
  }
  const Drawing room = [&](Canvas& c) { PaintRoomPage(c, *report->Room(), RoomArea()); };
  EXPECT_EQ(Disagreements(Painted(room), Pdf(room), RoomSpots()), "");
}

TEST_F(RendererAgreement, ATextTwoPointsOffItsPlaceIsCaught) {
  const Drawing draw = [&](Canvas& c) { DrawReportPage(c, *report, pages.front()); };
  const QImage painted = Painted(draw);
  for (const QPointF by : {QPointF(8.0 / 3, 0), QPointF(0, 8.0 / 3), QPointF(-8.0 / 3, 0)}) {
    const QImage pdf = Pdf([&](Canvas& c) {
      MisplacingCanvas off(c, by);
      draw(off);
    });
    EXPECT_NE(Disagreements(painted, pdf, ItemSpots(pages.front())), "") << by.x() << "," << by.y();
  }
}

// Texts wait to be drawn together; a rectangle drawn after a text still covers it, also when
// another rectangle clear of the text came between them.
TEST_F(RendererAgreement, ARectangleDrawnAfterATextCoversIt) {
  const QRectF box(100, 100, 200, 40);
  for (const bool cover : {false, true}) {
    const QImage pdf = Pdf([&](Canvas& c) {
      c.SetFont({20});
      c.Text(QPointF(110, 130), "Covered text", {0, 0, 0});
      c.Rect(QRectF(400, 100, 50, 40), {200, 0, 0});
      if (cover) c.Rect(box, {255, 255, 255});
    });
    const double ink = InkIn(pdf, {"text", box}).Amount;
    if (cover)
      EXPECT_LT(ink, 1);
    else
      EXPECT_GT(ink, 50);
  }
}

}  // namespace
}  // namespace vl
