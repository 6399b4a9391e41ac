#pragma once
// The sentences of step outcomes and the text of "redaction-summary.txt". Pure functions:
// every outcome has its sentence and every result its lines. No sentence ends with a full stop.

#include <cstdint>
#include <span>
#include <string>

#include "vellum/flows/flow.hpp"

namespace vellum::flows {

// "Rotated 3 pages by 90°", "Compressed 1.9 MB → 977 KB; 1 image reduced to 150 dpi", ...
std::string step_note_text(const StepOutcome& outcome);

FlowNote make_flow_note(std::uint64_t step, StepOutcome outcome);

// "1 email address, 2 phone numbers": one phrase per entry, in list order, joined with ", ".
std::string redaction_counts_text(std::span<const CategoryCount> counts);

// "1023 B", "2 KB" (n / 1024, halves to even), "1.9 MB" (n / 1048576, one decimal).
std::string format_byte_size(std::uint64_t bytes);

// The summary of a run: the flow's name, its steps, the outputs written and failed (" (stopped
// before the end)" when cancelled), then a block per result with its notes; every line ends
// with a line feed.
std::string flow_summary_text(const Flow& flow, std::span<const FlowFileResult> results, bool cancelled);

}  // namespace vellum::flows
