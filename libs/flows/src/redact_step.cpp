// The find-and-redact step: the session's scan over the file in the engine, each quad of each
// match redacted for good as the session's redaction edits do, the file written whole and read
// back, and nothing kept when a character can still be read under an area.

#include <algorithm>
#include <limits>

#include "step_support.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/session/page_gate.hpp"
#include "vellum/redact/page.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/sizes.hpp"

namespace vellum::flows::flow_steps {

namespace {

std::vector<services::RedactArea> candidate_areas(std::span<const services::RedactionCandidate> candidates) {
  std::vector<services::RedactArea> areas;
  for (const services::RedactionCandidate& candidate : candidates)
    for (const util::Rect& quad : candidate.quads) areas.push_back({candidate.page_index, quad});
  return areas;
}

using util::count32;

outcome::Redacted redacted_outcome(std::span<const services::RedactionCandidate> candidates) {
  outcome::Redacted redacted;
  redacted.total = count32(candidates.size());
  for (const services::RedactionCandidate& candidate : candidates) {
    auto entry = std::find_if(redacted.by_category.begin(), redacted.by_category.end(),
                              [&](const CategoryCount& c) { return c.category == candidate.category; });
    if (entry == redacted.by_category.end()) {
      redacted.by_category.push_back({candidate.category, 1});
    } else {
      ++entry->count;
    }
    redacted.pages.push_back(candidate.page_index + 1);
  }
  std::sort(redacted.pages.begin(), redacted.pages.end());
  redacted.pages.erase(std::unique(redacted.pages.begin(), redacted.pages.end()), redacted.pages.end());
  return redacted;
}

std::expected<services::RedactionScanResult, std::string> scan(const engine::PdfEngine& engine,
                                                               const session::Bytes& bytes, const RedactStep& step) {
  auto handle = session::open_gated(engine, pdf::FileBytes::copy_of(bytes));
  if (!handle) return std::unexpected(unreadable(handle.error().message()));
  const engine::TemporaryDocument opened(engine, handle->handle);
  auto found = services::scan_for_redaction(
      engine, engine, {opened.handle(), step.categories, step.terms, step.match_case, step.whole_word});
  if (!found) return std::unexpected(found.error().message());
  return std::move(*found);
}

std::expected<std::vector<services::RedactArea>, std::string> still_readable(
    const engine::PdfEngine& engine, const session::Bytes& bytes, std::span<const services::RedactArea> areas) {
  auto handle = session::open_gated(engine, pdf::FileBytes::copy_of(bytes));
  if (!handle) return std::unexpected(unreadable(handle.error().message()));
  const engine::TemporaryDocument opened(engine, handle->handle);
  auto readable = services::find_still_readable_areas(engine, opened.handle(), areas);
  if (!readable) return std::unexpected(readable.error().message());
  return std::move(*readable);
}

}  // namespace

StepRun run_redact(const StepContext& context, const RedactStep& step, session::Bytes bytes) {
  const engine::PdfEngine& engine = context.engine;
  auto found = scan(engine, bytes, step);
  if (!found) return std::unexpected(found.error());
  if (found->truncated)
    return std::unexpected("more than " + util::format_uint(found->candidates.size()) +
                           " matches — too many to remove unreviewed; open this file and use Find & redact");
  StepResult result;
  if (found->candidates.empty()) result.notes.push_back(outcome::NothingToRedact{});
  if (!found->pages_without_text.empty()) {
    outcome::PagesWithoutText without;
    for (std::uint32_t page : found->pages_without_text) without.pages.push_back(page + 1);
    result.notes.push_back(std::move(without));
  }
  if (found->candidates.empty()) {
    result.output = std::move(bytes);
    return result;
  }

  const std::vector<services::RedactArea> areas = candidate_areas(found->candidates);
  const services::Fill fill = step.fill == RedactFill::Black ? services::Fill{0, 0, 0} : services::kWhiteFill;
  auto redacted = edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    if (auto done = redact::redact_areas(model, services::page_areas(areas), fill); !done)
      return std::unexpected(done.error().message());
    return redacted_outcome(found->candidates);
  });
  if (!redacted) return redacted;

  session::Bytes& written = std::get<session::Bytes>(redacted->output);
  auto readable = still_readable(engine, written, areas);
  if (!readable) return std::unexpected(readable.error());
  if (!readable->empty()) {
    std::string pages;
    std::optional<std::uint32_t> last;
    for (const services::RedactArea& area : *readable) {
      if (last == area.page_index) continue;
      if (last) pages += ", ";
      pages += util::format_uint(area.page_index + 1);
      last = area.page_index;
    }
    return std::unexpected(util::format_uint(readable->size()) + " of " + util::format_uint(areas.size()) +
                           " matches could still be read after redacting (page " + pages +
                           "), so nothing was written for this file; open it and redact by hand");
  }
  for (StepOutcome& note : redacted->notes) result.notes.push_back(std::move(note));
  result.output = std::move(written);
  return result;
}

}  // namespace vellum::flows::flow_steps
