// Read mode: search, the outline, text selection and the form-field listing. Search,
// selection and the listing go to the engine first, so a handle that is not open answers the
// engine's "unknown document handle" text; the outline reads the table.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "table.hpp"
#include "vellum/pagetext/text.hpp"
#include "vellum/records/search.hpp"
#include "vellum/services/forms.hpp"
#include "vellum/services/outline.hpp"
#include "vellum/services/selection.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::commands {

namespace {

using std::uint64_t;

// The page shows at most this many hits; reaching it means there may be more.
constexpr std::size_t kSearchHitLimit = 500;

std::expected<records::SearchResult, records::CommandError> search_document_cmd(const Invocation& in,
                                                                                records::SearchRequest request) {
  // Checked before any page is read: every page's text is compared with the whole query.
  if (const std::size_t chars = util::count_code_points(request.query); chars > pagetext::kMaxSearchQueryChars)
    return std::unexpected(records::CommandError::doc("a search may be at most " +
                                                      util::format_uint(pagetext::kMaxSearchQueryChars) +
                                                      " characters long; this one has " + util::format_uint(chars)));
  auto hits =
      in.engine().search_text(request.handle, request.query, request.match_case, request.whole_word, kSearchHitLimit);
  if (!hits) return std::unexpected(command_error_from_engine_error(hits.error()));
  const bool truncated = hits->size() >= kSearchHitLimit;
  return records::SearchResult{std::move(*hits), truncated};
}

auto select_text_cmd(const Invocation& in, services::TextSelectionRequest request) {
  return services::select_text(in.engine(), request);
}

// The same selection, answered as its quads alone.
auto text_selection_quads_cmd(const Invocation& in, services::TextSelectionRequest request) {
  return transformed(services::select_text(in.engine(), request),
                     [](services::TextSelection selection) { return std::move(selection.quads); });
}

auto list_form_fields_cmd(const Invocation& in, uint64_t handle) {
  return services::list_form_fields(in.state(), handle);
}

constexpr CommandEntry kReadingCommands[] = {
    command<&search_document_cmd>("search_document_cmd", {"request"}),
    command<&services::document_outline>("document_outline_cmd", {"handle"}),
    command<&select_text_cmd>("select_text_cmd", {"request"}),
    command<&text_selection_quads_cmd>("text_selection_quads_cmd", {"request"}),
    command<&list_form_fields_cmd>("list_form_fields_cmd", {"handle"}),
};

}  // namespace

std::span<const CommandEntry> reading_commands() { return kReadingCommands; }

}  // namespace vellum::commands
