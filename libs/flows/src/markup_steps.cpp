// The flow steps over a document's markup: flattening annotations and form fields into the page
// content, and removing markup.

#include "step_support.hpp"
#include "vellum/annot/flatten.hpp"
#include "vellum/annot/markup.hpp"

namespace vellum::flows::flow_steps {

StepRun run_flatten(const StepContext&, const FlattenStep& step, session::Bytes bytes) {
  return edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    auto summary = annot::flatten_into_content(model, annot::FlattenOptions{step.annotations, step.form_fields});
    if (!summary) return std::unexpected(summary.error().message());
    return outcome::Flattened{summary->flattened, summary->skipped};
  });
}

StepRun run_remove_markup(const StepContext&, const RemoveMarkupStep&, session::Bytes bytes) {
  return edit_pdf(bytes, [](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    auto summary = annot::remove_markup_annotations(model);
    if (!summary) return std::unexpected(summary.error().message());
    return outcome::MarkupRemoved{summary->annotations, summary->layers};
  });
}

}  // namespace vellum::flows::flow_steps
