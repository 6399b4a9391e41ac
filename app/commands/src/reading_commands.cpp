// Read mode: search, the outline, text selection and the form-field listing. Search,
// selection and the listing go to the engine without the document table, so a handle that is
// not open answers the engine's "unknown document handle" text; the outline reads the table.

#include <cstddef>
#include <cstdint>

#include "answers.hpp"
#include "table.hpp"
#include "vellum/records/search.hpp"
#include "vellum/records/selection.hpp"
#include "vellum/session/outline.hpp"
#include "vellum/session/selection.hpp"

namespace vellum::commands {

namespace {

using std::uint64_t;

// The page shows at most this many hits; reaching it means there may be more.
constexpr std::size_t kSearchHitLimit = 500;

const engine::PdfEngine& engine_of(const Invocation& in) { return *in.state().engine; }

Answer search_document_cmd(const Invocation& in) {
  return with_arguments<records::SearchRequest>(in, {"request"}, [&](const records::SearchRequest& request) {
    auto hits = engine_of(in).search_text(request.handle, request.query, request.match_case, request.whole_word,
                                          kSearchHitLimit);
    return answer_engine(std::move(hits), [](std::vector<engine::SearchHit> found) {
      records::SearchResult result;
      result.truncated = found.size() >= kSearchHitLimit;
      result.hits = replies_of(std::move(found), search_hit_reply);
      return result;
    });
  });
}

records::OutlineEntry outline_entry_reply(session::OutlineEntry entry) {
  return records::OutlineEntry{std::move(entry.title), entry.page_index, entry.depth, entry.has_children};
}

Answer document_outline_cmd(const Invocation& in) {
  return with_arguments<uint64_t>(in, {"handle"}, [&](uint64_t handle) {
    return answer_session(session::session_document_outline(in.state(), handle),
                          [](std::vector<session::OutlineEntry> entries) {
                            return replies_of(std::move(entries), outline_entry_reply);
                          });
  });
}

session::TextSelectionRequest selection_request(const records::TextSelectionQuadsRequest& request) {
  return {request.handle, request.page_index, request.x0, request.y0, request.x1, request.y1};
}

Answer select_text_cmd(const Invocation& in) {
  return with_arguments<records::TextSelectionQuadsRequest>(
      in, {"request"}, [&](const records::TextSelectionQuadsRequest& request) {
        return answer_session(session::session_select_text(engine_of(in), selection_request(request)),
                              text_selection_reply);
      });
}

// The same selection, answered as its quads alone.
Answer text_selection_quads_cmd(const Invocation& in) {
  return with_arguments<records::TextSelectionQuadsRequest>(
      in, {"request"}, [&](const records::TextSelectionQuadsRequest& request) {
        return answer_session(session::session_select_text(engine_of(in), selection_request(request)),
                              [](session::TextSelection selection) {
                                return std::vector<records::Rect>(selection.quads.begin(), selection.quads.end());
                              });
      });
}

Answer list_form_fields_cmd(const Invocation& in) {
  return with_arguments<uint64_t>(in, {"handle"}, [&](uint64_t handle) {
    return answer_engine(engine_of(in).list_form_fields(handle), [](std::vector<engine::FormFieldInfo> fields) {
      return replies_of(std::move(fields), form_field_reply);
    });
  });
}

constexpr CommandEntry kEntries[] = {
    {"search_document_cmd", Runs::Inline, &search_document_cmd},
    {"document_outline_cmd", Runs::Inline, &document_outline_cmd},
    {"select_text_cmd", Runs::Inline, &select_text_cmd},
    {"text_selection_quads_cmd", Runs::Inline, &text_selection_quads_cmd},
    {"list_form_fields_cmd", Runs::Inline, &list_form_fields_cmd},
};

}  // namespace

std::span<const CommandEntry> reading_commands() { return kEntries; }

}  // namespace vellum::commands
