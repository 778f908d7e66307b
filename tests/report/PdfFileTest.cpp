// The PDF file's own pieces: numbers, objects and the table that finds them, and the fonts cut
// down to the glyphs a report draws.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "PdfCanvas.h"
#include "PdfFile.h"
#include "ReportFixture.h"
#include "TempFolder.h"
#include "TrueTypeSubset.h"

#include FT_TRUETYPE_TABLES_H

namespace vl {
namespace {

TEST(PdfNumber, AtMostThreeDecimalsWithoutTrailingZerosOrANegativeZero) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {{0, "0"},
               {-0.0004, "0"},
               {0.0004, "0"},
               {1.5, "1.5"},
               {-2.25, "-2.25"},
               {0.001, "0.001"},
               {10.1, "10.1"},
               {0.0995, "0.1"},
               {-0.06, "-0.06"},
               {841.89, "841.89"},
               {123456.789, "123456.789"}};
  for (const auto& c : cases) {
    std::string text;
    AppendPdfNumber(text, c.Value);
    EXPECT_EQ(text, c.Text) << c.Value;
  }
}

// Inflates into a buffer of 1 MiB; uncompress sets size to the bytes it actually wrote, so the
// resize trims the rest. Any failure, a buffer too small included, returns a marker that cannot
// equal the test's data.
std::string Inflated(std::string_view packed) {
  std::string data(1 << 20, '\0');
  uLongf size = data.size();
  if (uncompress(reinterpret_cast<Bytef*>(data.data()), &size,
                 reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK)
    return "(not deflate)";
  data.resize(size);
  return data;
}

// Three numbers are reserved first and filled in the order 2, 3, 1, so the table must record each
// object's offset as it is written, not in the order of reservation.
TEST(PdfFile, TheTableFindsEveryObjectWrittenInAnyOrderAndAStreamHoldsItsData) {
  std::string bytes;
  PdfFile file([&bytes](std::string_view piece) {
    bytes += piece;
    return true;
  });
  const int first = file.Reserve(), second = file.Reserve(), third = file.Reserve();
  std::string data;
  // Twenty thousand numbers of up to five digits, each with a space, give a stream long enough
  // that a wrong Length or offset shows.
  for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7919 % 10007) + " ";
  file.Object(second, "<< /Type /Second /Next " + std::to_string(third) + " 0 R >>");
  file.Stream(third, "/Kind /Test", data);
  file.Object(first, "<< /Type /Catalog >>");
  ASSERT_TRUE(file.Finish(first, second)) << file.Reason();

  // The number after the last "startxref\n" (10 characters) is the table's offset; the table must
  // open with "xref", one subsection of four entries from object 0, and the free entry's "00".
  const std::size_t table = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
  ASSERT_EQ(bytes.compare(table, 11, "xref\n0 4\n00"), 0) << bytes.substr(table, 40);
  for (int number = 1; number <= 3; ++number) {
    // Entries are 20 bytes each after the 9 bytes of "xref\n0 4\n", so entry n starts at table + 9
    // + 20n; its first 10 digits are the object's offset, which must point at "n 0 obj".
    const std::size_t at = std::stoul(bytes.substr(table + 9 + 20 * number, 10));
    EXPECT_EQ(bytes.compare(at, 8, std::to_string(number) + " 0 obj\n"), 0) << number;
  }
  const std::string head = " /Kind /Test >>\nstream\n";
  // The last "/Length " before the dictionary's end belongs to this stream, and the 8 skips that
  // key. The stored bytes must end exactly at "\nendstream\n" and inflate back to the data, so
  // Length counts the compressed bytes.
  const std::size_t end = bytes.find(head), length = bytes.rfind("/Length ", end);
  ASSERT_NE(end, std::string::npos);
  const std::size_t from = end + head.size(), size = std::stoul(bytes.substr(length + 8));
  EXPECT_EQ(bytes.compare(from + size, 11, "\nendstream\n"), 0);
  EXPECT_EQ(Inflated(std::string_view(bytes).substr(from, size)), data);
  EXPECT_TRUE(bytes.ends_with("\n%%EOF\n"));
}

// Finish fails in two ways: an object reserved but never written, which gives a reason, and a
// writer that refuses a piece.
TEST(PdfFile, AMissingObjectOrARefusedPieceLeavesTheFileUnfinished) {
  {
    PdfFile file([](std::string_view) { return true; });
    const int root = file.Reserve(), lost = file.Reserve();
    file.Object(root, "<< >>");
    // lost was reserved and named in Finish but never given a body.
    EXPECT_FALSE(file.Finish(root, lost));
    EXPECT_NE(file.Reason(), "");
  }
  // The disk fills after the first piece: nothing more is offered, and the failure is the
  // writer's to name.
  int offered = 0;
  // The writer accepts only its first piece; offered counts every call.
  PdfFile file([&offered](std::string_view) { return ++offered == 1; });
  const int root = file.Reserve(), big = file.Reserve();
  std::string noise;
  // The high bits of a linear congruential sequence give 300000 bytes of noise for a large stream.
  for (std::uint32_t x = 1; noise.size() < 300000; x = x * 1103515245 + 12345)
    noise += static_cast<char>(x >> 16);
  file.Stream(big, {}, noise);
  file.Object(root, "<< >>");
  // After the refused piece nothing more is offered, so exactly two calls happen, and Reason stays
  // empty because only the writer knows why it refused.
  EXPECT_FALSE(file.Finish(root, root));
  EXPECT_EQ(file.Reason(), "");
  EXPECT_EQ(offered, 2);
}

// Every printable ASCII character in each font comes back as it was drawn: among them the glyph
// numbers that are the string's own marks or a carriage return ('*', 'E', 'F', 'y' in Liberation
// Sans), and characters beyond ASCII.
TEST(PdfCanvasText, EveryCharacterReadsBackInEachFont) {
  std::string ascii;
  // From '!' to '~', the 94 printable characters other than the space.
  for (char c = '!'; c < 127; ++c) ascii += c;
  const QString text = QString::fromLatin1(ascii) + QString::fromUtf8(" ÄéßÆ€");
  test::TempFolder folder;
  const std::string file = (folder.Path() / "text.pdf").string();
  std::ofstream out(file, std::ios::binary);
  PdfCanvas pdf(1400, 300, [&out](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    // Returning the stream's state lets a failed write reach Finish as a failure.
    return bool(out);
  });
  double y = 40;
  for (const CanvasFont font : {CanvasFont{}, CanvasFont{10, true}, CanvasFont{10, false, true}}) {
    pdf.SetFont(font);
    pdf.Text({20, y}, text, {}, nullptr);
    y += 60;
  }
  QString reason;
  ASSERT_TRUE(pdf.Finish(reason)) << reason.toStdString();
  out.close();
  std::istringstream read(test::Output("pdftotext '" + file + "' -"));
  std::vector<std::string> lines;
  // Empty lines and pdftotext's lone form feeds are dropped, leaving only the drawn lines, which
  // must each be the whole text.
  for (std::string line; std::getline(read, line);)
    if (!line.empty() && line != "\f") lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>(3, text.toStdString()));
}

// Liberation Sans as fontconfig finds it, whole, with FreeType's view of it.
struct Font {
  // fontconfig resolves the name with its substitutions and defaults, and the matched file is read
  // whole into File; FreeType then opens that copy. With no match File stays empty and Face null,
  // which each test asserts against.
  Font() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      std::ifstream in(reinterpret_cast<const char*>(path), std::ios::binary);
      File.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FT_Init_FreeType(&Library);
    Face = Open(File);
  }
  ~Font() {
    if (Face) FT_Done_Face(Face);
    FT_Done_FreeType(Library);
  }
  // FreeType does not copy the bytes of a memory face, so data must outlive the face; File and the
  // tests' subset strings do.
  FT_Face Open(const std::string& data) const {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(Library, reinterpret_cast<const FT_Byte*>(data.data()),
                           static_cast<FT_Long>(data.size()), 0, &face) != 0)
      return nullptr;
    return face;
  }
  std::string Table(std::uint32_t tag) const {
    FT_ULong size = 0;
    // A call with a null buffer only reports the table's size; a table the face lacks gives an
    // empty string.
    if (FT_Load_Sfnt_Table(Face, tag, 0, nullptr, &size) != 0) return {};
    std::string table(size, '\0');
    FT_Load_Sfnt_Table(Face, tag, 0, reinterpret_cast<FT_Byte*>(table.data()), &size);
    return table;
  }
  std::string File;
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
};

// The glyph's outline as the font draws it: its points, or nothing when it cannot be loaded.
std::optional<std::vector<std::pair<long, long>>> Outline(FT_Face face, FT_UInt glyph) {
  // FT_LOAD_NO_SCALE keeps font units, so outlines from the whole font and the subset compare
  // exactly; a composite loads with its parts resolved.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
  std::vector<std::pair<long, long>> points;
  const FT_Outline& outline = face->glyph->outline;
  for (int i = 0; i < outline.n_points; ++i)
    points.emplace_back(outline.points[i].x, outline.points[i].y);
  return points;
}

TEST(TrueTypeSubset, KeepsTheDrawnGlyphsAndThePartsOfCompositesAndEmptiesTheRest) {
  const Font font;
  ASSERT_TRUE(font.Face) << "no Liberation Sans";
  // An accented capital made of two glyphs, as this font makes them.
  FT_UInt composite = 0;
  for (const char32_t c : U"ÄÖÜÉÀÇÑåéü") {
    const FT_UInt glyph = FT_Get_Char_Index(font.Face, c);
    // FT_LOAD_NO_RECURSE leaves a composite as a list of subglyphs rather than one merged outline.
    if (FT_Load_Glyph(font.Face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE) == 0 &&
        font.Face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE) {
      composite = glyph;
      break;
    }
  }
  ASSERT_NE(composite, 0u) << "no composite glyph among the accented letters";
  std::vector<FT_UInt> parts;
  // The loop above broke right after loading the composite, so the face's glyph slot still holds
  // its subglyphs.
  for (FT_UInt i = 0; i < font.Face->glyph->num_subglyphs; ++i) {
    FT_Int part = 0;
    FT_UInt flags = 0;
    FT_Int arg1 = 0, arg2 = 0;
    FT_Matrix transform{};
    FT_Get_SubGlyph_Info(font.Face->glyph, i, &part, &flags, &arg1, &arg2, &transform);
    parts.push_back(static_cast<FT_UInt>(part));
  }
  const FT_UInt b = FT_Get_Char_Index(font.Face, U'B'), x = FT_Get_Char_Index(font.Face, U'x');
  // x must not be one of the parts, or its being empty in the subset would prove nothing.
  ASSERT_TRUE(std::ranges::find(parts, x) == parts.end());

  std::vector<bool> used(static_cast<std::size_t>(font.Face->num_glyphs));
  // Only the composite and B are marked; the subset must keep the composite's parts by itself.
  used[composite] = used[b] = true;
  const std::string subset =
      SubsetTrueType([&font](std::uint32_t tag) { return font.Table(tag); }, used);
  ASSERT_FALSE(subset.empty());
  EXPECT_LT(subset.size(), font.File.size() / 4);
  std::uint32_t sum = 0;  // the whole font's check sum, as the format fixes it
  // The font is summed as big-endian 32-bit words, the last padded with zeros.
  for (std::size_t at = 0; at < subset.size(); at += 4) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
      word = word << 8 | (at + i < subset.size() ? static_cast<unsigned char>(subset[at + i]) : 0);
    sum += word;
  }
  EXPECT_EQ(sum, 0xB1B0AFBAu);

  FT_Face cut = font.Open(subset);
  ASSERT_TRUE(cut);
  // Dropped glyphs are emptied rather than removed, so every kept glyph keeps its number.
  EXPECT_EQ(cut->num_glyphs, font.Face->num_glyphs) << "glyphs keep their numbers";
  for (const FT_UInt kept : {composite, b, parts.front(), parts.back()}) {
    const auto whole = Outline(font.Face, kept), ours = Outline(cut, kept);
    ASSERT_TRUE(whole && ours) << kept;
    EXPECT_FALSE(ours->empty()) << kept;
    EXPECT_EQ(*ours, *whole) << kept;
  }
  const auto dropped = Outline(cut, x);
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->empty()) << "a glyph not drawn is empty";
  FT_Done_Face(cut);
}

TEST(TrueTypeSubset, TablesThatDoNotHoldTogetherGiveNoFont) {
  const Font font;
  ASSERT_TRUE(font.Face) << "no Liberation Sans";
  // Every glyph is used, so an empty result can come only from the damaged tables.
  const std::vector<bool> used(static_cast<std::size_t>(font.Face->num_glyphs), true);
  const struct {
    const char* Case;
    std::uint32_t Tag;
    std::size_t Keep;  // bytes of that table kept
  } cases[] = {{"no outlines", SfntTag("glyf"), 0},
               {"offsets past the outlines", SfntTag("glyf"), 1000},
               {"too few offsets", SfntTag("loca"), 100},
               {"a glyph count cut off", SfntTag("maxp"), 5}};
  // Each case cuts one table to Keep bytes and passes the rest whole; SubsetTrueType must then
  // return nothing rather than a broken font.
  for (const auto& c : cases) {
    const std::string subset = SubsetTrueType(
        [&](std::uint32_t tag) {
          const std::string table = font.Table(tag);
          return tag == c.Tag ? table.substr(0, c.Keep) : table;
        },
        used);
    EXPECT_EQ(subset, "") << c.Case;
  }
}

}  // namespace
}  // namespace vl
