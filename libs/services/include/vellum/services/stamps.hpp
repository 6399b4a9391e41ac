#pragma once
// Page numbers and watermarks on an open document: each one edit_document of the stamps
// library's operation, saved incrementally with the ModDate stamped, one undo step.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "vellum/stamps/page_numbers.hpp"
#include "vellum/stamps/watermark.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::session {

template <>
struct LowerErrorKind<stamps::StampError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};
template <>
struct LowerErrorKind<stamps::WatermarkError> {
  static constexpr SessionError::Kind value = SessionError::Kind::Doc;
};

struct NumberPagesSettings {
  stamps::PageNumberLabel label;
  stamps::StampStyle style;
  std::optional<std::vector<std::uint32_t>> pages;  // absent: every page, in page order
};

// Errors: those of edit_document; the stamp's (Doc with its text).
std::expected<DocInfo, SessionError> session_number_pages(SessionState& state, Handle handle,
                                                          const NumberPagesSettings& settings);
// Errors: those of edit_document; the watermark's (Doc with its text).
std::expected<DocInfo, SessionError> session_apply_watermark(SessionState& state, Handle handle,
                                                             const stamps::WatermarkSpec& spec);

}  // namespace vellum::session
