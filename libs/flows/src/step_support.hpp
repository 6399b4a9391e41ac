#pragma once
// What the flow steps share: the failure text of bytes that do not load, the edit sequence of
// the steps that change the document model, and each kind's run.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "vellum/doc/model.hpp"
#include "vellum/flows/steps.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/util/dates.hpp"

namespace vellum::flows::flow_steps {

// "this file could not be read as a PDF (<the lower layer's text>)"
std::string unreadable(std::string_view lower_text);

// Loads the bytes, applies change (model -> expected<StepOutcome, std::string>), stamps
// /ModDate and writes the whole document anew.
template <typename Change>
StepRun edit_pdf(const session::Bytes& bytes, Change&& change) {
  auto model = doc::doc_load(bytes);
  if (!model) return std::unexpected(unreadable(model.error().message()));
  auto outcome = change(*model);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  metadata::doc_stamp_mod_date(*model, static_cast<std::int64_t>(util::unix_now()));
  auto saved = doc::doc_save_full(*model);
  if (!saved) return std::unexpected(saved.error().message());
  return step_result_with_note(std::move(*saved), std::move(*outcome));
}

// The runs of the step kinds' rows (step_kinds.cpp), each in the file of its kind of work.
StepRun run_rotate(const StepContext& context, const RotateStep& step, session::Bytes bytes);
StepRun run_compress(const StepContext& context, const CompressStep& step, session::Bytes bytes);
// Every match of the step's search redacted for good, or nothing written when one can still be
// read; without a match the bytes pass unchanged.
StepRun run_redact(const StepContext& context, const RedactStep& step, session::Bytes bytes);
// Black labels, opacity 1, the step's anchor, font, size and margin.
StepRun run_number_pages(const StepContext& context, const NumberPagesStep& step, session::Bytes bytes);
StepRun run_set_properties(const StepContext& context, const SetPropertiesStep& step, session::Bytes bytes);
// Annotations and form fields drawn into the page content, as the step's flags choose.
StepRun run_flatten(const StepContext& context, const FlattenStep& step, session::Bytes bytes);
// The markup annotations and the markup layers taken off every page.
StepRun run_remove_markup(const StepContext& context, const RemoveMarkupStep& step, session::Bytes bytes);
// An unknown location fails before the file is read.
StepRun run_watermark(const StepContext& context, const WatermarkStep& step, session::Bytes bytes);
// Both passwords the run's, every permission allowed; no password (or an empty one) fails.
StepRun run_protect(const StepContext& context, const ProtectStep& step, session::Bytes bytes);
// Refused: merges are the runner's.
StepRun run_merge(const StepContext& context, const MergeStep& step, session::Bytes bytes);
// The export commands' text (Markdown with its plain-text fallback, or the document's text).
StepRun run_export_markdown(const StepContext& context, const ExportMarkdownStep& step, session::Bytes bytes);
StepRun run_export_text(const StepContext& context, const ExportTextStep& step, session::Bytes bytes);

}  // namespace vellum::flows::flow_steps
