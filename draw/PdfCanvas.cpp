#include "PdfCanvas.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>

#include <QByteArray>
#include <algorithm>

namespace vl {

namespace {

constexpr double PointsPerUnit = 72.0 / 96;
constexpr std::size_t MaxPendingTexts = 256;

// Arial as fontconfig finds it: Liberation Sans where Arial is missing, as for Qt.
cairo_font_face_t* ArialFace(bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // Without any font, cairo's own fallback still draws the text.
  cairo_font_face_t* face =
      match ? cairo_ft_font_face_create_for_pattern(match)
            : cairo_toy_font_face_create("Arial",
                                         italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return face;
}

}  // namespace

PdfCanvas::PdfCanvas(double width, double height, Writer write)
    : write_(std::move(write)), glyphs_(128) {
  const auto piece = [](void* closure, const unsigned char* data,
                        unsigned int length) -> cairo_status_t {
    auto* self = static_cast<PdfCanvas*>(closure);
    if (self->write_({reinterpret_cast<const char*>(data), length})) return CAIRO_STATUS_SUCCESS;
    self->writeFailed_ = true;
    return CAIRO_STATUS_WRITE_ERROR;
  };
  surface_ = cairo_pdf_surface_create_for_stream(piece, this, width * PointsPerUnit,
                                                 height * PointsPerUnit);
  cr_ = cairo_create(surface_);
  cairo_scale(cr_, PointsPerUnit, PointsPerUnit);
  SetFont({});
  StartPage();
}

PdfCanvas::~PdfCanvas() {
  cairo_destroy(cr_);
  for (auto& [key, stamp] : stamps_) cairo_surface_destroy(stamp);
  cairo_surface_destroy(surface_);
  for (auto& [font, face] : faces_) {
    cairo_scaled_font_destroy(face.Font);
    cairo_font_face_destroy(face.FontFace);
  }
}

void PdfCanvas::SetTitle(const QString& title, const QString& creator) {
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, title.toUtf8().constData());
  cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR,
                                 creator.toUtf8().constData());
}

void PdfCanvas::NewPage() {
  ShowPending();
  cairo_show_page(cr_);
  StartPage();
}

void PdfCanvas::StartPage() {
  // White paper under the page: cairo then keeps the page's drawn area as this one rectangle
  // instead of a region of every item that grows with each (a third of a long report's time).
  SetColour({255, 255, 255});
  cairo_paint(cr_);
}

bool PdfCanvas::Finish(QString& reason) {
  ShowPending();
  cairo_status_t status = cairo_status(cr_);
  cairo_surface_finish(surface_);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  if (status == CAIRO_STATUS_SUCCESS && !writeFailed_) return true;
  reason = writeFailed_ ? QString() : QString::fromUtf8(cairo_status_to_string(status));
  return false;
}

void PdfCanvas::SetFont(const CanvasFont& font) {
  if (face_ && font == font_) return;
  font_ = font;
  auto found = faces_.find(font);
  if (found == faces_.end()) {
    Face face;
    face.FontFace = ArialFace(font.Bold, font.Italic);
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, font.Size, font.Size);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    face.Font = cairo_scaled_font_create(face.FontFace, &size, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(face.Font, &extents);
    face.Ascent = extents.ascent;
    face.Descent = extents.descent;
    face.Underline = font.Underline;
    // As Qt draws it: the font's own underline, its centre half a thickness above the position
    // the font gives.
    if (FT_Face ft = cairo_ft_scaled_font_lock_face(face.Font)) {
      const double em = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
      face.UnderlineThickness = ft->underline_thickness * font.Size / em;
      face.UnderlineOffset = -ft->underline_position * font.Size / em - face.UnderlineThickness / 2;
      cairo_ft_scaled_font_unlock_face(face.Font);
    }
    found = faces_.emplace(font, face).first;
  }
  face_ = &found->second;
}

const PdfCanvas::Glyph& PdfCanvas::GlyphOf(char16_t c) {
  std::optional<Glyph>* latin1 = c < face_->Latin1.size() ? &face_->Latin1[c] : nullptr;
  if (latin1 && *latin1) return **latin1;
  auto found = face_->Glyphs.find(c);
  if (found != face_->Glyphs.end()) return found->second;
  Glyph glyph;
  const char32_t code = c;
  const QByteArray utf8 = QString::fromUcs4(&code, 1).toUtf8();
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(face_->Font, 0, 0, utf8.constData(),
                                       static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                       nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
      count == 1) {
    cairo_text_extents_t extents{};
    cairo_scaled_font_glyph_extents(face_->Font, glyphs, 1, &extents);
    glyph = {glyphs[0].index, extents.x_advance};
  }
  cairo_glyph_free(glyphs);
  if (latin1) return latin1->emplace(glyph);
  return face_->Glyphs.emplace(c, glyph).first->second;
}

double PdfCanvas::Shape(const QString& text) {
  if (shapedFace_ == face_ && text.constData() == shaped_.constData() &&
      text.size() == shaped_.size())
    return shapedAdvance_;
  shaped_ = text;
  shapedFace_ = face_;
  if (std::ranges::any_of(text, [](QChar c) { return c.isSurrogate(); }))
    return shapedAdvance_ = ShapeByCairo(text);
  // As cairo places them: each glyph where the advances of those before it end.
  if (glyphs_.size() < static_cast<std::size_t>(text.size()))
    glyphs_.resize(static_cast<std::size_t>(text.size()));
  double x = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const Glyph& glyph = GlyphOf(text[i].unicode());
    glyphs_[static_cast<std::size_t>(i)] = {glyph.Index, x, 0};
    x += glyph.Advance;
  }
  glyphCount_ = static_cast<int>(text.size());
  return shapedAdvance_ = x;
}

double PdfCanvas::ShapeByCairo(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  cairo_glyph_t* glyphs = glyphs_.data();
  int count = static_cast<int>(glyphs_.size());
  if (cairo_scaled_font_text_to_glyphs(face_->Font, 0, 0, utf8.constData(),
                                       static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                       nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
    count = 0;
  if (glyphs != glyphs_.data()) {  // cairo needed a longer array than ours
    glyphs_.assign(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
  }
  glyphCount_ = count;
  cairo_text_extents_t extents{};
  if (count > 0) cairo_scaled_font_glyph_extents(face_->Font, glyphs_.data(), count, &extents);
  return extents.x_advance;
}

double PdfCanvas::Advance(const QString& text) {
  return Shape(text);
}

void PdfCanvas::SetColour(Rgb colour) {
  if (colour_ && *colour_ == colour) return;
  colour_ = colour;
  cairo_set_source_rgb(cr_, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0);
}

void PdfCanvas::Text(const QPointF& at, const QString& text, Rgb colour, const QRectF* clip) {
  const double advance = Shape(text);
  if (glyphCount_ == 0) return;
  const QRectF underline(at.x(), at.y() + face_->UnderlineOffset - face_->UnderlineThickness / 2,
                         advance, face_->UnderlineThickness);
  SetColour(colour);
  if (clip) {
    cairo_save(cr_);
    cairo_rectangle(cr_, clip->x(), clip->y(), clip->width(), clip->height());
    cairo_clip(cr_);
    clipped_.clear();
    for (int i = 0; i < glyphCount_; ++i)
      clipped_.push_back({glyphs_[i].index, glyphs_[i].x + at.x(), glyphs_[i].y + at.y()});
    cairo_set_scaled_font(cr_, face_->Font);
    cairo_show_glyphs(cr_, clipped_.data(), glyphCount_);
    if (face_->Underline) {
      cairo_rectangle(cr_, underline.x(), underline.y(), underline.width(), underline.height());
      cairo_fill(cr_);
    }
    cairo_restore(cr_);
    return;
  }
  // Texts that need no clip wait in a run of their font and colour, drawn with one call when
  // something else is drawn: one call per item costs cairo far more than its glyphs. Underlines
  // are filled at once, each a rectangle of its own: a path of many costs cairo more.
  auto run = std::ranges::find_if(
      pending_, [&](const Run& r) { return r.Font == face_ && r.Colour == colour; });
  if (run == pending_.end()) run = pending_.insert(pending_.end(), Run{face_, colour, {}, {}});
  run->Texts.push_back({at.y(), at.x(), run->Glyphs.size(), static_cast<std::size_t>(glyphCount_)});
  // The font's ascent and descent hold its glyphs; the margins take in any overhang.
  const double size = face_->Ascent + face_->Descent;
  pendingInk_.push_back(QRectF(at.x(), at.y() - face_->Ascent, advance, size)
                            .adjusted(-size / 2, -size / 4, size / 2, size / 4));
  for (int i = 0; i < glyphCount_; ++i)
    run->Glyphs.push_back({glyphs_[i].index, glyphs_[i].x + at.x(), glyphs_[i].y + at.y()});
  if (face_->Underline) {
    cairo_rectangle(cr_, underline.x(), underline.y(), underline.width(), underline.height());
    cairo_fill(cr_);
  }
}

void PdfCanvas::ShowPending() {
  pendingInk_.clear();
  for (Run& run : pending_) {
    if (run.Glyphs.empty()) continue;
    // Line by line, left to right: the texts of a line then go into the file as one string with
    // whole-number gaps, not each after a move by two decimal numbers. Glyphs all of one colour
    // look the same on the paper in any order.
    std::ranges::sort(run.Texts, [](const Run::Placed& a, const Run::Placed& b) {
      return a.Y < b.Y || (a.Y == b.Y && a.X < b.X);
    });
    clipped_.clear();
    for (const Run::Placed& text : run.Texts)
      clipped_.insert(clipped_.end(), run.Glyphs.begin() + static_cast<std::ptrdiff_t>(text.From),
                      run.Glyphs.begin() + static_cast<std::ptrdiff_t>(text.From + text.Count));
    cairo_set_scaled_font(cr_, run.Font->Font);
    SetColour(run.Colour);
    cairo_show_glyphs(cr_, clipped_.data(), static_cast<int>(clipped_.size()));
    run.Glyphs.clear();
    run.Texts.clear();
  }
}

void PdfCanvas::Rect(const QRectF& rect, Rgb fill, Rgb line, double lineWidth) {
  // Texts drawn before stay under what follows where they meet it. Past a few hundred waiting
  // texts they are drawn anyway, so a page of many tiles is not looked through again and again.
  const QRectF covered = rect.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
  if (pendingInk_.size() >= MaxPendingTexts ||
      std::ranges::any_of(pendingInk_, [&](const QRectF& ink) { return ink.intersects(covered); }))
    ShowPending();
  cairo_rectangle(cr_, rect.x(), rect.y(), rect.width(), rect.height());
  SetColour(fill);
  if (lineWidth <= 0) {
    cairo_fill(cr_);
    return;
  }
  cairo_fill_preserve(cr_);
  SetColour(line);
  cairo_set_line_width(cr_, lineWidth);
  cairo_stroke(cr_);
}

void PdfCanvas::Stamp(std::string_view key, const QRectF& area, const QPointF& at,
                      const std::function<void(Canvas&, const QPointF& origin)>& draw) {
  auto found = stamps_.find(key);
  if (found == stamps_.end()) {
    // Recorded once: cairo writes a recording used as a source as one form of the file, which
    // each place refers to, so its glyphs and lines are not written and analysed page by page.
    const cairo_rectangle_t extents{area.x(), area.y(), area.width(), area.height()};
    cairo_surface_t* stamp = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    ShowPending();
    cairo_t* page = cr_;
    const std::optional<Rgb> pageColour = colour_;
    cr_ = cairo_create(stamp);
    colour_.reset();
    draw(*this, {});
    ShowPending();
    cairo_destroy(cr_);
    cr_ = page;
    colour_ = pageColour;
    found = stamps_.emplace(std::string(key), stamp).first;
  }
  cairo_save(cr_);
  cairo_translate(cr_, at.x(), at.y());
  cairo_set_source_surface(cr_, found->second, 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

}  // namespace vl
