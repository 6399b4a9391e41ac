#pragma once
// Comparing two PDF files on disk (not necessarily open documents): by their text runs, page
// against page, and, when a width is given, by their pages rendered at it. Takes no session
// lock: the files are read directly and rendered as temporary engine documents, which are
// released before the answer, also when it fails.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vellum/compare/pixels.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/error.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::session {

struct CompareRequest {
  std::string path_a;  // the earlier version: what only it has is removed
  std::string path_b;
  std::optional<std::uint32_t> pixel_target_width;  // none: no page is rendered
};

// One piece of changed text and the box of its words, in points (narrowed to f32).
struct TextRectDto {
  std::string text;
  util::Rect rect;
};

struct TextChangeDto {
  std::vector<TextRectDto> removed;
  std::vector<TextRectDto> added;
};

struct TextPageChanges {
  std::uint32_t page_index = 0;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<TextChangeDto> changes;
};

struct ComparisonResult {
  std::uint32_t page_count_a = 0;
  std::uint32_t page_count_b = 0;
  std::vector<TextPageChanges> text_pages;
  std::vector<compare::PixelDiff> pixel_pages;
};

// Errors: Io (a file unreadable), Doc (a file that does not load, or the comparison's own
// error), Engine (a temporary document that cannot be opened).
std::expected<ComparisonResult, SessionError> session_compare_documents(const engine::PdfEngine& engine,
                                                                        const CompareRequest& request);

}  // namespace vellum::session
