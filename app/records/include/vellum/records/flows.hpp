#pragma once
// Batch flows: read_json of RunFlowRequest (the flow with its steps and output settings, the
// inputs, the output folder and the run password), of Flow and of ChannelArgument; write_json of
// FlowProgress, FlowRunSummary and the check's list of FlowIssue ({step, code}). The flow, its
// steps and everything a run reports travel as the session's own values (flows::Flow,
// flows::FlowStep, flows::FlowRunSummary, ...).
//
// Step reading: every payload key but a rotation's degrees and a watermark's text has the
// default a value-initialised step holds; a present key is read by its type, so null is refused
// everywhere but in the four texts of setProperties. Enumerations inside a step accept the
// single-key object form with null or {} as its value; steps without payload refuse further
// array elements and skip further object keys.

#include "vellum/flows/flow.hpp"
#include "vellum/records/codec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellum::records {

// The run password reaches the protect step only: it is never written into a reply, an event or
// a file.
struct RunFlowRequest {
  flows::Flow flow;
  std::vector<std::string> inputs;
  std::string output_dir;
  std::optional<std::string> password;
};

// The page's constants of the step kinds, as TypeScript declarations for the generated module:
// FLOW_STEP_KINDS, under each kind's "op" in the order of FlowStep the step with every key at its
// default, the step the page adds and whether its output ends the flow (step_kinds.hpp), and
// FLOW_OUTPUT_DEFAULTS, a new flow's
// output settings. Each is the JSON text a reply would carry.
std::string flow_step_constants_typescript();

// A page-made channel argument: the text "__CHANNEL__:<id>", id a decimal u64.
struct ChannelArgument {
  std::uint64_t id = 0;
};

}  // namespace vellum::records
