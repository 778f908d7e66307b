#pragma once

#include <unistd.h>

#include <QImage>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QRSignalLevelTest.h"
#include "TestTable.h"

// GoogleTest shows a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace vl::test {

// A test table of its own in a fresh folder, made from the template.
class ReportTable {
 public:
  ReportTable() {
    static int count = 0;
    Folder = std::filesystem::temp_directory_path() /
             ("vl-report-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, Folder / "table.DB");
    if (!Table.Open(Folder / "table.DB", true)) throw std::runtime_error(Table.ErrorText());
  }
  ~ReportTable() {
    Table.Close();
    std::filesystem::remove_all(Folder);
  }

  // The level texts of a unit tell its seat and field apart: "<seat>.<field>".
  static std::string LevelText(int seat, TestTable::Field field) {
    char text[24];
    std::snprintf(text, sizeof text, "%d.%03d", seat, static_cast<int>(field));
    return text;
  }

  // A row as a finished test leaves it; `texts` replace level texts.
  void AddUnit(int seat, int unit, bool printThis,
               const std::map<TestTable::Field, std::string>& texts = {}) {
    Table.Insert();
    Table.SetInteger(TestTable::SeatNumber, seat);
    Table.SetInteger(TestTable::DelegateUnitID, unit);
    for (int f = TestTable::CUACOneMinLevel; f <= TestTable::DUBatteryMeanLevel; ++f) {
      const auto field = static_cast<TestTable::Field>(f);
      const auto given = texts.find(field);
      Table.SetText(field, given != texts.end() ? given->second : LevelText(seat, field));
    }
    Table.SetInteger(TestTable::ContactCounter, seat * 10);
    Table.SetInteger(TestTable::NoContactCounter, seat);
    Table.SetBoolean(TestTable::PrintThis, printThis);
    if (!Table.Post()) throw std::runtime_error(Table.ErrorText());
  }

  // `count` printed units on seats 1.., in one transaction.
  void AddUnits(int count) {
    TableWalk walk(Table);
    for (int seat = 1; seat <= count; ++seat) AddUnit(seat, 1000 + seat, true);
  }

  std::filesystem::path Folder;
  TestTable Table;
};

// A title block as after a test of a CU 3.01 with three units.
inline ReportState SampleState(std::size_t resultRows = 3) {
  ReportState s;
  s.Identity.CuVersion = 301;
  s.Identity.DuVersion7k = 215;
  s.Identity.DuVersion8k = 0;
  s.Identity.DuVersion16k = 310;
  s.Identity.CuSerialNumber = 123456;
  s.ResultRows = resultRows;
  s.ElapsedTestTime = 3909;
  s.SamplesPerMeasurement = 12;
  s.CuChannelLevels = {{{20, 18, 19}, {22, 21, 21}, {19, 19, 19}, {26, 26, 26}}};
  s.MuteLevels = {60, 60, 60, 72};
  s.Raw = true;
  s.CuContactEstablished = true;
  s.PrintedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
  return s;
}

// `state` with the verdicts of seats 1.. on units 1001..: the first passes with 40 dB on CU
// audio 2, the second is weak, the rest were not reached.
inline ReportState WithVerdicts(ReportState state, int seats = 3) {
  for (int seat = 1; seat <= seats; ++seat) {
    SeatVerdict s{seat, 1000 + seat, {}, QStringLiteral("- - - -")};
    if (seat == 1) {
      s.Verdict.Value = Verdict::Pass;
      s.Verdict.WorstMarginDb = 40;
      s.Verdict.WorstChannel = 1;
      s.Battery = QStringLiteral("5.859");
    } else if (seat == 2) {
      s.Verdict.Value = Verdict::Weak;
      s.Verdict.Reasons = {"battery 4.395 V"};
    }
    state.Verdicts.Add(s.Verdict.Value);
    state.Seats.push_back(s);
  }
  return state;
}

// The standard output of a shell command.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The words of a PDF with their pages (from 1) and boxes in points, as pdftotext finds them.
struct Word {
  int Page = 0;
  QString Text;
  QRectF Box;  // points
};

inline std::vector<Word> WordsOf(const std::string& pdf) {
  const QString html = QString::fromStdString(test::Output("pdftotext -bbox '" + pdf + "' -"));
  static const QRegularExpression tag(
      R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  int page = 0;
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(0) == "<page ") {
      ++page;
      continue;
    }
    words.push_back({page, m.captured(5),
                     QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
  }
  return words;
}

// The darkness of a word's letters on its page's picture: a word that another frame covers in
// part, or that its frame cuts off, has less of it than the same word in the PDF. Only the upper
// 70 % of the word's box counts (its box reaches from the ascent to the descent; the baseline lies
// at 81 %): around and below the baseline each program draws its underline in its own way.
inline double Ink(const QImage& page, const QRectF& box, int dpi) {
  const double bottom = box.top() + box.height() * 0.7;
  const QRect pixels(QPoint(static_cast<int>(std::floor(box.left() * dpi / 72)),
                            static_cast<int>(std::floor(box.top() * dpi / 72))),
                     QPoint(static_cast<int>(std::ceil(box.right() * dpi / 72)),
                            static_cast<int>(std::ceil(bottom * dpi / 72))));
  double ink = 0;
  for (int y = std::max(0, pixels.top()); y <= std::min(page.height() - 1, pixels.bottom()); ++y)
    for (int x = std::max(0, pixels.left()); x <= std::min(page.width() - 1, pixels.right()); ++x)
      ink += 255 - qGray(page.pixel(x, y));
  return ink;
}

// Where the first of `texts` that is missing from `text`, in that order, would be; empty when all
// are there in order.
inline std::string MissingInOrder(const std::string& text, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& t : texts) {
    const std::size_t found = text.find(t, at);
    if (found == std::string::npos) return t;
    at = found + t.size();
  }
  return {};
}

}  // namespace vl::test
