// Redaction: the scan for what to redact, redacting a list of areas (and reading the written
// file back for text still under them), and one area of one page. The two edits are full
// rewrites; without a colour they paint white.

#include <algorithm>
#include <utility>

#include "table.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::commands {

namespace {

auto scan_for_redaction_cmd(const Invocation& in, services::ScanForRedactionRequest request) {
  const engine::PdfEngine& engine = *in.state().engine;
  return services::scan_for_redaction(engine, engine, request);
}

std::expected<services::RedactAreasResult, session::SessionError> redact_areas_cmd(
    session::SessionState& state, services::RedactAreasRequest request) {
  if (request.areas.empty()) return std::unexpected(session::SessionError::doc("nothing to redact"));
  if (auto count = services::check_redact_area_count(request.areas.size()); !count)
    return std::unexpected(std::move(count.error()));
  // The text of the pages as they are, for the check to hold the text outside the areas to.
  // When it cannot be read, the redaction says why (a page or handle that does not exist).
  auto before = services::read_pages_text(*state.engine, request.handle, request.areas);
  auto document =
      services::redact_areas(state, request.handle, request.areas, request.color.value_or(services::kWhiteFill));
  if (!document) return std::unexpected(std::move(document.error()));
  services::RedactAreasResult result;
  result.redacted = request.areas.size();
  // The check reads the file as written. The redaction is committed whatever it answers: a
  // check that cannot run proves nothing, so every area is reported as still readable and
  // every page it touched as changed outside them.
  auto check = before ? services::check_redaction(*state.engine, document->handle, request.areas, *before)
                      : std::expected<services::RedactionCheck, session::SessionError>(std::unexpected(before.error()));
  if (check) {
    result.still_readable = std::move(check->still_readable);
    result.changed_outside = std::move(check->changed_outside);
  } else {
    for (const services::RedactArea& area : request.areas) result.changed_outside.push_back(area.page_index);
    std::sort(result.changed_outside.begin(), result.changed_outside.end());
    result.changed_outside.erase(std::unique(result.changed_outside.begin(), result.changed_outside.end()),
                                 result.changed_outside.end());
    result.still_readable = std::move(request.areas);
  }
  result.document = std::move(*document);
  return result;
}

auto redact_page_cmd(session::SessionState& state, services::RedactPageRequest request) {
  return services::redact_page(state, request.handle, request.page_index, services::normalize_rect(request.rect),
                               request.color.value_or(services::kWhiteFill));
}

constexpr CommandEntry kRedactionCommands[] = {
    command<&scan_for_redaction_cmd>("scan_for_redaction_cmd", {"request"}),
    command<&redact_areas_cmd>("redact_areas_cmd", {"request"}),
    command<&redact_page_cmd>("redact_page_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> redaction_commands() { return kRedactionCommands; }

}  // namespace vellum::commands
