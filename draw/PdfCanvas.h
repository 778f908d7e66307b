#pragma once

#include <cairo.h>

#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Canvas.h"

namespace vl {

// A PDF document drawn with cairo, its pages `width` x `height` canvas units of 1/96 inch, the
// fonts found through fontconfig and embedded as subsets. `write` takes each piece of the file
// as it is made and says whether it was written.
class PdfCanvas final : public Canvas {
 public:
  using Writer = std::function<bool(std::string_view piece)>;
  PdfCanvas(double width, double height, Writer write);
  ~PdfCanvas() override;
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;

  void SetTitle(const QString& title, const QString& creator);
  void NewPage();
  // Writes the rest of the document. False when it failed; `reason` is then cairo's reason, or
  // empty when the writer refused a piece.
  [[nodiscard]] bool Finish(QString& reason);

  void SetFont(const CanvasFont& font) override;
  double Ascent() override { return face_->Ascent; }
  double Descent() override { return face_->Descent; }
  double Advance(const QString& text) override;
  void Text(const QPointF& at, const QString& text, Rgb colour, const QRectF* clip) override;
  void Rect(const QRectF& rect, Rgb fill, Rgb line, double lineWidth) override;
  // Drawn once into a form of the file that every later place refers to.
  void Stamp(std::string_view key, const QRectF& area, const QPointF& at,
             const std::function<void(Canvas&, const QPointF& origin)>& draw) override;

 private:
  struct Glyph {
    unsigned long Index = 0;
    double Advance = 0;
  };
  struct Face {
    cairo_font_face_t* FontFace = nullptr;
    cairo_scaled_font_t* Font = nullptr;
    double Ascent = 0, Descent = 0;
    double UnderlineOffset = 0, UnderlineThickness = 0;  // centre below the baseline
    bool Underline = false;
    // Each character's glyph as cairo maps it, looked up once: a report has few characters
    // but hundreds of thousands of texts.
    std::unordered_map<char16_t, Glyph> Glyphs;
    std::array<std::optional<Glyph>, 256> Latin1;  // the same for the most common, at hand
  };
  // `text`'s glyphs from the origin in `glyphs_` and their advance; the last text is kept, as a
  // text is often measured and then drawn.
  double Shape(const QString& text);
  // The same through cairo's own mapping, for a text with characters beyond 16 bits.
  double ShapeByCairo(const QString& text);
  const Glyph& GlyphOf(char16_t c);
  void SetColour(Rgb colour);
  void StartPage();
  void ShowPending();

  Writer write_;
  bool writeFailed_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::map<CanvasFont, Face> faces_;
  Face* face_ = nullptr;
  CanvasFont font_;  // face_'s
  std::vector<cairo_glyph_t> glyphs_;
  int glyphCount_ = 0;
  // Placed glyphs waiting to be drawn, a run per font and colour, and those of a clipped text.
  struct Run {
    const Face* Font = nullptr;
    Rgb Colour;
    std::vector<cairo_glyph_t> Glyphs;
    // Each text's baseline start and its glyphs in Glyphs.
    struct Placed {
      double Y = 0, X = 0;
      std::size_t From = 0, Count = 0;
    };
    std::vector<Placed> Texts;
  };
  std::vector<Run> pending_;
  // Where the waiting texts may put ink: a rectangle clear of all of them is drawn without
  // drawing them first (a summary line's verdict box would otherwise cut the page's runs up).
  std::vector<QRectF> pendingInk_;
  std::map<std::string, cairo_surface_t*, std::less<>> stamps_;
  std::vector<cairo_glyph_t> clipped_;  // a clipped text's glyphs, and a run's in line order
  std::optional<Rgb> colour_;
  QString shaped_;
  const Face* shapedFace_ = nullptr;
  double shapedAdvance_ = 0;
};

}  // namespace vl
