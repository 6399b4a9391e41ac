#pragma once
// The flow runner: checks a flow, then takes the inputs one at a time through the host (progress,
// read, refusal of protected files, the steps before the merge, writing or holding the result),
// merges the held files when the flow has a merge step and runs the steps after it on the
// merged document, and writes a redaction summary when the flow redacts. Knows nothing of
// paths, channels or the cancel button: everything outside goes through the FlowHost.
//
// A file that fails is recorded in its result and the run goes on; only an invalid flow refuses
// the run as a whole (before any event). Cancellation is looked at before each input and before
// the merge and is not a failure. Runs on the caller's thread (a background task), holds no
// lock; the steps reach the engine through its handle.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/flows/flow.hpp"
#include "vellum/flows/host.hpp"
#include "vellum/flows/validation.hpp"

namespace vellum::flows {

// The issues of a refused flow (nothing else happened), or what the run did.
std::expected<FlowRunSummary, std::vector<FlowIssue>> execute_flow(const engine::PdfEngine& engine, const Flow& flow,
                                                                   const std::optional<std::string>& password,
                                                                   FlowHost& host);

// A file result and, once all its steps ran, its finished data (the PDF, or the exported text
// as UTF-8), which the runner writes or holds and then drops.
struct FileRun {
  FlowFileResult result;
  std::optional<std::vector<std::uint8_t>> finished;
};

// Runs the steps (the first at flow position first_index) on the bytes; with naming on, the
// output is named by the pattern and the stem. No steps: the bytes pass through as a PDF.
FileRun run_steps_on_file(const engine::PdfEngine& engine, std::span<const FlowStep> steps, std::size_t first_index,
                          std::string_view pattern, std::string_view stem, std::vector<std::uint8_t> bytes,
                          const std::optional<std::string>& password, std::uint64_t carried, FlowFileResult result,
                          bool name_output);

// Writes a finished file under its output name through the host and sets its location, or
// fails the result with "Could not write <name>: <host's text>". Nothing for a held file
// (no output name) or one without finished data.
void write_file_output(FlowHost& host, FileRun& run);

}  // namespace vellum::flows
