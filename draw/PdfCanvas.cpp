/*
 * Renders Canvas calls into a PDF: each page's operators gather in a content string, and Finish
 * writes the shared resources, the page tree, the info and the catalog through the file writer.
 * Fonts are found through fontconfig and measured with FreeType; each bold/italic pair has one
 * font file that records which glyphs were drawn, and Finish embeds a subset of just those with
 * their widths and a character map. Faces cache metrics per CanvasFont, Shape caches the last
 * string's glyph numbers for Text, and Stamp draws a drawing once into a form that each place
 * refers to.
 */
#include "PdfCanvas.h"

#include <fontconfig/fontconfig.h>

#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cctype>

#include "TrueTypeSubset.h"

namespace vl {

namespace {

// A canvas unit is three quarters of a point: a page 800 units wide is 600 points wide.
constexpr double PointsPerUnit = 72.0 / 96;
constexpr char Hex[] = "0123456789ABCDEF";

std::string Number(double value) {
  std::string text;
  AppendPdfNumber(text, value);
  return text;
}

// An indirect reference, generation 0: object 7 gives "7 0 R".
std::string Reference(int object) {
  return std::to_string(object) + " 0 R";
}

// Most significant digit first: 0x41 with 4 digits gives 0041.
void AppendHex(std::string& out, std::uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += Hex[value >> (4 * i) & 0xF];
}

// A text string of the file's Info: UTF-16 with its byte order mark.
std::string InfoText(const QString& text) {
  // FEFF marks a PDF text string as UTF-16BE; each UTF-16 code unit follows as four hex digits, so
  // 'A' adds 0041.
  std::string hex = "<FEFF";
  for (const QChar c : text) AppendHex(hex, c.unicode(), 4);
  return hex + ">";
}

// Arial as fontconfig finds it: Liberation Sans where Arial is missing, as for Qt.
FT_Face ArialFace(FT_Library freetype, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // The configuration's aliases and defaults are applied before matching, so a request for Arial
  // can resolve to another installed family.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FT_Face face = nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  // No face when nothing matched or FreeType could not open the file; FC_INDEX picks the face
  // within a collection file and stays 0 when absent.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (FT_New_Face(freetype, reinterpret_cast<const char*>(file), index, &face) != 0)
      face = nullptr;
  }
  if (match) FcPatternDestroy(match);
  return face;
}

// The font's name as a name of the file may hold it.
std::string PostScriptName(FT_Face face) {
  const char* name = FT_Get_Postscript_Name(face);
  std::string kept;
  // Only letters, digits and hyphens are kept, because the name becomes part of a PDF name; an
  // empty result becomes "Font".
  for (const char* c = name ? name : ""; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-') kept += *c;
  return kept.empty() ? "Font" : kept;
}

}  // namespace

// The resources and page tree numbers are reserved first so each page object can refer to them
// long before Finish writes them.
PdfCanvas::PdfCanvas(double width, double height, Writer write)
    : file_(std::move(write)), width_(width * PointsPerUnit), height_(height * PointsPerUnit) {
  // With freetype_ null, FileFor finds no face and records the problem that Finish reports.
  if (FT_Init_FreeType(&freetype_) != 0) freetype_ = nullptr;
  resources_ = file_.Reserve();
  pages_ = file_.Reserve();
  // Setting a font before the first page gives face_ a value, which Shape and Text read from their
  // first call.
  SetFont({});
  StartPage();
}

PdfCanvas::~PdfCanvas() {
  for (auto& [style, file] : files_)
    if (file.Ft) FT_Done_Face(file.Ft);
  if (freetype_) FT_Done_FreeType(freetype_);
}

void PdfCanvas::SetTitle(const QString& title, const QString& creator) {
  title_ = title;
  creator_ = creator;
}

// Each content stream starts in the default graphics state, so state_ and the text flag restart;
// top_ is the page height that Y measures down from.
void PdfCanvas::StartPage() {
  content_.clear();
  state_ = {};
  inText_ = false;
  top_ = height_;
}

// An open text object is closed first, since a content stream must not end inside BT ... ET.
void PdfCanvas::EndPage() {
  EndText();
  const int contents = file_.Reserve();
  file_.Stream(contents, {}, content_);
  // The page object names the page tree by the number reserved in the constructor; that tree is
  // written only in Finish.
  const int page = file_.Reserve();
  file_.Object(page, "<< /Type /Page /Parent " + Reference(pages_) + " /MediaBox [0 0 " +
                         Number(width_) + " " + Number(height_) + "] /Resources " +
                         Reference(resources_) + " /Contents " + Reference(contents) + " >>");
  pageObjects_.push_back(page);
}

void PdfCanvas::NewPage() {
  EndPage();
  StartPage();
}

bool PdfCanvas::Finish(QString& reason) {
  // Finish ends the current page itself, so the last page needs no EndPage or NewPage before it.
  EndPage();
  std::string fonts, forms;
  for (auto& [style, file] : files_) {
    // A font file that Text never used has no object and is left out of the resources.
    if (file.Object == 0) continue;
    // WriteFont may set problem_, so all fonts are written before the problem is checked.
    WriteFont(file);
    fonts += " /" + file.Name + " " + Reference(file.Object);
  }
  for (const auto& [key, form] : stamps_) forms += " /" + form.Name + " " + Reference(form.Object);
  // One resources dictionary serves every page and every form.
  file_.Object(resources_, "<< /Font <<" + fonts + " >> /XObject <<" + forms + " >> >>");
  std::string kids;
  for (const int page : pageObjects_) kids += Reference(page) + " ";
  file_.Object(pages_, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                           std::to_string(pageObjects_.size()) + " >>");
  const int info = file_.Reserve();
  file_.Object(info, "<< /Title " + InfoText(title_) + " /Creator " + InfoText(creator_) +
                         " /Producer " + InfoText(creator_) + " >>");
  const int catalog = file_.Reserve();
  file_.Object(catalog, "<< /Type /Catalog /Pages " + Reference(pages_) + " >>");
  const bool written = file_.Finish(catalog, info);
  // A font problem is reported even when the writer finished the file.
  if (!problem_.isEmpty()) {
    reason = problem_;
    return false;
  }
  if (written) return true;
  reason = QString::fromStdString(file_.Reason());
  return false;
}

PdfCanvas::FontFile* PdfCanvas::FileFor(bool bold, bool italic) {
  // One FontFile per bold/italic pair, shared by every size and underline of that style; a pair
  // without a face is stored too, so each later call reports the same problem without searching
  // again.
  auto found = files_.find({bold, italic});
  if (found == files_.end()) {
    FontFile file;
    file.Ft = freetype_ ? ArialFace(freetype_, bold, italic) : nullptr;
    // One flag per glyph of the font, set by Text and read by WriteFont.
    if (file.Ft) file.Drawn.resize(static_cast<std::size_t>(file.Ft->num_glyphs));
    found = files_.emplace(std::pair(bold, italic), std::move(file)).first;
  }
  if (!found->second.Ft) {
    problem_ = QStringLiteral("No font was found for the texts.");
    return nullptr;
  }
  return &found->second;
}

void PdfCanvas::SetFont(const CanvasFont& font) {
  // face_ is null only before the first call, so that call always builds a face.
  if (face_ && font == font_) return;
  font_ = font;
  auto found = faces_.find(font);
  if (found == faces_.end()) {
    Face face;
    face.File = FileFor(font.Bold, font.Italic);
    face.Size = font.Size;
    face.Underline = font.Underline;
    if (face.File) {
      const FT_Face ft = face.File->Ft;
      // units_per_EM can be 0, and 2048 is used then; with Size 10 and an ascender of 1854 in 2048
      // units, the ascent is about 9.05 units.
      const double em = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
      face.Ascent = ft->ascender * font.Size / em;
      // FreeType gives the descender as a negative y-up value, so negating makes the descent
      // positive.
      face.Descent = -ft->descender * font.Size / em;
      // As Qt draws it: the font's own underline, its centre half a thickness above the
      // position the font gives.
      face.UnderlineThickness = ft->underline_thickness * font.Size / em;
      // underline_position is negative below the baseline; negating gives a downward canvas
      // distance, and Text centres the bar on at.y + UnderlineOffset.
      face.UnderlineOffset = -ft->underline_position * font.Size / em - face.UnderlineThickness / 2;
    }
    found = faces_.emplace(font, std::move(face)).first;
  }
  face_ = &found->second;
}

const PdfCanvas::Glyph& PdfCanvas::GlyphOf(char32_t c) {
  // Characters below the array's size are cached in the fixed Latin1 array, others in a map; a
  // face without a file caches glyph 0 with advance 0.
  std::optional<Glyph>* latin1 = c < face_->Latin1.size() ? &face_->Latin1[c] : nullptr;
  if (latin1 && *latin1) return **latin1;
  auto found = face_->Glyphs.find(c);
  if (found != face_->Glyphs.end()) return found->second;
  Glyph glyph;
  if (FontFile* file = face_->File) {
    // A character the font lacks is its glyph 0, the box, as other programs draw it.
    glyph.Index = static_cast<std::uint16_t>(FT_Get_Char_Index(file->Ft, c));
    FT_Fixed advance = 0;
    FT_Get_Advance(file->Ft, glyph.Index, FT_LOAD_NO_SCALE, &advance);
    const double em = file->Ft->units_per_EM > 0 ? file->Ft->units_per_EM : 2048;
    glyph.Advance = static_cast<double>(advance) * face_->Size / em;
    // Records which character each drawn glyph stands for, for the ToUnicode map; glyph 0 gets no
    // entry.
    if (glyph.Index != 0) file->Characters.emplace(glyph.Index, c);
  }
  if (latin1) return latin1->emplace(glyph);
  return face_->Glyphs.emplace(c, glyph).first->second;
}

double PdfCanvas::Shape(const QString& text) {
  // The cache hits only for the same face and the same string data and length, as when a shared
  // copy of the last string is passed again; a separate string with equal text is shaped again.
  if (shapedFace_ == face_ && text.constData() == shaped_.constData() &&
      text.size() == shaped_.size())
    return shapedAdvance_;
  shaped_ = text;
  shapedFace_ = face_;
  glyphs_.clear();
  double x = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    // A surrogate pair becomes one character and one glyph; a lone surrogate is looked up as it
    // stands.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    const Glyph& glyph = GlyphOf(c);
    glyphs_.push_back(glyph.Index);
    x += glyph.Advance;
  }
  return shapedAdvance_ = x;
}

double PdfCanvas::Advance(const QString& text) {
  return Shape(text);
}

std::int64_t PdfCanvas::X(double x) const {
  return Thousandths(x * PointsPerUnit);
}

std::int64_t PdfCanvas::Y(double y) const {
  // PDF y grows upward from the bottom; top_ is the page height on pages and 0 in a form. With a
  // page 600 points high, canvas y 100 becomes 600 − 75 = 525 points.
  return Thousandths(top_ - y * PointsPerUnit);
}

void PdfCanvas::AppendBox(const QRectF& box) {
  // The rectangle operator takes the lower left corner and a positive width and height; the box's
  // canvas bottom is its lower PDF y.
  const std::int64_t left = X(box.left()), bottom = Y(box.bottom());
  AppendThousandths(content_, left);
  content_ += ' ';
  AppendThousandths(content_, bottom);
  content_ += ' ';
  AppendThousandths(content_, X(box.right()) - left);
  content_ += ' ';
  AppendThousandths(content_, Y(box.top()) - bottom);
  content_ += " re";
}

void PdfCanvas::AppendColour(Rgb colour, const char* op) {
  for (const int part : {colour.R, colour.G, colour.B}) {
    // Components 0 to 255 become fractions 0 to 1: 255 writes 1, 128 about 0.502.
    AppendThousandths(content_, Thousandths(part / 255.0));
    content_ += ' ';
  }
  content_ += op;
  content_ += '\n';
}

void PdfCanvas::SetFill(Rgb colour) {
  // state_ mirrors the stream's graphics state so only changes are written; whatever restores the
  // PDF state must restore state_ as well.
  if (state_.Fill == colour) return;
  state_.Fill = colour;
  AppendColour(colour, "rg");
}

void PdfCanvas::BeginText() {
  if (inText_) return;
  content_ += "BT\n";
  inText_ = true;
  // A new text object starts its line matrix at the origin, so the Td offsets restart from 0.
  lineX_ = lineY_ = 0;
}

void PdfCanvas::EndText() {
  if (!inText_) return;
  content_ += "ET\n";
  inText_ = false;
}

void PdfCanvas::Text(const QPointF& at, const QString& text, Rgb colour, const QRectF* clip) {
  const double advance = Shape(text);
  FontFile* file = face_->File;
  if (glyphs_.empty() || !file) return;
  // The clip sits inside a q ... Q pair, which also undoes the colour and font set within it;
  // `outside` brings state_ back in step at the Q.
  const State outside = state_;
  if (clip) {
    // A clip path cannot be set inside a text object.
    EndText();
    content_ += "q ";
    AppendBox(*clip);
    content_ += " W n\n";
  }
  SetFill(colour);
  BeginText();
  // The font operator is written only when the face changes; the resource name comes from the
  // object number reserved on the file's first use, so object 12 gives F12.
  if (state_.Font != face_) {
    state_.Font = face_;
    if (file->Object == 0) {
      file->Object = file_.Reserve();
      file->Name = "F" + std::to_string(file->Object);
    }
    content_ += '/';
    content_ += file->Name;
    content_ += ' ';
    AppendPdfNumber(content_, face_->Size * PointsPerUnit);
    content_ += " Tf\n";
  }
  // Each text from the start of the last: whole thousandths, so nothing adds up.
  const std::int64_t x = X(at.x()), y = Y(at.y());
  // lineX_ and lineY_ hold the start of the previous text in this text object and restart at 0
  // with BeginText.
  AppendThousandths(content_, x - lineX_);
  content_ += ' ';
  AppendThousandths(content_, y - lineY_);
  content_ += " Td (";
  lineX_ = x;
  lineY_ = y;
  // Two bytes a glyph number, the string's own marks escaped, and a carriage return, which a
  // reader would take for a line end.
  for (const std::uint16_t glyph : glyphs_) {
    // A glyph 0x2829 gives the bytes ( and ), so both are written escaped.
    for (const char byte : {static_cast<char>(glyph >> 8), static_cast<char>(glyph & 0xFF)}) {
      if (byte == '(' || byte == ')' || byte == '\\' || byte == '\r') content_ += '\\';
      content_ += byte == '\r' ? 'r' : byte;
    }
    if (glyph < file->Drawn.size()) file->Drawn[glyph] = true;
  }
  content_ += ") Tj\n";
  // Rect ends the text object, so the next Text begins a new one.
  if (face_->Underline)
    Rect({at.x(), at.y() + face_->UnderlineOffset - face_->UnderlineThickness / 2, advance,
          face_->UnderlineThickness},
         colour, {}, 0);
  // The text object is ended before Q, since a restore must not fall inside BT ... ET.
  if (clip) {
    EndText();
    content_ += "Q\n";
    state_ = outside;
  }
}

void PdfCanvas::Rect(const QRectF& rect, Rgb fill, Rgb line, double lineWidth) {
  EndText();
  SetFill(fill);
  if (lineWidth > 0) {
    // Stroke colour and width are only written when outlining, so a filled-only rectangle leaves
    // them as they were.
    if (state_.Stroke != line) {
      state_.Stroke = line;
      AppendColour(line, "RG");
    }
    if (state_.LineWidth != lineWidth) {
      state_.LineWidth = lineWidth;
      AppendPdfNumber(content_, lineWidth * PointsPerUnit);
      content_ += " w\n";
    }
  }
  AppendBox(rect);
  // Filled, then outlined with the line centred on the edge.
  content_ += lineWidth > 0 ? " B\n" : " f\n";
}

void PdfCanvas::Stamp(std::string_view key, const QRectF& area, const QPointF& at,
                      const std::function<void(Canvas&, const QPointF& origin)>& draw) {
  EndText();
  auto found = stamps_.find(key);
  if (found == stamps_.end()) {
    // Drawn once into a form: its glyphs and lines are in the file once, each place refers to
    // it. A form starts from the state of the place it is drawn at, so it sets all it uses.
    std::string page = std::move(content_);
    const State pageState = state_;
    const double pageTop = top_;
    content_.clear();
    state_ = {};
    // With top_ 0, Y maps canvas y to −0.75 y, so the form's origin is the point later given as
    // `at` and its canvas y still points down.
    top_ = 0;
    // The drawing's SetFont, Text and Rect calls write into the form's content, and its glyphs
    // mark the shared font files as drawn.
    draw(*this, {});
    EndText();
    // Form names count from Fm1 in the order stamps are first drawn.
    const Form form{file_.Reserve(), "Fm" + std::to_string(stamps_.size() + 1)};
    // The BBox is the area in points with y flipped: an area top of −10 and bottom of 20 units
    // gives a lower y of −15 and an upper y of 7.5.
    file_.Stream(form.Object,
                 "/Type /XObject /Subtype /Form /BBox [" + Number(area.left() * PointsPerUnit) +
                     " " + Number(-area.bottom() * PointsPerUnit) + " " +
                     Number(area.right() * PointsPerUnit) + " " +
                     Number(-area.top() * PointsPerUnit) + "] /Resources " + Reference(resources_),
                 content_);
    // The page's content, state and top come back unchanged, so drawing continues where it was.
    content_ = std::move(page);
    state_ = pageState;
    top_ = pageTop;
    found = stamps_.emplace(std::string(key), form).first;
  }
  // The translation puts the form's origin at `at`; q ... Q keeps it from affecting what follows.
  content_ += "q 1 0 0 1 ";
  AppendThousandths(content_, X(at.x()));
  content_ += ' ';
  AppendThousandths(content_, Y(at.y()));
  content_ += " cm /" + found->second.Name + " Do Q\n";
}

void PdfCanvas::WriteFont(FontFile& file) {
  // Reached from Finish only for files that Text used, after all drawing, so Drawn is complete.
  const FT_Face ft = file.Ft;
  const std::string subset = SubsetTrueType(
      [ft](std::uint32_t tag) {
        FT_ULong size = 0;
        if (FT_Load_Sfnt_Table(ft, tag, 0, nullptr, &size) != 0) return std::string();
        std::string table(size, '\0');
        if (FT_Load_Sfnt_Table(ft, tag, 0, reinterpret_cast<FT_Byte*>(table.data()), &size) != 0)
          return std::string();
        return table;
      },
      file.Drawn);
  // The font objects are still written after an empty subset, so the file stays whole while Finish
  // reports the problem.
  if (subset.empty())
    problem_ = QStringLiteral("The font %1 cannot be embedded.")
                   .arg(QString::fromStdString(PostScriptName(ft)));

  // A subset is named by six capitals of its own before the font's name.
  std::uint32_t hash = 2166136261u;
  // The same set of drawn glyphs always gives the same six letters; dividing by 26 after each
  // letter takes the next base-26 digit.
  for (std::size_t glyph = 0; glyph < file.Drawn.size(); ++glyph)
    if (file.Drawn[glyph]) hash = (hash ^ static_cast<std::uint32_t>(glyph)) * 16777619u;
  std::string name;
  for (int i = 0; i < 6; ++i, hash /= 26) name += static_cast<char>('A' + hash % 26);
  name += "+" + PostScriptName(ft);

  // PDF widths are in thousandths of the em: an advance of 1139 in 2048 units is about 556.
  const double scale = 1000.0 / (ft->units_per_EM > 0 ? ft->units_per_EM : 2048);
  const auto units = [scale](double value) { return Number(value * scale); };
  std::string widths;
  for (std::size_t glyph = 0; glyph < file.Drawn.size(); ++glyph) {
    if (!file.Drawn[glyph]) continue;
    // Runs of consecutive glyph numbers share one entry: drawn glyphs 3, 4 and 9 give "3 [w3 w4 ]
    // 9 [w9 ]".
    const bool follows = glyph > 0 && file.Drawn[glyph - 1];
    if (!follows) widths += (widths.empty() ? "" : "] ") + std::to_string(glyph) + " [";
    FT_Fixed advance = 0;
    FT_Get_Advance(ft, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE, &advance);
    widths += units(static_cast<double>(advance)) + " ";
  }
  if (!widths.empty()) widths += "]";

  // The cap height falls back to the ascender when the OS/2 table is missing or older than version
  // 2, which lacks that field; the italic angle is a 16.16 fixed number.
  double italicAngle = 0, capHeight = ft->ascender;
  if (const auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST)))
    italicAngle = post->italicAngle / 65536.0;
  if (const auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
      os2 && os2->version >= 2)
    capHeight = os2->sCapHeight;

  const int descendant = file_.Reserve(), descriptor = file_.Reserve(), program = file_.Reserve(),
            unicode = file_.Reserve();
  // Identity-H encoding with an identity CID-to-glyph map means the two-byte codes Text writes are
  // the glyph numbers themselves.
  file_.Object(file.Object, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                " /Encoding /Identity-H /DescendantFonts [" +
                                Reference(descendant) + "] /ToUnicode " + Reference(unicode) +
                                " >>");
  file_.Object(descendant,
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                   " /FontDescriptor " +
                   Reference(descriptor) + " /CIDToGIDMap /Identity /W [" + widths + "] >>");
  // Flags: the glyphs are reached by number, not by a standard encoding; italic.
  file_.Object(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                               std::to_string(ft->style_flags & FT_STYLE_FLAG_ITALIC ? 4 + 64 : 4) +
                               " /FontBBox [" + units(static_cast<double>(ft->bbox.xMin)) + " " +
                               units(static_cast<double>(ft->bbox.yMin)) + " " +
                               units(static_cast<double>(ft->bbox.xMax)) + " " +
                               units(static_cast<double>(ft->bbox.yMax)) + "] /ItalicAngle " +
                               Number(italicAngle) + " /Ascent " + units(ft->ascender) +
                               " /Descent " + units(ft->descender) + " /CapHeight " +
                               units(capHeight) + " /StemV 80 /FontFile2 " + Reference(program) +
                               " >>");
  // Length1 is the font program's length before any stream filter, which an embedded TrueType font
  // must state.
  file_.Stream(program, "/Length1 " + std::to_string(subset.size()), subset);

  // Which characters the glyphs stand for, so a reader can copy and search the text.
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Only glyphs that were drawn are mapped, sorted by glyph number.
  std::vector<std::pair<std::uint16_t, char32_t>> characters;
  for (const auto& [glyph, c] : file.Characters)
    if (glyph < file.Drawn.size() && file.Drawn[glyph]) characters.emplace_back(glyph, c);
  std::ranges::sort(characters);
  // At most a hundred to a block.
  for (std::size_t from = 0; from < characters.size(); from += 100) {
    // 250 characters give blocks of 100, 100 and 50.
    const std::size_t to = std::min(characters.size(), from + 100);
    map += std::to_string(to - from) + " beginbfchar\n";
    for (std::size_t i = from; i < to; ++i) {
      map += '<';
      AppendHex(map, characters[i].first, 4);
      map += "> <";
      // A character beyond the basic plane becomes a surrogate pair and is written as eight hex
      // digits.
      const QString text = QString::fromUcs4(&characters[i].second, 1);
      for (const QChar c : text) AppendHex(map, c.unicode(), 4);
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  file_.Stream(unicode, {}, map);
}

}  // namespace vl
