#include "vellum/services/selection.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "vellum/pagetext/text.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::services {

namespace {

// A NaN coordinate takes the other corner's value.
float lower(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }
float upper(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }

const engine::CharBox* first_box_of(std::span<const engine::CharBox> boxes, std::uint32_t index) {
  auto found =
      std::find_if(boxes.begin(), boxes.end(), [index](const engine::CharBox& box) { return box.char_index == index; });
  return found == boxes.end() ? nullptr : &*found;
}

// The box is left, top, right, bottom.
bool within_reach(const engine::CharBox& box, float x, float y) {
  const auto& r = box.rect;
  return r[0] - kSelectionTolerance <= x && x <= r[2] + kSelectionTolerance && r[3] - kSelectionTolerance <= y &&
         y <= r[1] + kSelectionTolerance;
}

}  // namespace

std::expected<TextSelection, session::SessionError> select_text(const engine::TextEngine& engine,
                                                                const TextSelectionRequest& request) {
  auto boxes = engine.char_boxes(request.handle, request.page_index);
  if (!boxes) return std::unexpected(session::from_engine_error(boxes.error()));
  auto frame = engine.page_frame(request.handle, request.page_index);
  if (!frame) return std::unexpected(session::from_engine_error(frame.error()));

  // The corners are where the user dragged on the page as shown: the selection runs from the
  // top left of that rectangle as the user sees it to its bottom right, which is the order in
  // which the engine puts a page's lines (top to bottom as shown).
  const util::Point a = frame->to_displayed({request.x0, request.y0});
  const util::Point b = frame->to_displayed({request.x1, request.y1});
  const util::Point from = frame->to_user({lower(a.x, b.x), upper(a.y, b.y)});
  const util::Point to = frame->to_user({upper(a.x, b.x), lower(a.y, b.y)});

  const auto start = pagetext::nearest_char(*boxes, from.x, from.y);
  const auto end = pagetext::nearest_char(*boxes, to.x, to.y);
  if (!start || !end) return TextSelection{};
  const engine::CharBox* start_box = first_box_of(*boxes, *start);
  const engine::CharBox* end_box = first_box_of(*boxes, *end);
  if (start_box == nullptr || end_box == nullptr || !within_reach(*start_box, from.x, from.y) ||
      !within_reach(*end_box, to.x, to.y)) {
    return TextSelection{};
  }

  // One quad per line as the text runs, also where the page turns its text sideways.
  const util::PageFrame reading{pagetext::reading_rotation(*boxes, frame->rotation), frame->box};
  TextSelection selection;
  for (const auto& quad : pagetext::char_range_quads(*boxes, *start, *end, reading)) selection.quads.push_back(quad);

  auto chars = engine.page_chars(request.handle, request.page_index);
  if (!chars) return std::unexpected(session::from_engine_error(chars.error()));
  const std::uint32_t first = std::min(*start, *end);
  const std::uint32_t last = std::max(*start, *end);
  if (last < chars->size()) {
    selection.text = pagetext::reader_text(std::span<const char32_t>(*chars).subspan(first, last - first + 1));
  }
  return selection;
}

}  // namespace vellum::services
