// Pages in their displayed frame. The engine reports everything in unrotated user space, while
// the analysis reads a page as the user sees it: turned by /Rotate and cut to its visible box.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "layout_stages.hpp"
#include "vellum/convert/raster.hpp"
#include "vellum/images/jpeg.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::convert {

namespace {

// The page's frame (the one conversion between user space and the page as shown), in the
// analysis's own box order.
struct Frame {
  util::PageFrame page;

  int turns() const { return page.rotation / 90; }
  std::array<float, 2> map(float x, float y) const {
    const util::Point shown = page.to_displayed({x, y});
    return {shown.x, shown.y};
  }
  // A box given as left, top, right, bottom (or any two corners): its mapped corners' bounds in
  // the same order.
  pagetext::Rect map_box(const pagetext::Rect& r) const {
    const util::Rect shown = page.displayed_rect({r[0], r[1], r[2], r[3]});
    return {shown.x0, shown.y1, shown.x1, shown.y0};
  }
};

Frame frame_of(const PageLayout& layout, const PageFrame& given) {
  const int turns = ((given.quarter_turns % 4) + 4) % 4;
  const auto& box = given.box;
  if (box[2] - box[0] > 0 && box[3] - box[1] > 0)
    return Frame{util::page_frame(turns * 90, util::Rect::from_array(box))};
  // Without a box the displayed size is the whole page from the origin.
  const bool sideways = turns % 2 == 1;
  return Frame{util::PageFrame{
      turns * 90, {0, 0, sideways ? layout.height : layout.width, sideways ? layout.width : layout.height}}};
}

// RGBA pixels turned clockwise by quarter turns.
std::vector<std::uint8_t> turn_pixels(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                                      int turns, std::uint32_t& out_width, std::uint32_t& out_height) {
  const bool sideways = turns % 2 == 1;
  out_width = sideways ? height : width;
  out_height = sideways ? width : height;
  std::vector<std::uint8_t> out(rgba.size());
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t nx = x, ny = y;
      switch (turns) {
        case 1:
          nx = height - 1 - y;
          ny = x;
          break;
        case 2:
          nx = width - 1 - x;
          ny = height - 1 - y;
          break;
        case 3:
          nx = y;
          ny = width - 1 - x;
          break;
        default: break;
      }
      std::memcpy(&out[(static_cast<std::size_t>(ny) * out_width + nx) * 4],
                  &rgba[(static_cast<std::size_t>(y) * width + x) * 4], 4);
    }
  }
  return out;
}

std::vector<std::uint8_t> as_rgba(const images::Pixels& pixels) {
  const std::size_t count = static_cast<std::size_t>(pixels.width) * pixels.height;
  std::vector<std::uint8_t> out(count * 4);
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t c = 0; c < 3; ++c)
      out[p * 4 + c] = pixels.samples[p * pixels.channels + (pixels.channels == 1 ? 0 : c)];
    out[p * 4 + 3] = 255;
  }
  return out;
}

// True when a glyph of ordinary body text lies well inside the page's middle: its line can be
// neither a running header nor a footer, so the page keeps a line and the block stage drops a
// picture that covers the page as its background.
bool keeps_a_line(const FramedPage& page) {
  const float h = page.height;
  return std::any_of(page.glyphs.begin(), page.glyphs.end(), [&](const pagetext::LayoutGlyph& glyph) {
    if (!is_text_glyph(glyph)) return false;
    const float top = h - std::max(glyph.rect[1], glyph.rect[3]);
    const float bottom = h - std::min(glyph.rect[1], glyph.rect[3]);
    return top > 0.25f * h && bottom < 0.75f * h && bottom - top < 0.1f * h;
  });
}

std::optional<FramedPicture> framed_picture(const pagetext::LayoutImage& image, const Frame& frame) {
  FramedPicture picture;
  picture.rect = frame.map_box(image.rect);
  picture.pixel_width = image.width_px;
  picture.pixel_height = image.height_px;
  if (image.encoding == pagetext::LayoutImage::Encoding::Jpeg && frame.turns() == 0) {
    picture.png = false;
    picture.data = image.data;
    return picture;
  }
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = image.width_px, height = image.height_px;
  if (image.encoding == pagetext::LayoutImage::Encoding::Jpeg) {
    auto decoded = images::decode_jpeg(image.data);
    if (!decoded) return std::nullopt;
    width = decoded->width;
    height = decoded->height;
    rgba = as_rgba(*decoded);
  } else {
    if (static_cast<std::uint64_t>(width) * height * 4 != image.data.size()) return std::nullopt;
    rgba = image.data;
  }
  if (frame.turns() != 0) rgba = turn_pixels(rgba, width, height, frame.turns(), width, height);
  auto png = encode_rgba_png(rgba, width, height, false, 0);
  if (!png) return std::nullopt;
  picture.png = true;
  picture.data = std::move(*png);
  picture.pixel_width = width;
  picture.pixel_height = height;
  return picture;
}

}  // namespace

PageFrame page_frame_of(const PageLayout& layout) {
  return PageFrame{layout.frame.rotation / 90, layout.frame.box.to_array()};
}

PageFrame reading_frame(const PageLayout& layout) {
  PageFrame frame = page_frame_of(layout);
  std::size_t text = 0, up = 0, down = 0, upside_down = 0;
  for (const auto& glyph : layout.glyphs) {
    if (glyph.generated || is_space(glyph.ch) || glyph.ch < 0x20) continue;
    ++text;
    float shown = std::fmod(glyph.angle + 90.0f * static_cast<float>(frame.quarter_turns), 360.0f);
    if (shown < 0) shown += 360.0f;
    if (std::fabs(shown - 90.0f) <= 5.0f) ++down;
    if (std::fabs(shown - 270.0f) <= 5.0f) ++up;
    if (std::fabs(shown - 180.0f) <= 5.0f) ++upside_down;
  }
  if (text < kTurnedTextGlyphs) return frame;
  if (up * 5 >= text * 4) frame.quarter_turns = (frame.quarter_turns + 1) % 4;
  if (down * 5 >= text * 4) frame.quarter_turns = (frame.quarter_turns + 3) % 4;
  if (upside_down * 5 >= text * 4) frame.quarter_turns = (frame.quarter_turns + 2) % 4;
  return frame;
}

FramedPage frame_page(const PageLayout& layout, const PageFrame& given) {
  const Frame frame = frame_of(layout, given);
  FramedPage page;
  page.width = frame.page.width();
  page.height = frame.page.height();
  page.fonts = layout.fonts;
  page.glyphs.reserve(layout.glyphs.size());
  for (pagetext::LayoutGlyph glyph : layout.glyphs) {
    // Pdfium answers a hyphen it found at a line's end as U+0002, which the line building would
    // take for a gap; on the page it is a hyphen (and paragraph assembly joins the word).
    if (glyph.ch == 0x02) glyph.ch = U'-';
    glyph.rect = frame.map_box(glyph.rect);
    glyph.origin = frame.map(glyph.origin[0], glyph.origin[1]);
    glyph.angle = std::fmod(glyph.angle + 90.0f * static_cast<float>(frame.turns()), 360.0f);
    page.glyphs.push_back(glyph);
  }
  page.rects.reserve(layout.rects.size());
  for (const auto& rect : layout.rects) page.rects.push_back(frame.map_box(rect));

  const bool background_dropped = keeps_a_line(page);
  for (const auto& image : layout.images) {
    const pagetext::Rect rect = frame.map_box(image.rect);
    const float w = std::fabs(rect[2] - rect[0]), h = std::fabs(rect[1] - rect[3]);
    if (h < 4 || w < 4) continue;
    if (background_dropped && std::fabs(w * h) >= 0.85f * page.width * page.height) continue;
    if (auto picture = framed_picture(image, frame)) page.pictures.push_back(std::move(*picture));
  }
  return page;
}

}  // namespace vellum::convert
