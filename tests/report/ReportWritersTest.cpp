// The PDF, RTF and Excel files read back with readers we did not write, and the BIFF8 records'
// structure checked record by record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <set>

#include "CompoundReadBack.h"
#include "QRSignalLevelTest.h"
#include "ReportFile.h"
#include "ReportFixture.h"
#include "RtfWriter.h"
#include "XlsWriter.h"

namespace vl {
namespace {

// Seat 2 stores this as its battery mean, and ExpectedTexts looks for it where that seat's battery
// mean level would otherwise be.
const std::string Special = "{Ä\\Ωé}";            // a brace, a backslash and letters beyond ASCII
// Seat 2 stores this as its data minimum. Only the Excel read-back is expected to keep it intact:
// the PDF font may drop it, and unrtf's text mode shows code page fallbacks.
const std::string Astral = "x\xF0\x9F\x98\x80y";  // U+1F600 between two letters

// Four units are added, but only the first three were in the last test, so the fourth must not
// show up in any report format.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    t.AddUnit(1, 1001, true);
    t.AddUnit(2, 1002, true,
              {{TestTable::DUBatteryMeanLevel, Special}, {TestTable::DUDataMinLevel, Astral}});
    t.AddUnit(3, 1003, true);
    t.AddUnit(4, 1004, false);  // not in the last test
  }
  // Exports the fixture's table with the sample state and its verdicts into the fixture's folder.
  // It returns the path even when the export reports an error, so the read-back still runs and the
  // error text shows in the failure.
  std::string Write(ReportFormat format, const char* name) {
    const std::string file = (t.Folder / name).string();
    const QString error = ExportReport(&t.Table, test::WithVerdicts(test::SampleState()), format,
                                       QString::fromStdString(file));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return file;
  }
  // What the report shows, in reading order: the title, the three units, the verdict summary.
  static std::vector<std::string> ExpectedTexts(bool withAstral) {
    // The title block comes first, then each seat's labels and levels, then the summary page.
    // MissingInOrder needs them in this order.
    std::vector<std::string> texts = {"Vantrel Install - Signal Level test report",
                                      "CU version:",
                                      "CU serial:",
                                      "Audio 1 Noise:",
                                      "Data Noise:",
                                      "3.01",
                                      "00123456",
                                      "0.352",
                                      "2.15, - - -, 3.10",
                                      "1.406",
                                      "01:05:09",
                                      "12",
                                      "Page:",
                                      "1"};
    // Each seat gives labels and values, for example seat 3 gives "Seat:", "3", "Unit ID:",
    // "1003", "Contact:", "30". Seat 4 is left out because it was not in the last test.
    for (int seat = 1; seat <= 3; ++seat) {
      const std::string unit[] = {"Seat:",       std::to_string(seat),
                                  "Unit ID:",    std::to_string(1000 + seat),
                                  "Contact:",    std::to_string(seat * 10),
                                  "No contact:", "CU Audio 1:",
                                  "DU Battery:", "Min:"};
      texts.insert(texts.end(), std::begin(unit), std::end(unit));
      texts.push_back(test::ReportTable::LevelText(seat, TestTable::CUACOneMinLevel));
      // The astral text is seat 2's data minimum, so it falls between the CU audio minimum and the
      // battery maximum. It is only expected when the reader keeps it.
      if (seat == 2 && withAstral) texts.push_back(Astral);
      texts.push_back(test::ReportTable::LevelText(seat, TestTable::DUBatteryMaxLevel));
      // Seat 2's battery mean was replaced by Special in SetUp, so that text stands in its place.
      texts.push_back(
          seat == 2 ? Special : test::ReportTable::LevelText(seat, TestTable::DUBatteryMeanLevel));
    }
    // The summary counts one weak, one passing and one untested unit among the three in the test.
    // Its rows are expected with 1002 first, then 1001, then 1003.
    const std::string summary[] = {
        "Page:",
        "2",
        "Verdict summary",
        "Thresholds:",
        "Fail: no answer, EMF below 10 uV, margin below 6 dB or EMF below the mute level",
        "Weak: EMF below 30 uV, margin below 12 dB or less than 6 dB above the mute level;",
        "missed contacts, or battery below 4.6 V",
        "Mute levels: not read, not judged",
        "Pass 1, Weak 1, Fail 0, Not tested 1",
        "Seat",
        "Unit ID",
        "Verdict",
        "Worst margin",
        "Channel",
        "Battery",
        "Reasons",
        "2",
        "1002",
        "Weak",
        "battery 4.395 V",
        "1",
        "1001",
        "Pass",
        "40.0 dB",
        "CU audio 2",
        "5.859",
        "3",
        "1003",
        "Not tested"};
    texts.insert(texts.end(), std::begin(summary), std::end(summary));
    return texts;
  }
  // An empty result from MissingInOrder means every expected text was found in order. The second
  // check fails if unit 1004, which was not in the last test, leaks in anywhere.
  static void ExpectReport(const std::string& text, bool withAstral) {
    EXPECT_EQ(test::MissingInOrder(text, ExpectedTexts(withAstral)), "") << text;
    EXPECT_EQ(text.find("1004"), std::string::npos) << "a unit outside the last test";
  }

  test::ReportTable t;
};

TEST_F(ReportFiles, PdfReadsBackInOrder) {
  const std::string file = Write(ReportFormat::Pdf, "report.pdf");
  // A font without the astral letter may leave it out; the rest must be there.
  ExpectReport(test::Output("pdftotext -layout '" + file + "' -"), false);
  // pdffonts lists the fonts the file uses, so this checks that the text is set in LiberationSans.
  EXPECT_NE(test::Output("pdffonts '" + file + "'").find("LiberationSans"), std::string::npos);
  // The page size is checked as A4 in points.
  EXPECT_NE(test::Output("pdfinfo '" + file + "'").find("595 x 842 pts (A4)"), std::string::npos);
}

// A full disk in the middle of the PDF file: the failure is named with the system's reason, and
// neither the file nor a temporary one is left behind.
TEST_F(ReportFiles, APdfTheDiskCannotHoldIsNotLeftHalfWritten) {
  const std::filesystem::path disk = t.Folder / "disk";
  std::filesystem::create_directories(disk);
  // A tmpfs of 8 KiB fills up partway through the PDF. Mounting needs privileges, so the test is
  // skipped where the mount fails.
  if (mount("vl-report-full", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k") != 0)
    GTEST_SKIP() << "no file system of its own can be mounted here";
  const QString file = QString::fromStdString((disk / "r.pdf").string());
  // Plain sample state without verdicts; the export only has to fail cleanly here.
  const QString error = ExportReport(&t.Table, test::SampleState(), ReportFormat::Pdf, file);
  // The message ends with the system's text for ENOSPC.
  EXPECT_EQ(error, "Cannot write file \"" + file + "\". No space left on device");
  // An empty directory shows that neither the target file nor any temporary file survived the
  // failure.
  EXPECT_TRUE(std::filesystem::is_empty(disk));
  // The mount is detached lazily, and it is reached even when the checks above fail, because
  // EXPECT does not return.
  umount2(disk.c_str(), MNT_DETACH);
}

// unrtf's text mode shows the code page 1252 fallbacks; its HTML mode the Unicode characters.
TEST_F(ReportFiles, RtfReadsBackInOrder) {
  const std::string file = Write(ReportFormat::Rtf, "report.rtf");
  // unrtf prints its text mode in code page 1252, so iconv turns it into UTF-8 before comparing.
  std::string text = test::Output("unrtf --text '" + file + "' | iconv -f CP1252 -t UTF-8");
  // The letters Ä and é have code page 1252 forms, but Ω has none, so its fallback is '?'.
  const std::string special = "{Ä\\?é}";
  ASSERT_NE(text.find(special), std::string::npos) << text;
  // Putting Special back lets the shared expected list match the RTF text too.
  text.replace(text.find(special), special.size(), Special);
  ExpectReport(text, false);
  const std::string html = test::Output("unrtf --html '" + file + "'");
  EXPECT_NE(html.find("{&Auml;\\&Omega;&eacute;}"), std::string::npos) << html;
  // The emoji comes back as its high and low surrogates, each as a separate numeric entity.
  EXPECT_NE(html.find("x&#55357;&#56832;y"), std::string::npos) << "the surrogate pair";
}

TEST_F(ReportFiles, ExcelReadsBackInOrder) {
  const std::string file = Write(ReportFormat::Xls, "report.xls");
  // Every cell a text, printed row by row.
  const std::string script =
      "import sys, xlrd\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
      "for r in range(s.nrows):\n"
      "  for c in s.row(r):\n"
      "    if c.ctype != xlrd.XL_CELL_EMPTY:\n"
      "      assert c.ctype == xlrd.XL_CELL_TEXT, c\n"
      "      sys.stdout.buffer.write((c.value + '\\n').encode('utf-8'))\n";
  const std::string scriptFile = (t.Folder / "read.py").string();
  QFile py(QString::fromStdString(scriptFile));
  ASSERT_TRUE(py.open(QIODevice::WriteOnly));
  py.write(script.c_str());
  py.close();
  // stderr is merged in, so a Python assertion on a non-text cell or an import error lands in the
  // compared text and fails the match. withAstral is true because xlrd returns the UTF-16 cell
  // text intact.
  ExpectReport(test::Output("/usr/bin/python3 '" + scriptFile + "' '" + file + "' 2>&1"), true);
}

TEST(RtfText, EscapesWhatRtfReservesAndEverythingBeyondAscii) {
  const struct {
    QString Text;
    std::string Rtf;
  } cases[] = {
      {"a\\b{c}", "a\\\\b\\{c\\}"},
      {"x\ty", "x\\tab y"},
      {"1\r\n2\r3\n4", "1\\line 2\\line 3\\line 4"},
      // Each followed by its code page 1252 fallback, or '?' where that has none.
      {QString::fromUtf8("ä Ω €"), "\\u228\\'e4 \\u937\\'3f \\u8364\\'80"},
      {QString(QChar(0xFFFD)), "\\u-3\\'3f"},  // above 32767: the signed 16-bit value
      {QString::fromUtf8("\xF0\x9F\x98\x80"), "\\u-10179\\'3f\\u-8704\\'3f"},  // a pair
      {QString(QChar(0x01)), "\\'01"},
  };
  for (const auto& c : cases) EXPECT_EQ(RtfText(c.Text), c.Rtf) << c.Text.toStdString();
}

// The workbook stream's records.
struct Biff {
  struct Record {
    std::uint16_t Type;
    // This offset lets BOUNDSHEET and EXTSST offsets be matched against real record positions.
    std::size_t Offset;  // of the record header in the stream
    std::vector<std::uint8_t> Data;
    // Little-endian, as BIFF stores all integers; U32 builds on it from two halves.
    unsigned U16(std::size_t at) const { return Data[at] | (Data[at + 1] << 8u); }
    std::uint32_t U32(std::size_t at) const { return U16(at) | (U16(at + 2) << 16u); }
  };
  std::vector<Record> Records;

  // Returns an empty stream when the compound file has no stream named Workbook. The test treats
  // that as a failure.
  static std::vector<std::uint8_t> Stream(const std::string& file) {
    for (auto& [name, bytes] : test::CompoundStreams(file))
      if (name == "Workbook") return bytes;
    return {};
  }
  explicit Biff(const std::vector<std::uint8_t>& s) {
    // Each record is a 4-byte header (type, then data length, both little-endian) followed by its
    // data. For example, a header of 09 08 10 00 gives type 0x0809 and 16 data bytes, and the next
    // record starts 20 bytes later. Fewer than 4 bytes left ends the walk.
    for (std::size_t at = 0; at + 4 <= s.size();) {
      const std::size_t length = s[at + 2] | (s[at + 3] << 8u);
      Records.push_back(
          {static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8u)), at,
           std::vector<std::uint8_t>(s.begin() + static_cast<long>(at + 4),
                                     s.begin() + static_cast<long>(at + 4 + length))});
      at += 4 + length;
    }
  }
  // The pointers point into Records, so they stay valid only while this Biff lives and Records is
  // not changed.
  std::vector<const Record*> All(std::uint16_t type) const {
    std::vector<const Record*> found;
    for (const Record& r : Records)
      if (r.Type == type) found.push_back(&r);
    return found;
  }
};

// Reads the shared strings across CONTINUE records: a string split between records goes on
// after a byte that tells the width of its remaining characters.
struct SstReader {
  std::vector<const Biff::Record*> Parts;
  // At starts at 8 because the SST record opens with two 32-bit counts, the total and the unique
  // strings, which the test reads separately.
  std::size_t Part = 0, At = 8;
  int Splits = 0;

  std::uint8_t Byte() { return Parts[Part]->Data[At++]; }
  bool AtEnd() const { return At == Parts[Part]->Data.size(); }
  std::u16string Next() {
    if (AtEnd()) ++Part, At = 0;
    const unsigned count = Byte() | (Byte() << 8u);
    // Bit 0 of the option byte marks 16-bit characters. The other flags are not read, so this
    // reader assumes plain strings.
    bool wide = (Byte() & 1) != 0;
    std::u16string text;
    while (text.size() < count) {
      // A string split here goes on in the next CONTINUE, whose first byte restates the character
      // width. That width may differ from the width before the split.
      if (AtEnd()) {
        ++Part, At = 0, ++Splits;
        wide = (Byte() & 1) != 0;
      }
      text += static_cast<char16_t>(wide ? Byte() | (Byte() << 8u) : Byte());
    }
    return text;
  }
};

TEST(XlsWorkbook, RecordsHoldTogetherPastTheRecordLimit) {
  test::ReportTable t;
  {
    TableWalk walk(t.Table);
    for (int seat = 1; seat <= 1200; ++seat) {
      // The prefix of six Ω letters forces 16-bit strings. Across 1200 seats this makes the SST
      // far longer than one record can hold, which is what forces the CONTINUE records.
      std::map<TestTable::Field, std::string> wide;
      for (int f = TestTable::CUACOneMinLevel; f <= TestTable::DUBatteryMeanLevel; ++f)
        wide[static_cast<TestTable::Field>(f)] =
            "ΩΩΩΩΩΩ" + test::ReportTable::LevelText(seat, static_cast<TestTable::Field>(f));
      t.AddUnit(seat, 1000 + seat, true, wide);
    }
  }
  const std::string file = (t.Folder / "big.xls").string();
  ASSERT_EQ(ExportReport(&t.Table, test::SampleState(1200), ReportFormat::Xls,
                         QString::fromStdString(file)),
            "");
  const std::vector<std::uint8_t> stream = Biff::Stream(file);
  ASSERT_FALSE(stream.empty());
  const Biff biff(stream);
  ASSERT_GE(biff.Records.size(), 10u);
  const auto& first = biff.Records.front();
  // The first record must be a BOF with the BIFF8 version 0x0600 and substream type 5, the
  // workbook globals.
  EXPECT_EQ(std::tuple(first.Type, first.U16(0), first.U16(2)), std::tuple(0x0809, 0x0600u, 5u));
  EXPECT_EQ(biff.Records.back().Type, 0x000A);
  std::size_t total = 0;
  for (const auto& r : biff.Records) {
    // No record may carry more data than the BIFF8 limit the writer declares.
    EXPECT_LE(r.Data.size(), Biff8MaxRecordData) << "record " << r.Type;
    total += 4 + r.Data.size();
  }
  // The headers plus data adding up to the stream size means there is no gap, padding or trailing
  // garbage.
  EXPECT_EQ(total, stream.size()) << "records fill the stream exactly";
  ASSERT_EQ(biff.All(0x0042).size(), 1u);
  // CODEPAGE 1200 declares UTF-16.
  EXPECT_EQ(biff.All(0x0042)[0]->U16(0), 1200u) << "UTF-16 code page";
  EXPECT_GE(biff.All(0x0031).size(), 5u) << "fonts";
  EXPECT_GE(biff.All(0x00E0).size(), 17u) << "style formats, the default and ours";

  // The sheet begins where BOUNDSHEET says, right after the globals' EOF.
  ASSERT_EQ(biff.All(0x0085).size(), 1u);
  // BOUNDSHEET's first field is the absolute stream offset of the sheet's BOF.
  const std::uint32_t sheetAt = biff.All(0x0085)[0]->U32(0);
  const auto sheet = std::find_if(biff.Records.begin(), biff.Records.end(),
                                  [&](const Biff::Record& r) { return r.Offset == sheetAt; });
  ASSERT_NE(sheet, biff.Records.end());
  // 0x0010 is the worksheet substream type.
  EXPECT_EQ(std::tuple(sheet->Type, sheet->U16(2)), std::tuple(0x0809, 0x0010u));
  EXPECT_EQ(std::prev(sheet)->Type, 0x000A);

  // SST, its CONTINUE records, then EXTSST.
  const auto sst = std::find_if(biff.Records.begin(), biff.Records.end(),
                                [](const Biff::Record& r) { return r.Type == 0x00FC; });
  ASSERT_NE(sst, biff.Records.end());
  SstReader reader;
  auto part = sst;
  // The SST is followed by its CONTINUE records. Collecting stops at the first record of another
  // type, which must be the EXTSST.
  for (; part->Type == 0x00FC || part->Type == 0x003C; ++part) reader.Parts.push_back(&*part);
  ASSERT_EQ(part->Type, 0x00FF) << "EXTSST follows the strings";
  EXPECT_GT(reader.Parts.size(), 50u);
  // cells counts every use of a string, and unique counts the distinct strings actually stored.
  const std::uint32_t cells = sst->U32(0), unique = sst->U32(4);
  std::vector<std::u16string> strings;
  std::vector<std::size_t> starts;
  // Each string's absolute start is recorded for the EXTSST check. When the reader sits at the end
  // of a record, the next string begins just past the following record's 4-byte header.
  for (std::uint32_t i = 0; i < unique; ++i) {
    if (reader.AtEnd())
      starts.push_back(reader.Parts[reader.Part + 1]->Offset + 4);
    else
      starts.push_back(reader.Parts[reader.Part]->Offset + 4 + reader.At);
    strings.push_back(reader.Next());
  }
  // After unique strings the reader must be exactly at the end of the last part.
  EXPECT_TRUE(reader.Part == reader.Parts.size() - 1 && reader.AtEnd()) << "nothing left over";
  EXPECT_GT(reader.Splits, 0) << "strings split across CONTINUE records";
  EXPECT_NE(std::find(strings.begin(), strings.end(), u"ΩΩΩΩΩΩ1200.024"), strings.end());
  EXPECT_EQ(std::set(strings.begin(), strings.end()).size(), strings.size()) << "each text once";

  // EXTSST opens with the number of strings per bucket. After that come 8-byte entries, and each
  // entry's first 4 bytes are the absolute offset of its bucket's first string.
  const unsigned bucket = part->U16(0);
  ASSERT_GE(bucket, 8u);
  // With a bucket size of 8, entry 2 must point at the start of string 16. The loop stops at the
  // end of the entries or once a bucket would begin past the last string.
  for (std::size_t b = 0; (b + 1) * 8 + 2 <= part->Data.size() && b * bucket < unique; ++b) {
    const std::uint32_t offset = part->U32(2 + b * 8);
    EXPECT_EQ(offset, starts[b * bucket]) << "EXTSST bucket " << b;
  }

  const auto labels = biff.All(0x00FD);
  EXPECT_EQ(labels.size(), cells);
  // A LABELSST holds row, column and format as 16-bit fields, then a 32-bit SST index at byte 6,
  // which must name a stored string.
  for (const auto* label : labels) ASSERT_LT(label->U32(6), unique);
  // DIMENSIONS holds, at byte 4, the row just past the last one used. So this count demands a ROW
  // record for each row from 0 up to it.
  EXPECT_EQ(biff.All(0x0208).size(), biff.All(0x0200)[0]->U32(4)) << "a ROW for every row";

  // xlrd must see as many non-empty cells as the SST's total use count.
  const std::string count = test::Output(
      "/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1])"
      ".sheet_by_index(0); print(sum(1 for r in range(s.nrows) for c in s.row(r) if c.value))\" '" +
      file + "'");
  EXPECT_EQ(count, std::to_string(cells) + "\n");
}

// The workbook is written as it is made; a write the disk refuses fails it with the reason.
TEST(XlsWorkbook, AFullDiskFailsTheWorkbook) {
  test::ReportTable t;
  t.AddUnits(300);
  const PrintedRowsScope rows(&t.Table);
  const TSignalLevelTestQuickReport report(test::SampleState(300), rows.Table());
  // Every write to /dev/full fails with ENOSPC. This shows that a failed write during the
  // workbook's writing is reported.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const QString error = WriteXlsWorkbook(report, full);
  close(full);
  EXPECT_TRUE(error.startsWith("Cannot write")) << error.toStdString();
  // The reason comes from the system's "No space left on device".
  EXPECT_TRUE(error.contains("space")) << error.toStdString();
}

}  // namespace
}  // namespace vl

int main(int argc, char** argv) {
  // The offscreen platform lets the writers use Qt's fonts and painting without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
