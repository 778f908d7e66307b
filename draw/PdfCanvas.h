#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "PdfFile.h"

namespace vl {

// A PDF document, its pages `width` x `height` canvas units of 1/96 inch, written a page at a
// time as it is drawn: each text one string of glyph numbers placed once, the fonts found
// through fontconfig, measured with FreeType and embedded at the end as subsets. `write` takes
// each piece of the file as it is made and says whether it was written.
class PdfCanvas final : public Canvas {
 public:
  using Writer = PdfFile::Writer;
  PdfCanvas(double width, double height, Writer write);
  ~PdfCanvas() override;
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;

  void SetTitle(const QString& title, const QString& creator);
  void NewPage();
  // Writes the rest of the document. False when it failed; `reason` then says why, or is empty
  // when the writer refused a piece.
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
    std::uint16_t Index = 0;
    double Advance = 0;
  };
  // A font file, embedded once whatever sizes it is drawn at.
  struct FontFile {
    FT_Face Ft = nullptr;
    std::string Name;  // in the resources, once drawn
    int Object = 0;
    std::vector<bool> Drawn;                                 // by glyph number
    std::unordered_map<std::uint16_t, char32_t> Characters;  // the first character of each glyph
  };
  struct Face {
    FontFile* File = nullptr;  // none when no font was found
    double Size = 0, Ascent = 0, Descent = 0;
    double UnderlineOffset = 0, UnderlineThickness = 0;  // centre below the baseline
    bool Underline = false;
    // Each character's glyph, looked up once: a report has few characters but hundreds of
    // thousands of texts.
    std::unordered_map<char32_t, Glyph> Glyphs;
    std::array<std::optional<Glyph>, 256> Latin1;  // the same for the most common, at hand
  };
  // What the content written so far has set; unset where it is not known.
  struct State {
    std::optional<Rgb> Fill, Stroke;
    double LineWidth = -1;
    const Face* Font = nullptr;
  };
  struct Form {
    int Object = 0;
    std::string Name;
  };

  FontFile* FileFor(bool bold, bool italic);
  const Glyph& GlyphOf(char32_t c);
  // `text`'s glyphs in `glyphs_` and their advance; the last text is kept, as a text is often
  // measured and then drawn.
  double Shape(const QString& text);
  // Positions in the file: points from the bottom left, in thousandths.
  std::int64_t X(double x) const;
  std::int64_t Y(double y) const;
  void AppendBox(const QRectF& box);
  void AppendColour(Rgb colour, const char* op);
  void SetFill(Rgb colour);
  void BeginText();
  void EndText();
  void StartPage();
  void EndPage();
  void WriteFont(FontFile& file);

  FT_Library freetype_ = nullptr;
  PdfFile file_;
  double width_ = 0, height_ = 0;  // in points
  int resources_ = 0, pages_ = 0;
  std::vector<int> pageObjects_;
  std::string content_;  // of the page or form being drawn
  double top_ = 0;       // the canvas's 0 in the file: the page's height, 0 in a form
  bool inText_ = false;
  std::int64_t lineX_ = 0, lineY_ = 0;  // where the text's last line starts
  State state_;
  std::map<std::pair<bool, bool>, FontFile> files_;
  std::map<CanvasFont, Face> faces_;
  Face* face_ = nullptr;
  CanvasFont font_;  // face_'s
  std::vector<std::uint16_t> glyphs_;
  QString shaped_;
  const Face* shapedFace_ = nullptr;
  double shapedAdvance_ = 0;
  std::map<std::string, Form, std::less<>> stamps_;
  QString title_, creator_;
  QString problem_;  // a failure of our own, said by Finish
};

}  // namespace vl
