// The RTF and Excel exports opened by a real office suite (LibreOffice, headless): the RTF laid out
// by its word processor must show every text of the report whole and where the PDF of the same
// report has it; the workbook must hold every cell where xlrd finds it.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <cmath>

#include "ReportFile.h"
#include "ReportFixture.h"

namespace vl {
namespace {

// Nine units: page 1 holds seven blocks, so the second page shows the page breaks too.
constexpr int Units = 9;
// How far a word may sit from its place in the PDF, in points.
constexpr double Tolerance = 3;
// Fine enough that the tenth of a point between the two layouts moves no letter across the edge of
// what Ink measures.
constexpr int Dpi = 300;

class OfficeReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::Output("command -v soffice").empty())
        << "LibreOffice is missing: scripts/install-deps.sh installs it";
    t.AddUnits(Units);
  }
  std::string Export(ReportFormat format, const char* name) {
    const std::string file = (t.Folder / name).string();
    const QString error =
        ExportReport(&t.Table, test::SampleState(Units), format, QString::fromStdString(file));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return file;
  }
  // Converts with a profile of its own, so no other office instance or setting takes part; the
  // result lands beside the input.
  std::string Convert(const std::string& file, const char* to, const char* suffix) {
    const std::string out = (t.Folder / "office").string();
    test::Output("HOME='" + (t.Folder / "home").string() +
                 "' timeout 180 soffice --headless --norestore --convert-to " + to + " --outdir '" +
                 out + "' '" + file + "' 2>&1");
    return out + "/" + std::filesystem::path(file).stem().string() + suffix;
  }
  std::vector<QImage> Pictures(const std::string& pdf, const char* prefix) {
    const std::string root = (t.Folder / prefix).string();
    test::Output("pdftoppm -gray -r " + std::to_string(Dpi) + " '" + pdf + "' '" + root + "'");
    std::vector<QImage> pages;
    for (int page = 1;; ++page) {
      const QImage image(QString::fromStdString(root + "-" + std::to_string(page) + ".pgm"));
      if (image.isNull()) break;
      pages.push_back(image);
    }
    return pages;
  }
  void WriteScript(const std::string& name, const char* text) {
    QFile file(QString::fromStdString((t.Folder / name).string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  test::ReportTable t;
};

TEST_F(OfficeReadBack, RtfLaysOutEveryTextWholeWhereThePdfHasIt) {
  const std::string pdf = Export(ReportFormat::Pdf, "report.pdf");
  const std::string office = Convert(Export(ReportFormat::Rtf, "report.rtf"), "pdf", ".pdf");
  const std::vector<test::Word> expected = test::WordsOf(pdf), laidOut = test::WordsOf(office);
  ASSERT_GT(expected.size(), 200u);
  ASSERT_EQ(expected.back().Page, 2);
  ASSERT_FALSE(laidOut.empty()) << "LibreOffice wrote no PDF";
  EXPECT_EQ(laidOut.back().Page, 2) << "the pages break where the PDF's do";
  const std::vector<QImage> expectedPages = Pictures(pdf, "pdf"),
                            laidOutPages = Pictures(office, "office");
  ASSERT_EQ(expectedPages.size(), 2u);
  ASSERT_EQ(laidOutPages.size(), 2u);

  std::vector<bool> used(laidOut.size(), false);
  for (const test::Word& word : expected) {
    std::size_t best = laidOut.size();
    double distance = Tolerance;
    for (std::size_t i = 0; i < laidOut.size(); ++i) {
      const test::Word& w = laidOut[i];
      if (used[i] || w.Page != word.Page || w.Text != word.Text) continue;
      const double d = std::max({std::abs(w.Box.left() - word.Box.left()),
                                 std::abs(w.Box.top() - word.Box.top()),
                                 std::abs(w.Box.right() - word.Box.right())});
      if (d <= distance) distance = d, best = i;
    }
    if (best == laidOut.size()) {
      ADD_FAILURE() << "\"" << word.Text.toStdString() << "\" of page " << word.Page << " at "
                    << word.Box.left() << ", " << word.Box.top() << " pt is not within "
                    << Tolerance << " pt of there";
      continue;
    }
    used[best] = true;
    const double shown = test::Ink(laidOutPages[word.Page - 1], laidOut[best].Box, Dpi),
                 painted = test::Ink(expectedPages[word.Page - 1], word.Box, Dpi);
    EXPECT_GT(shown, painted * 0.9)
        << "\"" << word.Text.toStdString() << "\" of page " << word.Page << " at "
        << word.Box.left() << ", " << word.Box.top() << " pt is not shown whole";
  }
  for (std::size_t i = 0; i < laidOut.size(); ++i)
    EXPECT_TRUE(used[i]) << "\"" << laidOut[i].Text.toStdString() << "\" is not in the PDF";
}

TEST_F(OfficeReadBack, ExcelCellsAreWhereXlrdFindsThem) {
  const std::string xls = Export(ReportFormat::Xls, "report.xls");
  const std::string csv = Convert(xls, "csv", ".csv");
  WriteScript(
      "compare.py",
      "import csv, sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
      "cells = {(r, c): s.cell_value(r, c) for r in range(s.nrows) for c in range(s.ncols)\n"
      "         if s.cell_value(r, c) != ''}\n"
      "with open(sys.argv[2], newline='', encoding='utf-8') as f:\n"
      "  office = {(r, c): v for r, row in enumerate(csv.reader(f))\n"
      "            for c, v in enumerate(row) if v != ''}\n"
      "print(len(cells))\n"
      "for k in sorted(set(cells) | set(office)):\n"
      "  if cells.get(k) != office.get(k): print(k, repr(cells.get(k)), repr(office.get(k)))\n");
  const std::string result =
      test::Output("/usr/bin/python3 '" + (t.Folder / "compare.py").string() + "' '" + xls + "' '" +
                   csv + "' 2>&1");
  // The title's 50 cells, "Page:" and its number on both pages and 57 cells per unit; no cell
  // differs.
  EXPECT_EQ(result, std::to_string(50 + 2 * 2 + 57 * Units) + "\n");
}

}  // namespace
}  // namespace vl

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
