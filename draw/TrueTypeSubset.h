#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// A TrueType font cut down to the glyphs a document draws, for embedding: each glyph keeps its
// number, the glyphs not drawn are empty, and only the tables a reader needs to draw glyphs by
// number are kept (no character map). `table` gives one of the font's tables by its tag, empty
// when the font has none; `used` is indexed by glyph number, and glyph 0 and the parts of
// composite glyphs are always kept. Empty when the font has no TrueType outlines or its tables
// do not hold together.
std::string SubsetTrueType(const std::function<std::string(std::uint32_t tag)>& table,
                           std::vector<bool> used);

// A table's tag from its four letters.
constexpr std::uint32_t SfntTag(std::string_view name) {
  std::uint32_t tag = 0;
  for (const char c : name.substr(0, 4)) tag = tag << 8 | static_cast<unsigned char>(c);
  return tag;
}

}  // namespace vl
