// Pages in their displayed frame: turned by their rotation, moved by their visible box.
#include <gtest/gtest.h>

#include "layout_stages.hpp"
#include "vellum/images/png.hpp"

namespace vellum::convert {
namespace {

// A 600 x 800 page (unrotated user space) with one glyph, one stroke and a 2 x 1 picture.
PageLayout sample(float width, float height) {
  PageLayout layout;
  layout.width = width;
  layout.height = height;
  pagetext::LayoutGlyph glyph;
  glyph.ch = U'a';
  glyph.rect = {100, 710, 110, 700};  // left, top, right, bottom
  glyph.origin = {100, 702};
  glyph.font_size = 10;
  glyph.angle = 0;
  layout.glyphs.push_back(glyph);
  layout.rects.push_back({50, 400, 250, 400});  // a horizontal stroke
  pagetext::LayoutImage image;
  image.encoding = pagetext::LayoutImage::Encoding::Rgba;
  image.data = {255, 0, 0, 255, 0, 0, 255, 255};  // red, blue
  image.width_px = 2;
  image.height_px = 1;
  image.rect = {300, 500, 340, 480};
  layout.images.push_back(image);
  return layout;
}

TEST(Frame, QuarterTurnsMoveEverythingIntoTheDisplayedPage) {
  struct Case {
    int turns;
    float width, height;   // displayed size
    pagetext::Rect glyph;  // left, top, right, bottom
    std::array<float, 2> origin;
    float angle;
    pagetext::Rect stroke;
    pagetext::Rect picture;
    std::uint32_t pixel_width;
  };
  const Case cases[] = {
      {0, 600, 800, {100, 710, 110, 700}, {100, 702}, 0, {50, 400, 250, 400}, {300, 500, 340, 480}, 2},
      // A clockwise quarter turn: x' = y, y' = 600 - x.
      {1, 800, 600, {700, 500, 710, 490}, {702, 500}, 90, {400, 550, 400, 350}, {480, 300, 500, 260}, 1},
      {2, 600, 800, {490, 100, 500, 90}, {500, 98}, 180, {350, 400, 550, 400}, {260, 320, 300, 300}, 2},
      {3, 800, 600, {90, 110, 100, 100}, {98, 100}, 270, {400, 250, 400, 50}, {300, 340, 320, 300}, 1},
  };
  for (const auto& c : cases) {
    const bool sideways = c.turns % 2 == 1;
    const PageLayout layout = sample(sideways ? 800 : 600, sideways ? 600 : 800);
    const FramedPage page = frame_page(layout, PageFrame{c.turns, {0, 0, 600, 800}});
    EXPECT_FLOAT_EQ(page.width, c.width) << c.turns;
    EXPECT_FLOAT_EQ(page.height, c.height) << c.turns;
    EXPECT_EQ(page.glyphs.at(0).rect, c.glyph) << c.turns;
    EXPECT_EQ(page.glyphs[0].origin, c.origin) << c.turns;
    EXPECT_FLOAT_EQ(page.glyphs[0].angle, c.angle) << c.turns;
    EXPECT_EQ(page.rects.at(0), c.stroke) << c.turns;
    ASSERT_EQ(page.pictures.size(), 1u) << c.turns;
    EXPECT_EQ(page.pictures[0].rect, c.picture) << c.turns;
    EXPECT_TRUE(page.pictures[0].png);
    EXPECT_EQ(page.pictures[0].pixel_width, c.pixel_width) << c.turns;
    // The picture turns with the page: a quarter turn puts red above blue.
    auto pixels = images::decode_png(page.pictures[0].data);
    ASSERT_TRUE(pixels);
    const std::uint8_t first_red = pixels->samples[0];
    EXPECT_EQ(first_red, c.turns == 0 || c.turns == 1 ? 255 : 0) << c.turns;
  }
}

TEST(Frame, PagesOfSidewaysTextAreReadUpright) {
  struct Case {
    const char* what;
    int rotate;          // the page's /Rotate
    float angle;         // of its glyphs, in user space
    std::size_t turned;  // how many of its 30 glyphs
    int turns;           // of the reading frame
  };
  const Case cases[] = {
      {"upright text", 0, 0, 30, 0},
      {"text running up the page", 0, 270, 30, 1},
      {"text running down the page", 0, 90, 30, 3},
      {"text running up a page shown a quarter turned", 90, 180, 30, 2},
      {"text that /Rotate turns upright", 90, 270, 30, 1},
      {"upside-down text", 0, 180, 30, 2},
      {"four fifths of the text running up", 0, 270, 24, 1},
      {"less than that", 0, 270, 23, 0},
  };
  for (const Case& c : cases) {
    PageLayout layout = sample(600, 800);
    layout.frame = util::page_frame(c.rotate, {0, 0, 600, 800});
    const pagetext::LayoutGlyph glyph = layout.glyphs[0];
    layout.glyphs.clear();
    for (std::size_t i = 0; i < 30; ++i) {
      layout.glyphs.push_back(glyph);
      if (i < c.turned) layout.glyphs.back().angle = c.angle;
    }
    const PageFrame frame = reading_frame(layout);
    EXPECT_EQ(frame.quarter_turns, c.turns) << c.what;
    if (c.turned == 30) {
      EXPECT_FLOAT_EQ(frame_page(layout, frame).glyphs[0].angle, 0) << c.what;
    }
  }
  // Too little text to say.
  PageLayout few = sample(600, 800);
  few.glyphs[0].angle = 270;
  EXPECT_EQ(reading_frame(few).quarter_turns, 0);
}

TEST(Frame, LineEndHyphenMarksAreHyphens) {
  PageLayout layout = sample(600, 800);
  layout.glyphs[0].ch = 0x02;
  EXPECT_EQ(frame_page(layout, PageFrame{}).glyphs[0].ch, U'-');
}

TEST(Frame, TheVisibleBoxMovesTheOrigin) {
  const PageLayout layout = sample(200, 300);
  const FramedPage page = frame_page(layout, PageFrame{0, {50, 450, 250, 750}});
  EXPECT_FLOAT_EQ(page.width, 200);
  EXPECT_FLOAT_EQ(page.height, 300);
  EXPECT_EQ(page.glyphs[0].rect, (pagetext::Rect{50, 260, 60, 250}));
  EXPECT_EQ(page.glyphs[0].origin, (std::array<float, 2>{50, 252}));
}

TEST(Frame, JpegsPassThroughUprightAndBackgroundsUnderTextAreDropped) {
  PageLayout layout = sample(600, 800);
  layout.images[0].encoding = pagetext::LayoutImage::Encoding::Jpeg;
  layout.images[0].data = {0xFF, 0xD8, 1, 2};
  FramedPage page = frame_page(layout, PageFrame{});
  ASSERT_EQ(page.pictures.size(), 1u);
  EXPECT_FALSE(page.pictures[0].png);
  EXPECT_EQ(page.pictures[0].data, layout.images[0].data);
  // A stored JPEG that cannot be decoded cannot be turned: it is left out.
  EXPECT_TRUE(frame_page(layout, PageFrame{1, {}}).pictures.empty());

  PageLayout scan = sample(600, 800);
  scan.images[0].rect = {0, 800, 600, 0};
  scan.glyphs[0].rect = {100, 410, 110, 400};  // text in the middle of the page
  EXPECT_TRUE(frame_page(scan, PageFrame{}).pictures.empty());
  scan.glyphs[0].rect = {100, 790, 110, 780};  // only in the top margin: it may be a running header
  EXPECT_EQ(frame_page(scan, PageFrame{}).pictures.size(), 1u);
  scan.images[0].rect = {0, 800, 3, 0};  // narrower than 4 points
  EXPECT_TRUE(frame_page(scan, PageFrame{}).pictures.empty());
}

}  // namespace
}  // namespace vellum::convert
