/*
 * Judges a flow by the table of step kinds, without running it, and divides it around its merge.
 * The check is a single pass that gathers the problems of all steps instead of stopping at the
 * first. What it remembers between steps is local to the call, so calls do not affect each other.
 */
#include "vellum/flows/validation.hpp"

#include <algorithm>
#include <array>

#include "vellum/flows/step_kinds.hpp"

namespace vellum::flows {
namespace {

constexpr std::string_view kEmpty = "A flow needs at least one step.";

bool has_kind(const Flow& flow, StepKind kind) {
  return std::any_of(flow.steps.begin(), flow.steps.end(), [kind](const FlowStep& s) { return step_kind(s) == kind; });
}

}  // namespace

std::vector<FlowIssue> validate_flow(const Flow& flow) {
  std::vector<FlowIssue> issues;
  auto add = [&issues](std::size_t step, const StepProblem& problem) {
    issues.push_back({step, std::string(problem.message), problem.code});
  };
  if (flow.steps.empty()) {
    issues.push_back({std::nullopt, std::string(kEmpty), FlowIssueCode::Empty});
    return issues;
  }
  const StepKindInfo* ended_by = nullptr;  // the first step whose output ends the flow
  std::array<bool, kStepKindCount> seen{};
  for (std::size_t i = 0; i < flow.steps.size(); ++i) {
    const FlowStep& step = flow.steps[i];
    const StepKindInfo& kind = step_kind_info(step_kind(step));
    // Tested before this step can set ended_by, so the ending step is not blamed for itself. In
    // protect, export, rotate, both later steps get the message about protection, as the first
    // ending step stays in charge.
    if (ended_by != nullptr) add(i, *ended_by->after);
    if (kind.check != nullptr) {
      if (const auto problem = kind.check(step)) add(i, *problem);
    }
    // Read before it is set: the first merge passes, and the second and third each get an issue.
    bool& again = seen[static_cast<std::size_t>(kind.kind)];
    if (kind.again && again) add(i, *kind.again);
    again = true;
    if (ended_by == nullptr && kind.after) ended_by = &kind;
  }
  return issues;
}

bool flow_has_redact(const Flow& flow) { return has_kind(flow, StepKind::Redact); }

// The parts are views into the flow's own steps, so the flow must outlive them. The merge is in
// neither part. A merge in last place gives an empty second part, while a flow without one gives
// no second part at all.
StepsAtMerge split_steps_at_merge(const Flow& flow) {
  const std::span<const FlowStep> steps(flow.steps);
  for (std::size_t m = 0; m < steps.size(); ++m) {
    if (step_kind(steps[m]) == StepKind::Merge) return {steps.first(m), m, steps.subspan(m + 1)};
  }
  return {steps, std::nullopt, std::nullopt};
}

std::string_view step_display_name(StepKind kind) {
  const std::span<const StepKindInfo> kinds = step_kinds();
  const auto index = static_cast<std::size_t>(kind);
  // A number beyond the table gets a general word instead of reading past its end.
  return index < kinds.size() ? kinds[index].name : "Step";
}

}  // namespace vellum::flows
