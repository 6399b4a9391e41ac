#pragma once
// Comparing two PDF documents by their text runs, page against page, and, when a width is
// given, by their pages rendered at it. The first side is either a file on disk or an open
// document as it is now (its unsaved edits included; for a protected document its plain
// working copy, drawn through the engine document it is already open in); the second is a file
// on disk. A protected file is unlocked as opening a document unlocks it. Files are rendered as
// temporary engine documents, which are released before the answer, also when it fails. The
// open document's model is taken under the "docs" lock and read after it is let go.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vellum/compare/pixels.hpp"
#include "vellum/engine/engine.hpp"
#include "vellum/session/error.hpp"
#include "vellum/session/state.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::services {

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

// The files at path_a and path_b; password_b unlocks path_b when it is protected, and path_a
// opens only without a password (an empty user password). Errors: Io (a file unreadable),
// PasswordRequired (a protected file and no password for it), Doc (a refused password, a file
// that does not load, or the comparison's own error), Engine (a temporary document that cannot
// be opened).
std::expected<ComparisonResult, session::SessionError> compare_documents(
    const engine::PdfEngine& engine, const CompareRequest& request,
    const std::optional<std::string>& password_b = std::nullopt);

// The open document under handle, as it is now, in the place of path_a (which is not read)
// against the file at path_b. Errors: UnknownHandle, and those above.
std::expected<ComparisonResult, session::SessionError> compare_open_document(
    session::SessionState& state, session::Handle handle, const CompareRequest& request,
    const std::optional<std::string>& password_b = std::nullopt);

}  // namespace vellum::services
