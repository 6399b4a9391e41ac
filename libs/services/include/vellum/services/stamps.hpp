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

template <>
struct vellum::session::LowerErrorKind<vellum::stamps::StampError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};
template <>
struct vellum::session::LowerErrorKind<vellum::stamps::WatermarkError> {
  static constexpr session::SessionError::Kind value = session::SessionError::Kind::Doc;
};

namespace vellum::services {

struct NumberPagesSettings {
  stamps::PageNumberLabel label;
  stamps::StampStyle style;
  std::optional<std::vector<std::uint32_t>> pages;  // absent: every page, in page order
};

// Errors: those of edit_document; the stamp's (Doc with its text).
std::expected<session::DocInfo, session::SessionError> number_pages(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    const NumberPagesSettings& settings);
// Errors: those of edit_document; the watermark's (Doc with its text).
std::expected<session::DocInfo, session::SessionError> apply_watermark(session::SessionState& state,
                                                                       session::Handle handle,
                                                                       const stamps::WatermarkSpec& spec);

}  // namespace vellum::services
