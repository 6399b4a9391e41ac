#pragma once
// What a page's text and layout are as plain values: characters with their boxes, the page
// layout (glyphs, images, strokes) and search hits. They own all their data and refer to no
// renderer; the engine answers them, and the tools that read page text (selection, search,
// redaction, OCR, comparison, conversion) take them without linking the engine.
// Boxes inside the back end (CharBox, PageLayout) are four floats in page points in the order
// left, top, right, bottom; rects that cross IPC (quads) are [x0, y0, x1, y1]. All of them are
// in the page's unrotated user space; util::PageFrame turns them onto the page as shown.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vellum/util/page_frame.hpp"

namespace vellum::pagetext {

// Four floats; which order they mean is stated where each is used.
using Rect = std::array<float, 4>;

// One character's loose box: rect is left, top, right, bottom (left <= right, bottom <= top).
struct CharBox {
  std::uint32_t char_index = 0;
  Rect rect{};
  friend bool operator==(const CharBox&, const CharBox&) = default;
};

struct LayoutGlyph {
  char32_t ch = 0;
  Rect rect{};                    // left, top, right, bottom
  std::array<float, 2> origin{};  // x, y
  float font_size = 0;
  float angle = 0;               // degrees
  std::uint16_t font_index = 0;  // position in PageLayout::fonts
  bool bold = false;
  bool italic = false;
  bool generated = false;  // a space or line break Pdfium inserted
};

struct LayoutImage {
  enum class Encoding {
    Jpeg,  // data: the stored stream bytes, a complete JPEG file
    Rgba,  // data: width_px * height_px * 4 bytes, rows top to bottom
  };
  Encoding encoding = Encoding::Rgba;
  std::vector<std::uint8_t> data;
  Rect rect{};  // left, top, right, bottom
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

struct PageLayout {
  std::vector<LayoutGlyph> glyphs;
  std::vector<std::string> fonts;
  std::vector<LayoutImage> images;
  std::vector<Rect> rects;  // straight strokes: left, top, right, bottom; at most 4000
  float width = 0;          // the page as shown: frame.width() and frame.height()
  float height = 0;
  util::PageFrame frame;  // how the page is shown; every box above is in unrotated user space
};

struct SearchHit {
  std::uint32_t page_index = 0;
  std::uint32_t char_start = 0;  // first character of the match
  std::uint32_t char_end = 0;    // last character of the match (inclusive)
  std::vector<Rect> quads;       // [x0, y0, x1, y1], one per line piece
  std::string context_before;
  std::string context_match;
  std::string context_after;
};

}  // namespace vellum::pagetext
