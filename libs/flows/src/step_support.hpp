#pragma once
// What the flow steps share: the failure text of bytes that do not load, the edit sequence of
// the steps that change the document model, and the steps run inside run_flow_step itself.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "vellum/doc/model.hpp"
#include "vellum/flows/steps.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/util/dates.hpp"

namespace vellum::session::flow_steps {

// "this file could not be read as a PDF (<the lower layer's text>)"
std::string unreadable(std::string_view lower_text);

// Loads the bytes, applies change (model -> expected<StepOutcome, std::string>), stamps
// /ModDate and writes the whole document anew.
template <typename Change>
StepRun edit_pdf(const Bytes& bytes, Change&& change) {
  auto model = doc::doc_load(bytes);
  if (!model) return std::unexpected(unreadable(model.error().message()));
  auto outcome = change(*model);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  metadata::doc_stamp_mod_date(*model, static_cast<std::int64_t>(util::unix_now()));
  auto saved = doc::doc_save_full(*model);
  if (!saved) return std::unexpected(saved.error().message());
  return step_result_with_note(std::move(*saved), std::move(*outcome));
}

StepRun run_compress_step(const engine::PdfEngine& engine, Bytes bytes, CompressPreset level);
// Annotations and form fields drawn into the page content, as the step's flags choose.
StepRun run_flatten_step(Bytes bytes, const FlattenStep& step);
// The markup annotations and the markup layers taken off every page.
StepRun run_remove_markup_step(Bytes bytes);
// Every match of the step's search redacted for good, or nothing written when one can still be
// read; without a match the bytes pass unchanged.
StepRun run_redact_step(const engine::PdfEngine& engine, Bytes bytes, const RedactStep& step);

}  // namespace vellum::session::flow_steps
