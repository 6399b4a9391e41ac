/*
 * Stamps page numbers or a watermark on an open document, each call being one edit through
 * edit_document. Page numbering settles its list of pages inside the edit, from the model it is
 * about to change.
 */
#include "vellum/services/stamps.hpp"

#include "vellum/doc/page_tree.hpp"

namespace vellum::services {

std::expected<session::DocInfo, session::SessionError> number_pages(session::SessionState& state,
                                                                    session::Handle handle,
                                                                    const NumberPagesSettings& settings) {
  return session::edit_document(
      state, handle, [&](doc::DocModel& model) -> std::expected<std::size_t, session::SessionError> {
        std::vector<std::uint32_t> pages;
        // A list that is present but empty still counts as given and is passed on empty; only an
        // absent list means the whole document.
        if (settings.pages) {
          pages = *settings.pages;
        } else {
          auto count = doc::doc_page_count(model);
          if (!count) return std::unexpected(session::from_doc_error(count.error()));
          // Page indices start at 0, so a document of three pages gives 0, 1, 2.
          for (std::uint32_t i = 0; i < *count; ++i) pages.push_back(i);
        }
        auto stamped = stamps::stamp_page_numbers(model, pages, settings.label, settings.style);
        if (!stamped) return std::unexpected(session::lift_error(stamped.error()));
        return *stamped;
      });
}

std::expected<session::DocInfo, session::SessionError> apply_watermark(session::SessionState& state,
                                                                       session::Handle handle,
                                                                       const stamps::WatermarkSpec& spec) {
  return session::edit_document(state, handle,
                                [&](doc::DocModel& model) { return stamps::stamp_watermark(model, spec); });
}

}  // namespace vellum::services
