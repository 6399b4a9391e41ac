#pragma once
// Text selection by a dragged rectangle: the characters from the one nearest the rectangle's
// top-left corner to the one nearest its bottom-right corner (top left and bottom right as the
// page is shown, turned by its rotation), in page order, with the line rectangles that cover
// them (one per line as the text runs, pagetext::reading_rotation). Goes through the engine alone: no session lock, no
// document table (an unknown handle is the engine's error).

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/session/error.hpp"

namespace vellum::services {

// Two corners of the dragged rectangle in the page's user space (PDF points), in any order on
// either axis.
struct TextSelectionRequest {
  std::uint64_t handle = 0;
  std::uint32_t page_index = 0;
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
};

struct TextSelection {
  std::vector<std::array<float, 4>> quads;  // [left, bottom, right, top], one per line piece
  std::string text;                         // UTF-8, as pagetext::reader_text gives it

  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// A corner farther than this from its character's box selects nothing.
inline constexpr float kSelectionTolerance = 20.0f;

// Empty quads and text when the page has no characters or a corner lies too far from the
// character nearest to it. Errors: Engine with the engine's text (unknown handle, page out of
// range, page text not loadable).
std::expected<TextSelection, session::SessionError> select_text(const engine::TextEngine& engine,
                                                                const TextSelectionRequest& request);

}  // namespace vellum::services
