#pragma once
// Text selection under a dragged rectangle. read_json<TextSelectionQuadsRequest>;
// write_json<TextSelection> (select_text_cmd) and write_json<std::vector<Rect>> (the quads alone).

#include "vellum/records/codec.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vellum::records {

// Two corners of the dragged rectangle in PDF points, in either order on each axis.
struct TextSelectionQuadsRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

struct TextSelection {
  std::vector<Rect> quads;  // [left, bottom, right, top], one per line piece
  std::string text;
};

}  // namespace vellum::records
