// The report's room page after the others: in the PDF, as a picture in the RTF, and as a "Room"
// sheet of the Excel workbook, read back with readers we did not write.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "QRSignalLevelTest.h"
#include "QtCanvas.h"
#include "ReportFile.h"
#include "ReportFixture.h"
#include "RoomReport.h"
#include "RoomSeats.h"

namespace vl {
namespace {

class RoomReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three seats tested, so each verdict in the room map has a unit behind it.
    for (int seat = 1; seat <= 3; ++seat) t.AddUnit(seat, 1000 + seat, true);
    // Each seat gets its verdict's fill, and the second list places seats 1 to 3 at the given room
    // coordinates.
    state.Room = RoomMapData{{{1, 1001, VerdictFill(Verdict::Pass), false, {}},
                              {2, 1002, VerdictFill(Verdict::Weak), false, {}},
                              {3, 1003, VerdictFill(Verdict::Fail), false, {}}},
                             {{1, {0, 0}}, {2, {1, 0}}, {3, {0.5, 1}}}};
  }
  std::string Write(ReportFormat format, const char* name, const ReportState& s) {
    const std::string file = (t.Folder / name).string();
    const QString error = ExportReport(&t.Table, s, format, QString::fromStdString(file));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return file;
  }
  // Whether the picture shows each verdict's fill somewhere.
  static void ExpectFills(const QImage& image) {
    ASSERT_FALSE(image.isNull());
    for (const Verdict v : {Verdict::Pass, Verdict::Weak, Verdict::Fail}) {
      const Rgb want = VerdictFill(v);
      bool found = false;
      for (int y = 0; y < image.height() && !found; y += 2)
        for (int x = 0; x < image.width() && !found; x += 2) {
          const QColor c = image.pixelColor(x, y);
          found = std::abs(c.red() - want.R) < 6 && std::abs(c.green() - want.G) < 6 &&
                  std::abs(c.blue() - want.B) < 6;
        }
      EXPECT_TRUE(found) << VerdictText(v);
    }
  }

  test::ReportTable t;
  ReportState state = test::SampleState();
};

TEST_F(RoomReport, ThePdfEndsWithTheRoomPage) {
  // The same report without a room gives the page count the room page is added to.
  const std::string without = Write(ReportFormat::Pdf, "plain.pdf", test::SampleState());
  const std::string file = Write(ReportFormat::Pdf, "room.pdf", state);
  const auto pages = [](const std::string& f) {
    const std::string info = test::Output("pdfinfo '" + f + "'");
    // The number follows the 6 characters of "Pages:". stoi skips the spaces before it.
    return std::stoi(info.substr(info.find("Pages:") + 6));
  };
  const int last = pages(file);
  EXPECT_EQ(last, pages(without) + 1);
  const std::string n = std::to_string(last);
  // Only the last page's text is read, so the legend and seat text must be on the room page
  // itself.
  const std::string text = test::Output("pdftotext -f " + n + " -l " + n + " '" + file + "' -");
  EXPECT_EQ(test::MissingInOrder(text, {"Room", "Pass", "Weak", "Fail", "Not tested", "1", "1001"}),
            "")
      << text;
  // The page is rendered at a low resolution, which keeps the picture small; the fills are still
  // large enough to find.
  test::Output("pdftoppm -f " + n + " -l " + n + " -r 40 -png '" + file + "' '" +
               (t.Folder / "page").string() + "'");
  ExpectFills(QImage(QString::fromStdString((t.Folder / ("page-" + n + ".png")).string())));
}

TEST_F(RoomReport, TheRtfHoldsTheRoomAsAPicture) {
  const std::string file = Write(ReportFormat::Rtf, "room.rtf", state);
  QFile in(QString::fromStdString(file));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray rtf = in.readAll();
  const qsizetype pict = rtf.indexOf("{\\pict\\pngblip");
  ASSERT_GE(pict, 0);
  // The picture must come after the last page break, so it sits on a page of its own.
  EXPECT_GT(pict, rtf.lastIndexOf("\\page")) << "on a page of its own after the others";
  const qsizetype hex = rtf.indexOf('\n', pict);
  // The hex digits run from the line after the picture header up to its closing brace.
  const QByteArray png = QByteArray::fromHex(rtf.mid(hex, rtf.indexOf('}', hex) - hex));
  const QImage picture = QImage::fromData(png, "PNG");
  ExpectFills(picture);
  // Made a strip at a time, it is the page drawn whole, seam for seam.
  const double scale = picture.width() / double(BandWidth);
  QImage whole(picture.size(), QImage::Format_RGB32);
  whole.fill(Qt::white);
  {
    QPainter painter(&whole);
    QtCanvas canvas(painter, scale);
    // The whole room page is drawn in one pass at the same scale. An equal image means the strips
    // join without seams or offsets.
    PaintRoomPage(canvas, *state.Room, QRectF(0, 0, BandWidth, picture.height() / scale));
  }
  EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32) == whole);
}

TEST_F(RoomReport, TheWorkbookHasARoomSheetColouredByVerdict) {
  const std::string file = Write(ReportFormat::Xls, "room.xls", state);
  // Sheet names, then per seat cell: row, column, value and fill as #rrggbb.
  const std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "print(','.join(b.sheet_names()))\n"
      "s = b.sheet_by_name('Room')\n"
      "for r in range(s.nrows):\n"
      "  for c in range(s.ncols):\n"
      "    cell = s.cell(r, c)\n"
      "    if cell.ctype == xlrd.XL_CELL_NUMBER:\n"
      "      rgb = b.colour_map[b.xf_list[cell.xf_index].background.pattern_colour_index]\n"
      "      print(r, c, int(cell.value), '#%02x%02x%02x' % tuple(rgb))\n";
  QFile py(QString::fromStdString((t.Folder / "room.py").string()));
  ASSERT_TRUE(py.open(QIODevice::WriteOnly));
  py.write(script.c_str());
  py.close();
  // Each line gives row, column, seat number and fill. Seats 1 and 2 share row 3, and seat 3, at x
  // 0.5 one row down, lands in column 0 of row 4. Each fill matches its seat's verdict from SetUp.
  EXPECT_EQ(
      test::Output("/usr/bin/python3 '" + py.fileName().toStdString() + "' '" + file + "' 2>&1"),
      "Signal level test,Room\n"
      "3 0 1 #2e7d32\n"
      "3 1 2 #ffb300\n"
      "4 0 3 #c62828\n");
}

}  // namespace
}  // namespace vl
