#pragma once
// Corpus pages made to show turned and cut, for the stamps' tests against poppler.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vellum/doc/page_tree.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::stamps::turned {

// The page's displayed size in points: its visible box, turned.
struct ShownSize {
  double width = 0;
  double height = 0;
};

// Turns the page to the rotation (its own /Rotate) and cuts it to a CropBox inset from its
// MediaBox by a different amount on each side (left 25, bottom 15, right 35, top 10 points), so
// neither the origin nor a MediaBox corner is a corner the user sees.
inline ShownSize turn_and_crop(doc::DocModel& model, std::uint32_t page, int rotation) {
  const auto current = doc::page_rotation(model, page);
  const auto media = doc::doc_page_media_box(model, page);
  EXPECT_TRUE(current && media);
  const util::Rect box = media->normalised();
  EXPECT_TRUE(doc::doc_rotate_page(model, page, rotation - static_cast<int>(*current)));
  const util::Rect crop{box.x0 + 25, box.y0 + 15, box.x1 - 35, box.y1 - 10};
  EXPECT_TRUE(doc::doc_set_crop_box(model, page, crop));
  const bool sideways = rotation % 180 != 0;
  return {sideways ? crop.height() : crop.width(), sideways ? crop.width() : crop.height()};
}

// The words of pdftotext -cropbox -bbox on the page (one-based) with exactly this text. Poppler
// gives their boxes on the page as shown: turned with it, y down from the top of the visible box.
inline std::vector<testsupport::BboxWord> shown_words(const std::filesystem::path& file, int page,
                                                      const std::string& text) {
  std::vector<testsupport::BboxWord> found;
  for (testsupport::BboxWord& word : testsupport::pdftotext_words(file, page))
    if (word.text == text) found.push_back(std::move(word));
  return found;
}

}  // namespace vellum::stamps::turned
