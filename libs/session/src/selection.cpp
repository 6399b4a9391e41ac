/*
 * Turns a drag between two points into the text it selects and the quads that cover it. The
 * corners are sorted first, so the range runs from the character nearest the top left to the one
 * nearest the bottom right, whichever way the drag went. If either corner is too far from its
 * character, the result is an empty selection, not an error.
 */
#include "vellum/session/selection.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "vellum/pagetext/text.hpp"

namespace vellum::session {

namespace {

// A NaN coordinate takes the other corner's value.
float lower(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }
float upper(float a, float b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }

// A character may have several boxes; the first counts. Null when none carries the index.
const engine::CharBox* first_box_of(std::span<const engine::CharBox> boxes, std::uint32_t index) {
  auto found = std::find_if(boxes.begin(), boxes.end(),
                            [index](const engine::CharBox& box) { return box.char_index == index; });
  return found == boxes.end() ? nullptr : &*found;
}

// The box is left, top, right, bottom.
bool within_reach(const engine::CharBox& box, float x, float y) {
  // The y axis points up, so r[3] is the lower bound and r[1] the upper one.
  const auto& r = box.rect;
  return r[0] - kSelectionTolerance <= x && x <= r[2] + kSelectionTolerance && r[3] - kSelectionTolerance <= y &&
         y <= r[1] + kSelectionTolerance;
}

}  // namespace

std::expected<TextSelection, SessionError> session_select_text(const engine::TextEngine& engine,
                                                               const TextSelectionRequest& request) {
  auto boxes = engine.char_boxes(request.handle, request.page_index);
  if (!boxes) return std::unexpected(from_engine_error(boxes.error()));

  const float left = lower(request.x0, request.x1);
  const float right = upper(request.x0, request.x1);
  const float bottom = lower(request.y0, request.y1);
  const float top = upper(request.y0, request.y1);

  const auto start = pagetext::nearest_char(*boxes, left, top);
  const auto end = pagetext::nearest_char(*boxes, right, bottom);
  if (!start || !end) return TextSelection{};
  const engine::CharBox* start_box = first_box_of(*boxes, *start);
  const engine::CharBox* end_box = first_box_of(*boxes, *end);
  if (start_box == nullptr || end_box == nullptr || !within_reach(*start_box, left, top) ||
      !within_reach(*end_box, right, bottom)) {
    return TextSelection{};
  }

  TextSelection selection;
  for (const auto& quad : pagetext::char_range_quads(*boxes, *start, *end)) selection.quads.push_back(quad);

  auto chars = engine.page_chars(request.handle, request.page_index);
  if (!chars) return std::unexpected(from_engine_error(chars.error()));
  // Character order need not follow position on the page, so start may exceed end: 12 and 7 give
  // first 7, last 12 and a span of 6 characters.
  const std::uint32_t first = std::min(*start, *end);
  const std::uint32_t last = std::max(*start, *end);
  // When the boxes name an index past the characters, the quads are still returned, with empty
  // text.
  if (last < chars->size()) {
    selection.text = pagetext::reader_text(std::span<const char32_t>(*chars).subspan(first, last - first + 1));
  }
  return selection;
}

}  // namespace vellum::session
