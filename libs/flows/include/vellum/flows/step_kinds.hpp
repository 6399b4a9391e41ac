#pragma once
// The step kinds of a flow, one row each in the order of FlowStep: the name a run's messages and
// its summary give the kind, what the check refuses, how it runs on one file, the sentences of
// what it reports and the step the page adds. The check (validation.hpp), the runner
// (steps.hpp), the notes (notes.hpp) and the page's declarations read the rows; nothing else
// restates a kind. The values a step takes for a key a saved flow leaves out are its struct's
// initial values (flow.hpp).
//
// The rows are constant and the functions they hold keep no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vellum/flows/flow.hpp"
#include "vellum/flows/steps.hpp"
#include "vellum/flows/validation.hpp"

namespace vellum::flows {

// Why a flow may not run: the user's sentence and its code (FlowIssue, validation.hpp).
struct StepProblem {
  std::string_view message;
  FlowIssueCode code{};
};

// The sentence of one kind of outcome, "Rotated 3 pages by 90°".
struct OutcomeSentence {
  std::size_t outcome = 0;                            // its place in StepOutcome
  std::string (*text)(const StepOutcome&) = nullptr;  // null: a place the row leaves unused
};

struct StepKindInfo {
  StepKind kind{};
  std::string_view name;  // "Rotate pages"
  // The step's own problem, checked before any file is touched; null: it has none.
  std::optional<StepProblem> (*check)(const FlowStep& step) = nullptr;
  std::optional<StepProblem> after;  // the problem of every step after it: its output ends the flow
  std::optional<StepProblem> again;  // the problem of a second step of the kind
  StepRun (*run)(const StepContext& context, const FlowStep& step, session::Bytes bytes) = nullptr;
  std::array<OutcomeSentence, 5> reports{};  // the outcomes it reports
  // The step the page adds: the initial values, with a first choice where they would not run or
  // the page offers more.
  FlowStep (*added)() = nullptr;
};

// Every kind, row i for StepKind i.
std::span<const StepKindInfo> step_kinds();
inline const StepKindInfo& step_kind_info(StepKind kind) { return step_kinds()[static_cast<std::size_t>(kind)]; }

}  // namespace vellum::flows
