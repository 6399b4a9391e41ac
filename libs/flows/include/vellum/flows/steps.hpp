#pragma once
// One step of a flow on one file: the file's current PDF bytes and the step in, new PDF bytes or
// exported text out, with the outcomes that say what the step did. A step never touches the
// user's files or the session's open documents: it works on the bytes it is given, opens its
// own engine documents (released before it returns, on every path) and leaves writing to the
// runner. Steps that change a PDF stamp /ModDate and write the whole document anew.
//
// A failed step answers one line for the user, which the runner prefixes with the step's
// display name; nothing of its work survives.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/engine/engine.hpp"
#include "vellum/flows/flow.hpp"

namespace vellum::session {

using Bytes = std::vector<std::uint8_t>;

struct TextOutput {
  std::string text;
  OutputKind kind = OutputKind::Text;  // Markdown or Text
};
using StepOutput = std::variant<Bytes, TextOutput>;

struct StepResult {
  std::vector<StepOutcome> notes;  // one, or for redact two
  StepOutput output;
  std::uint64_t numbered_pages = 0;  // the pages this step stamped with numbers
};

using StepRun = std::expected<StepResult, std::string>;

// Runs one step. The password reaches the protect step only; carried is the number of pages
// numbered in earlier files of the run. A merge is refused: merges are the runner's.
StepRun run_flow_step(const engine::PdfEngine& engine, const FlowStep& step, Bytes bytes, std::string_view stem,
                      const std::optional<std::string>& password, std::uint64_t carried);

// The turned pages counted in the note; the document is rewritten also when none turned.
StepRun run_rotate_step(Bytes bytes, PageSelection pages, std::int32_t degrees);
// Black labels, opacity 1, the step's anchor, font, size and margin.
StepRun run_number_pages_step(Bytes bytes, const NumberPagesStep& step, std::uint64_t carried);
StepRun run_set_properties_step(Bytes bytes, std::string_view stem, const SetPropertiesStep& step);
// An unknown location fails before the file is read.
StepRun run_watermark_step(Bytes bytes, const WatermarkStep& step);
// Both passwords the run's, every permission allowed; no password (or an empty one) fails.
StepRun run_protect_step(Bytes bytes, const std::optional<std::string>& password);
// The export commands' text (Markdown with its plain-text fallback, or the document's text).
StepRun run_export_step(const engine::PdfEngine& engine, Bytes bytes, OutputKind kind);

// The step's value with every "{name}" replaced by the stem (left to right, the inserted text
// not searched again); absent: the current value, or the empty text without one.
std::string expand_name_placeholder(std::string_view stem, const std::optional<std::string>& step_value,
                                    const std::optional<std::string>& current_value);

// Pdf output with the one note and no numbered pages.
StepResult step_result_with_note(Bytes bytes, StepOutcome note);

}  // namespace vellum::session
