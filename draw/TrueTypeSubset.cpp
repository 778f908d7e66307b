/*
 * Builds a smaller TrueType font from the tables `table` returns, keeping the glyphs in `used`,
 * glyph 0 and every part of a kept composite glyph. Glyph numbers stay the same: a dropped glyph
 * keeps its loca entry with zero length and no data in glyf. The font keeps only the tables listed
 * in the loop below. head is copied with long loca offsets. The directory, each table's check sum
 * and head's whole-font check sum are computed anew. An empty string is returned when head, maxp
 * or glyf is missing or the tables disagree.
 */
#include "TrueTypeSubset.h"

#include <bit>
#include <optional>
#include <utility>

namespace vl {

namespace {

// Big-endian reads that say when the table is too short.
std::optional<std::uint32_t> Read(const std::string& data, std::size_t at, int bytes) {
  if (at + static_cast<std::size_t>(bytes) > data.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

void Overwrite(std::string& data, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    data[at + i] = static_cast<char>(value >> (8 * (bytes - 1 - i)) & 0xFF);
}

// Big-endian 32-bit words are summed, a short last word padded with zeros, wrapping modulo 2^32:
// "\x01\x02" sums to 0x01020000.
std::uint32_t CheckSum(const std::string& data) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < data.size(); at += 4) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
      word = word << 8 | (at + i < data.size() ? static_cast<unsigned char>(data[at + i]) : 0);
    sum += word;
  }
  return sum;
}

// The glyphs a composite glyph is made of, in the glyph's data; nullopt when it is damaged.
std::optional<std::vector<std::uint16_t>> Parts(const std::string& glyph) {
  std::vector<std::uint16_t> parts;
  constexpr std::uint32_t WordArguments = 0x0001, Scale = 0x0008, MoreParts = 0x0020,
                          XYScale = 0x0040, TwoByTwo = 0x0080;
  // Parts start after the glyph's 10-byte header; each has flags and a glyph number, then two
  // arguments of 2 or 1 bytes, then 2, 4 or 8 bytes of transform. Flags 0x0009 make a part 4 + 4 +
  // 2 = 10 bytes.
  std::size_t at = 10;
  for (;;) {
    const auto flags = Read(glyph, at, 2), part = Read(glyph, at + 2, 2);
    if (!flags || !part) return std::nullopt;
    parts.push_back(static_cast<std::uint16_t>(*part));
    at += 4 + (*flags & WordArguments ? 4 : 2);
    at += *flags & Scale ? 2 : *flags & XYScale ? 4 : *flags & TwoByTwo ? 8 : 0;
    if (!(*flags & MoreParts)) return parts;
  }
}

}  // namespace

std::string SubsetTrueType(const std::function<std::string(std::uint32_t tag)>& table,
                           std::vector<bool> used) {
  std::string head = table(SfntTag("head"));
  const std::string maxp = table(SfntTag("maxp")), loca = table(SfntTag("loca")),
                    glyf = table(SfntTag("glyf"));
  const auto glyphCount = Read(maxp, 4, 2);
  // A value of 1 means loca holds 4-byte byte offsets; otherwise it holds 2-byte offsets, halved,
  // which is why they are doubled.
  const auto locaFormat = Read(head, 50, 2);
  if (!glyphCount || !locaFormat || glyf.empty()) return {};
  const int locaBytes = *locaFormat == 1 ? 4 : 2;
  const auto where = [&](std::size_t glyph) -> std::optional<std::uint32_t> {
    const auto at = Read(loca, glyph * locaBytes, locaBytes);
    if (!at) return std::nullopt;
    return locaBytes == 4 ? *at : *at * 2;
  };
  // Each glyph's data; nullopt when the tables do not agree.
  const auto data = [&](std::size_t glyph) -> std::optional<std::string> {
    const auto from = where(glyph), to = where(glyph + 1);
    if (!from || !to || *from > *to || *to > glyf.size()) return std::nullopt;
    return glyf.substr(*from, *to - *from);
  };

  // Flags past the glyph count are dropped and missing ones become false.
  used.resize(*glyphCount);
  if (!used.empty()) used[0] = true;
  std::vector<std::uint16_t> waiting;
  for (std::size_t glyph = 0; glyph < used.size(); ++glyph)
    if (used[glyph]) waiting.push_back(static_cast<std::uint16_t>(glyph));
  // Each glyph is marked before it is pushed, so every glyph is read once even when parts are
  // shared or refer back to each other; part numbers past the glyph count are ignored.
  while (!waiting.empty()) {
    const auto glyph = data(waiting.back());
    waiting.pop_back();
    if (!glyph) return {};
    const auto contours = Read(*glyph, 0, 2);
    // An empty glyph has no contour count to read; a set top bit means a negative count, a
    // composite glyph.
    if (!contours || !(*contours & 0x8000)) continue;  // empty, or a simple glyph
    const auto parts = Parts(*glyph);
    if (!parts) return {};
    for (const std::uint16_t part : *parts)
      if (part < used.size() && !used[part]) {
        used[part] = true;
        waiting.push_back(part);
      }
  }

  std::string glyphs, offsets;
  // Every glyph gets an offset, and a dropped one repeats the next offset, so its length is zero.
  for (std::size_t glyph = 0; glyph < used.size(); ++glyph) {
    Put(offsets, static_cast<std::uint32_t>(glyphs.size()), 4);
    if (!used[glyph]) continue;
    // Each used glyph's data was already checked in the walk above; each glyph is padded to four
    // bytes.
    glyphs += *data(glyph);
    glyphs.resize((glyphs.size() + 3) & ~std::size_t{3});
  }
  // One offset more than glyphs, closing the last glyph.
  Put(offsets, static_cast<std::uint32_t>(glyphs.size()), 4);
  Overwrite(head, 8, 0, 4);   // the whole font's check sum, set at the end
  Overwrite(head, 50, 1, 2);  // offsets of four bytes

  // In the order of their tags, as the directory lists them.
  std::vector<std::pair<std::uint32_t, std::string>> tables;
  // The directory must list tables in ascending tag order; a table the font lacks, such as cvt, is
  // left out.
  for (const std::string_view name :
       {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"}) {
    const std::uint32_t tag = SfntTag(name);
    std::string content = tag == SfntTag("glyf")   ? std::move(glyphs)
                          : tag == SfntTag("loca") ? std::move(offsets)
                          : tag == SfntTag("head") ? head
                          : tag == SfntTag("maxp") ? maxp
                                                   : table(tag);
    if (!content.empty()) tables.emplace_back(tag, std::move(content));
  }
  std::string font;
  const auto count = static_cast<std::uint32_t>(tables.size());
  // For 9 tables: range 8 × 16 = 128, selector 3, shift 144 - 128 = 16.
  const std::uint32_t range = std::bit_floor(count) * 16;
  Put(font, 0x00010000, 4);
  Put(font, count, 2);
  Put(font, range, 2);
  Put(font, static_cast<std::uint32_t>(std::countr_zero(std::bit_floor(count))), 2);
  Put(font, count * 16 - range, 2);
  // Data starts after the 12-byte header and 16 bytes per table, 156 for 9 tables, each table
  // starting on four bytes.
  std::size_t at = 12 + 16 * tables.size(), headAt = 0;
  for (const auto& [tag, content] : tables) {
    Put(font, tag, 4);
    Put(font, CheckSum(content), 4);
    Put(font, static_cast<std::uint32_t>(at), 4);
    Put(font, static_cast<std::uint32_t>(content.size()), 4);
    if (tag == SfntTag("head")) headAt = at;
    at += (content.size() + 3) & ~std::size_t{3};
  }
  for (const auto& [tag, content] : tables) {
    font += content;
    font.resize((font.size() + 3) & ~std::size_t{3});
  }
  // The font is summed while head's field is still zero, and then the field is set from that sum.
  Overwrite(font, headAt + 8, 0xB1B0AFBA - CheckSum(font), 4);
  return font;
}

}  // namespace vl
