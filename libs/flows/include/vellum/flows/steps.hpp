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
#include "vellum/session/file_store.hpp"

namespace vellum::flows {

struct TextOutput {
  std::string text;
  OutputKind kind = OutputKind::Text;  // Markdown or Text
};
using StepOutput = std::variant<session::Bytes, TextOutput>;

struct StepResult {
  std::vector<StepOutcome> notes;  // one, or for redact two
  StepOutput output;
  std::uint64_t numbered_pages = 0;  // the pages this step stamped with numbers
};

using StepRun = std::expected<StepResult, std::string>;

// What a step's run may need beside its own options: the engine, the input's stem (for
// "{name}"), the run's password (the protect step's only) and the number of pages numbered in
// earlier files of the run.
struct StepContext {
  const engine::PdfEngine& engine;
  std::string_view stem;
  const std::optional<std::string>& password;
  std::uint64_t carried = 0;
};

// Runs one step through its kind's row (step_kinds.hpp). A merge is refused: merges are the
// runner's.
StepRun run_flow_step(const engine::PdfEngine& engine, const FlowStep& step, session::Bytes bytes,
                      std::string_view stem, const std::optional<std::string>& password, std::uint64_t carried);

// The step's value with every "{name}" replaced by the stem (left to right, the inserted text
// not searched again); absent: the current value, or the empty text without one.
std::string expand_name_placeholder(std::string_view stem, const std::optional<std::string>& step_value,
                                    const std::optional<std::string>& current_value);

// Pdf output with the one note and no numbered pages.
StepResult step_result_with_note(session::Bytes bytes, StepOutcome note);

}  // namespace vellum::flows
