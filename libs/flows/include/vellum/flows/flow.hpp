#pragma once
// Batch flows: a saved, ordered list of steps with output settings, and what a run of one
// reports (file results with their notes, progress events, the run's summary). Plain values:
// the command layer reads a flow from the page and writes these back, the runner
// (runner.hpp) fills them.
//
// The members' initial values are the values a saved flow takes for a key it leaves out, stated
// here only: the record readers and the page's declarations take them from a value-initialised
// step ("compress" is lossless, a numberPages step starts at 1 in the bottom centre, ...). The
// step the page adds is its kind's row (step_kinds.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vellum/services/compress.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::flows {

// ---- Steps ---------------------------------------------------------------------------------

enum class PageSelection { All, Odd, Even };  // odd: the 1st, 3rd, ... page
enum class RedactFill { White, Black };

struct RotateStep {
  PageSelection pages = PageSelection::All;
  std::int32_t degrees = 0;  // validation allows 90, 180 and 270 only
};

struct CompressStep {
  services::CompressPreset level = services::CompressPreset::Lossless;
};

struct RedactStep {
  std::vector<services::RedactionCategory> categories;
  std::vector<std::string> terms;
  bool match_case = false;
  bool whole_word = false;
  RedactFill fill = RedactFill::White;
};

struct NumberPagesStep {
  std::string prefix;
  std::string suffix;
  std::uint64_t start_at = 1;
  std::uint64_t digits = 0;  // at most 20 are used
  std::string anchor = "bottomCenter";
  std::string font = "helvetica";
  float font_size = 10;
  float margin = 36;
  bool continue_across_files = false;  // the first page gets start_at + the pages numbered before in the run
};

// Absent: the document's value stays. "{name}" stands for the input's stem.
struct SetPropertiesStep {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::optional<std::string> keywords;
};

struct FlattenStep {
  bool annotations = true;
  bool form_fields = true;
};

struct RemoveMarkupStep {};

struct WatermarkStep {
  std::string text;
  std::string location = "full";
  std::uint16_t orientation_deg = 45;
  float opacity = 0.25f;
  float text_scale = 1;
  float density = 1;
};

struct ProtectStep {};
struct MergeStep {};
struct ExportMarkdownStep {};
struct ExportTextStep {};

// In the order of the "op" values; StepKind names the same positions.
using FlowStep =
    std::variant<RotateStep, CompressStep, RedactStep, NumberPagesStep, SetPropertiesStep, FlattenStep,
                 RemoveMarkupStep, WatermarkStep, ProtectStep, MergeStep, ExportMarkdownStep, ExportTextStep>;

enum class StepKind {
  Rotate,
  Compress,
  Redact,
  NumberPages,
  SetProperties,
  Flatten,
  RemoveMarkup,
  Watermark,
  Protect,
  Merge,
  ExportMarkdown,
  ExportText
};

inline constexpr std::size_t kStepKindCount = std::variant_size_v<FlowStep>;

inline StepKind step_kind(const FlowStep& step) { return static_cast<StepKind>(step.index()); }

// ---- The flow ------------------------------------------------------------------------------

enum class OnConflict {
  KeepBoth,   // a name already taken gets " (2)", " (3)", ... before its extension
  Overwrite,  // a file from before the run is replaced
};

std::string default_output_pattern();  // "{name}-processed.pdf"

struct OutputSettings {
  std::string pattern = default_output_pattern();
  OnConflict on_conflict = OnConflict::KeepBoth;
};

OutputSettings default_output_settings();

struct Flow {
  std::string name;
  std::vector<FlowStep> steps;
  OutputSettings output;
};

// ---- What a run reports --------------------------------------------------------------------

enum class OutputKind { Pdf, Markdown, Text };

struct CategoryCount {
  services::RedactionCategory category = services::RedactionCategory::Email;
  std::uint32_t count = 0;
};

// What one step did. Page numbers in the lists are 1-based.
namespace outcome {
struct Rotated {
  std::uint32_t pages = 0;
  std::int32_t degrees = 0;
};
struct Compressed {
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  std::uint32_t images_reduced = 0;
  std::optional<std::uint32_t> dpi;
};
struct Redacted {
  std::uint32_t total = 0;  // candidates, not their line pieces
  std::vector<CategoryCount> by_category;
  std::vector<std::uint32_t> pages;
};
struct NothingToRedact {};
struct PagesWithoutText {
  std::vector<std::uint32_t> pages;
};
// The redacted file read back: something outside the redacted areas changed on these pages.
struct ChangedOutside {
  std::vector<std::uint32_t> pages;
};
// Content beside the redacted areas that the redaction could not cut at their edges and took
// out whole: its kinds, each once in the order of the kinds, and the pages, ascending.
struct RemovedWhole {
  std::vector<redact::WholeRemoval> kinds;
  std::vector<std::uint32_t> pages;
};
struct Numbered {
  std::uint64_t pages = 0;
  std::string first;
  std::string last;
};
struct PropertiesSet {
  std::vector<std::string> fields;  // "title", "author", "subject", "keywords" as given
};
struct Flattened {
  std::uint64_t flattened = 0;
  std::uint64_t skipped = 0;
};
struct MarkupRemoved {
  std::uint64_t annotations = 0;
  std::uint64_t layers = 0;
};
struct Watermarked {
  std::uint32_t pages = 0;
};
struct Protected {};
struct Merged {
  std::uint64_t files = 0;
  std::uint32_t pages = 0;
  std::uint64_t left_out = 0;
};
struct Exported {
  OutputKind format = OutputKind::Text;
  std::uint64_t characters = 0;
};
}  // namespace outcome

using StepOutcome = std::variant<outcome::Rotated, outcome::Compressed, outcome::Redacted, outcome::NothingToRedact,
                                 outcome::PagesWithoutText, outcome::Numbered, outcome::PropertiesSet,
                                 outcome::Flattened, outcome::MarkupRemoved, outcome::Watermarked, outcome::Protected,
                                 outcome::Merged, outcome::Exported, outcome::ChangedOutside, outcome::RemovedWhole>;

struct FlowNote {
  std::uint64_t step = 0;  // the step's position in the flow
  StepOutcome detail;
  std::string text;  // the sentence of detail
};

// One input of a run, or the merged output.
struct FlowFileResult {
  std::vector<std::string> inputs;  // display names; the merged files for the merge
  bool ok = false;
  std::optional<std::string> error;
  bool pending_merge = false;  // held for the merge (set once its bytes were read)
  std::optional<std::string> output_name;
  OutputKind output_kind = OutputKind::Pdf;
  std::uint64_t input_size = 0;
  std::uint64_t output_size = 0;
  std::vector<FlowNote> notes;
  std::uint64_t numbered_pages = 0;
  std::optional<std::string> location;  // where the output went
};

struct FlowRunSummary {
  std::vector<FlowFileResult> results;
  bool cancelled = false;
  std::optional<std::string> summary_location;
};

namespace progress {
struct FileStarted {
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string name;
};
struct FileFinished {
  std::uint64_t index = 0;  // the number of inputs for the merged output
  std::uint64_t total = 0;
  FlowFileResult result;
};
struct Merging {
  std::uint64_t files = 0;
};
}  // namespace progress

using FlowProgress = std::variant<progress::FileStarted, progress::FileFinished, progress::Merging>;

}  // namespace vellum::flows
