#pragma once
// Hand-built pages for the analysis tests: text drawn glyph by glyph at top-down positions,
// strokes and pictures, as the engine would report them.

#include <string_view>

#include "layout_stages.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert::testing {

// Every character is half its size wide, a space a quarter; a glyph's box runs from 0.8 of the
// size above its baseline to 0.2 below.
struct PageBuilder {
  FramedPage page;

  explicit PageBuilder(float width = 612, float height = 792) {
    page.width = width;
    page.height = height;
  }

  pagetext::LayoutGlyph glyph(char32_t ch, float x, float baseline, float size, float width) const {
    pagetext::LayoutGlyph g;
    g.ch = ch;
    const float h = page.height;
    g.rect = {x, h - (baseline - 0.8f * size), x + width, h - (baseline + 0.2f * size)};
    g.origin = {x, h - baseline};
    g.font_size = size;
    return g;
  }

  // Draws the text from x on the baseline; answers the x after it.
  float text(std::string_view utf8, float x, float baseline, float size = 11, bool bold = false, bool italic = false,
             std::uint16_t font = 0, float angle = 0) {
    for (std::size_t pos = 0; pos < utf8.size();) {
      const char32_t c = util::next_code_point(utf8, pos);
      const float width = c == U' ' ? 0.25f * size : 0.5f * size;
      pagetext::LayoutGlyph g = glyph(c, x, baseline, size, width);
      g.bold = bold;
      g.italic = italic;
      g.font_index = font;
      g.angle = angle;
      page.glyphs.push_back(g);
      x += width;
    }
    return x;
  }
  void line_end() { page.glyphs.push_back(glyph(U'\n', 0, 0, 1, 0)); }

  // A stroke box as the engine gives it: left, PDF top, right, PDF bottom; positions top-down.
  void stroke(float x0, float top, float x1, float bottom) {
    page.rects.push_back({x0, page.height - top, x1, page.height - bottom});
  }
  void hrule(float y, float left, float right) { stroke(left, y, right, y); }
  void vrule(float x, float top, float bottom) { stroke(x, top, x, bottom); }

  void picture(float left, float top, float right, float bottom, std::vector<std::uint8_t> data = {1, 2, 3},
               bool png = true) {
    FramedPicture p;
    p.png = png;
    p.data = std::move(data);
    p.rect = {left, page.height - top, right, page.height - bottom};
    p.pixel_width = 10;
    p.pixel_height = 10;
    page.pictures.push_back(std::move(p));
  }
};

inline std::string run_texts(const std::vector<InlineRun>& runs) {
  std::string out;
  for (const auto& run : runs) {
    if (run.kind == InlineRun::Kind::Text)
      out += run.text;
    else if (run.kind == InlineRun::Kind::Tab)
      out += "\\t";
    else
      out += "\\n";
  }
  return out;
}

inline std::vector<std::string> line_texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line_text(line));
  return out;
}

}  // namespace vellum::convert::testing
