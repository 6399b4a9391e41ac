#include "vellum/services/stamps.hpp"

#include "vellum/doc/page_tree.hpp"

namespace vellum::session {

std::expected<DocInfo, SessionError> session_number_pages(SessionState& state, Handle handle,
                                                          const NumberPagesSettings& settings) {
  return edit_document(state, handle, [&](doc::DocModel& model) -> std::expected<std::size_t, SessionError> {
    std::vector<std::uint32_t> pages;
    if (settings.pages) {
      pages = *settings.pages;
    } else {
      auto count = doc::doc_page_count(model);
      if (!count) return std::unexpected(from_doc_error(count.error()));
      for (std::uint32_t i = 0; i < *count; ++i) pages.push_back(i);
    }
    auto stamped = numbering::stamp_page_numbers(model, pages, settings.label, settings.style);
    if (!stamped) return std::unexpected(lift_error(stamped.error()));
    return *stamped;
  });
}

std::expected<DocInfo, SessionError> session_apply_watermark(SessionState& state, Handle handle,
                                                             const numbering::WatermarkSpec& spec) {
  return edit_document(state, handle, [&](doc::DocModel& model) { return numbering::stamp_watermark(model, spec); });
}

}  // namespace vellum::session
