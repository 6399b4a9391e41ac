// The find-and-redact step: the session's scan over the file in the engine, each quad of each
// match redacted for good as the session's redaction edits do, the file written whole and read
// back against the input: nothing kept when something can still be read under an area, a note
// of its own when something outside the areas changed, and one when the redaction took content
// beside them out whole.

#include <algorithm>
#include <limits>
#include <span>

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

// What went whole beside the areas: its kinds and its pages (one-based), each once, in order.
outcome::RemovedWhole removed_whole_outcome(std::span<const services::RemovedWhole> removed) {
  outcome::RemovedWhole whole;
  for (const services::RemovedWhole& entry : removed) {
    whole.kinds.push_back(entry.kind);
    whole.pages.push_back(entry.page_index + 1);
  }
  std::sort(whole.pages.begin(), whole.pages.end());
  whole.pages.erase(std::unique(whole.pages.begin(), whole.pages.end()), whole.pages.end());
  std::sort(whole.kinds.begin(), whole.kinds.end());
  whole.kinds.erase(std::unique(whole.kinds.begin(), whole.kinds.end()), whole.kinds.end());
  return whole;
}

// The scan over the input as it is, in an engine document the step keeps open for the check.
std::expected<services::RedactionScanResult, std::string> scan(const engine::PdfEngine& engine,
                                                               engine::DocumentHandle input, const RedactStep& step) {
  auto found = services::scan_for_redaction(engine, engine,
                                            {input, step.categories, step.terms, step.match_case, step.whole_word});
  if (!found) return std::unexpected(found.error().message());
  return std::move(*found);
}

// The written file read back against the input: check_redaction of the two.
std::expected<services::RedactionCheck, std::string> read_back(const engine::PdfEngine& engine,
                                                               engine::DocumentHandle input,
                                                               const session::Bytes& written,
                                                               std::span<const services::RedactArea> areas) {
  auto model = doc::doc_load(written);
  if (!model) return std::unexpected(unreadable(model.error().message()));
  auto handle = session::open_gated(engine, pdf::FileBytes::copy_of(written));
  if (!handle) return std::unexpected(unreadable(handle.error().message()));
  const engine::TemporaryDocument opened(engine, handle->handle);
  auto checked = services::check_redaction(engine, input, opened.handle(), *model, areas);
  if (!checked) return std::unexpected(checked.error().message());
  return std::move(*checked);
}

}  // namespace

StepRun run_redact(const StepContext& context, const RedactStep& step, session::Bytes bytes) {
  const engine::PdfEngine& engine = context.engine;
  auto handle = session::open_gated(engine, pdf::FileBytes::copy_of(bytes));
  if (!handle) return std::unexpected(unreadable(handle.error().message()));
  const engine::TemporaryDocument input(engine, handle->handle);
  auto found = scan(engine, input.handle(), step);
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
  std::vector<services::RemovedWhole> removed_whole;
  auto redacted = edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    // What the annotations over the areas lose of the text they hold, read off the input.
    auto words = services::annotation_words(engine, input.handle(), model, areas);
    if (!words) return std::unexpected(words.error().message());
    auto done = services::redact_model_areas(model, areas, fill, *words);
    if (!done) return std::unexpected(done.error().message());
    removed_whole = std::move(done->removed_whole);
    return redacted_outcome(found->candidates);
  });
  if (!redacted) return redacted;

  session::Bytes& written = std::get<session::Bytes>(redacted->output);
  auto checked = read_back(engine, input.handle(), written, areas);
  if (!checked) return std::unexpected(checked.error());
  const std::vector<services::RedactArea>& readable = checked->still_readable;
  if (!readable.empty()) {
    std::string pages;
    std::optional<std::uint32_t> last;
    for (const services::RedactArea& area : readable) {
      if (last == area.page_index) continue;
      if (last) pages += ", ";
      pages += util::format_uint(area.page_index + 1);
      last = area.page_index;
    }
    return std::unexpected(util::format_uint(readable.size()) + " of " + util::format_uint(areas.size()) +
                           " matches could still be read after redacting (page " + pages +
                           "), so nothing was written for this file; open it and redact by hand");
  }
  for (StepOutcome& note : redacted->notes) result.notes.push_back(std::move(note));
  if (!checked->changed_outside.empty()) {
    outcome::ChangedOutside changed;
    for (std::uint32_t page : checked->changed_outside) changed.pages.push_back(page + 1);
    result.notes.push_back(std::move(changed));
  }
  if (!removed_whole.empty()) result.notes.push_back(removed_whole_outcome(removed_whole));
  result.output = std::move(written);
  return result;
}

}  // namespace vellum::flows::flow_steps
