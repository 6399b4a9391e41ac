#pragma once
// Page numbers and watermarks on an open document: each one edit_document of the numbering
// layer's operation, saved incrementally with the ModDate stamped, one undo step.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "vellum/numbering/page_numbers.hpp"
#include "vellum/numbering/watermark.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::session {

template <>
struct LowerErrorKind<numbering::StampError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};
template <>
struct LowerErrorKind<numbering::WatermarkError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

struct NumberPagesSettings {
  numbering::PageNumberLabel label;
  numbering::StampStyle style;
  std::optional<std::vector<std::uint32_t>> pages;  // absent: every page, in page order
};

// Errors: those of edit_document; the stamp's (Doc with its text).
std::expected<DocInfo, SessionError> session_number_pages(SessionState& state, Handle handle,
                                                          const NumberPagesSettings& settings);
// Errors: those of edit_document; the watermark's (Doc with its text).
std::expected<DocInfo, SessionError> session_apply_watermark(SessionState& state, Handle handle,
                                                             const numbering::WatermarkSpec& spec);

}  // namespace vellum::session
