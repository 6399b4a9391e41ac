// Redaction: the scan for what to redact, redacting a list of areas and one area of one page,
// each read back against the document as it was (what can still be read under the areas, and
// the pages on which something outside them changed). The two edits are full rewrites; without
// a colour they paint white.

#include <span>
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
  return services::redact_and_check(state, request.handle, request.areas, request.color.value_or(services::kWhiteFill));
}

std::expected<services::RedactPageResult, session::SessionError> redact_page_cmd(session::SessionState& state,
                                                                                 services::RedactPageRequest request) {
  const services::RedactArea area{request.page_index, request.rect};
  auto done = services::redact_and_check(state, request.handle, std::span<const services::RedactArea>(&area, 1),
                                         request.color.value_or(services::kWhiteFill));
  if (!done) return std::unexpected(std::move(done.error()));
  return services::RedactPageResult{std::move(done->document), std::move(done->still_readable),
                                    std::move(done->changed_outside)};
}

constexpr CommandEntry kRedactionCommands[] = {
    command<&scan_for_redaction_cmd>("scan_for_redaction_cmd", {"request"}),
    command<&redact_areas_cmd>("redact_areas_cmd", {"request"}),
    command<&redact_page_cmd>("redact_page_cmd", {"request"}),
};

}  // namespace

std::span<const CommandEntry> redaction_commands() { return kRedactionCommands; }

}  // namespace vellum::commands
