#include "vellum/flows/validation.hpp"

#include <algorithm>

#include "vellum/util/text.hpp"

namespace vellum::session {
namespace {

constexpr std::string_view kEmpty = "A flow needs at least one step.";
constexpr std::string_view kAfterExport = "Nothing can come after an export: its output is text, not a PDF.";
constexpr std::string_view kAfterProtect =
    "Nothing can come after password protection: the next step could not open the file.";
constexpr std::string_view kSecondMerge = "Only one merge: after the first, there is a single file.";
constexpr std::string_view kNothingToFind = "Find & redact needs at least one kind of thing to find, or a word.";
constexpr std::string_view kNoWatermarkText = "The watermark has no text.";
constexpr std::string_view kBadRotation = "Pages turn by 90, 180 or 270 degrees.";

bool is_terminal(StepKind kind) {
  return kind == StepKind::Protect || kind == StepKind::ExportMarkdown || kind == StepKind::ExportText;
}

bool finds_something(const RedactStep& step) {
  const bool category = std::any_of(step.categories.begin(), step.categories.end(),
                                    [](RedactionCategory c) { return c != RedactionCategory::Term; });
  const bool term = std::any_of(step.terms.begin(), step.terms.end(),
                                [](const std::string& t) { return !util::is_blank(t); });
  return category || term;
}

bool has_kind(const Flow& flow, StepKind kind) {
  return std::any_of(flow.steps.begin(), flow.steps.end(), [kind](const FlowStep& s) { return step_kind(s) == kind; });
}

}  // namespace

std::vector<FlowIssue> validate_flow(const Flow& flow) {
  std::vector<FlowIssue> issues;
  auto add = [&issues](std::size_t step, std::string_view message, std::uint8_t code) {
    issues.push_back({step, std::string(message), code});
  };
  if (flow.steps.empty()) {
    issues.push_back({std::nullopt, std::string(kEmpty), 0});
    return issues;
  }
  std::optional<StepKind> first_terminal;
  bool merge_seen = false;
  for (std::size_t i = 0; i < flow.steps.size(); ++i) {
    const FlowStep& step = flow.steps[i];
    if (first_terminal) {
      if (*first_terminal == StepKind::Protect) {
        add(i, kAfterProtect, 2);
      } else {
        add(i, kAfterExport, 1);
      }
    }
    if (const auto* rotate = std::get_if<RotateStep>(&step)) {
      if (rotate->degrees != 90 && rotate->degrees != 180 && rotate->degrees != 270) add(i, kBadRotation, 6);
    } else if (const auto* redact = std::get_if<RedactStep>(&step)) {
      if (!finds_something(*redact)) add(i, kNothingToFind, 4);
    } else if (const auto* watermark = std::get_if<WatermarkStep>(&step)) {
      if (util::is_blank(watermark->text)) add(i, kNoWatermarkText, 5);
    } else if (std::holds_alternative<MergeStep>(step)) {
      if (merge_seen) add(i, kSecondMerge, 3);
      merge_seen = true;
    }
    if (!first_terminal && is_terminal(step_kind(step))) first_terminal = step_kind(step);
  }
  return issues;
}

bool flow_has_merge(const Flow& flow) { return has_kind(flow, StepKind::Merge); }
bool flow_has_redact(const Flow& flow) { return has_kind(flow, StepKind::Redact); }

StepsAtMerge split_steps_at_merge(const Flow& flow) {
  const std::span<const FlowStep> steps(flow.steps);
  for (std::size_t m = 0; m < steps.size(); ++m) {
    if (step_kind(steps[m]) == StepKind::Merge) return {steps.first(m), m, steps.subspan(m + 1)};
  }
  return {steps, std::nullopt, std::nullopt};
}

std::string_view step_display_name(StepKind kind) {
  switch (kind) {
    case StepKind::Rotate: return "Rotate pages";
    case StepKind::Compress: return "Compress";
    case StepKind::Redact: return "Find & redact";
    case StepKind::NumberPages: return "Page numbers";
    case StepKind::SetProperties: return "Set properties";
    case StepKind::Flatten: return "Flatten";
    case StepKind::RemoveMarkup: return "Remove markup";
    case StepKind::Watermark: return "Watermark";
    case StepKind::Protect: return "Password protect";
    case StepKind::Merge: return "Merge into one";
    case StepKind::ExportMarkdown: return "Export Markdown";
    case StepKind::ExportText: return "Export text";
  }
  return "Step";
}

}  // namespace vellum::session
