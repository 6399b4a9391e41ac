#pragma once
// The check a flow passes before any file is touched, the questions the runner and the summary
// ask of a step list, and the names of the step kinds in run messages. Pure functions of the
// flow: no state, no failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/flows/flow.hpp"

namespace vellum::flows {

// Which problem a flow has; the page words it by this code.
enum class FlowIssueCode : std::uint8_t {
  Empty,           // no steps
  AfterExport,     // a step after an export
  AfterProtect,    // a step after protection
  SecondMerge,     // a second merge
  NothingToFind,   // a redact step with nothing to find
  EmptyWatermark,  // a watermark that draws nothing visible
  BadRotation,     // a rotation other than 90, 180 or 270
};

// One problem of a flow.
struct FlowIssue {
  std::optional<std::size_t> step;  // absent only for the empty flow
  std::string message;
  FlowIssueCode code{};
  friend bool operator==(const FlowIssue&, const FlowIssue&) = default;
};

// The issues in step order (a step may have two: the terminal one first); none: the flow may run.
std::vector<FlowIssue> validate_flow(const Flow& flow);

bool flow_has_redact(const Flow& flow);

// The steps before the first merge, its index and the steps after it; without a merge all
// steps, no index and no part after (a merge as the last step has an empty part after).
struct StepsAtMerge {
  std::span<const FlowStep> before;
  std::optional<std::size_t> merge_index;
  std::optional<std::span<const FlowStep>> after;
};
StepsAtMerge split_steps_at_merge(const Flow& flow);

// "Rotate pages", "Compress", "Find & redact", ...
std::string_view step_display_name(StepKind kind);
inline std::string_view step_display_name(const FlowStep& step) { return step_display_name(step_kind(step)); }

}  // namespace vellum::flows
