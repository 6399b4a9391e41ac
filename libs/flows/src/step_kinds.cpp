// The table of step kinds, with what each kind checks and the sentences of what it reports; the
// runs live in the step files (step_support.hpp).

#include "vellum/flows/step_kinds.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "phrases.hpp"
#include "step_support.hpp"
#include "vellum/flows/notes.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::flows {
namespace {

using phrases::count_phrase;
using phrases::Noun;

// ---- What the check refuses.

constexpr StepProblem kAfterExport{"Nothing can come after an export: its output is text, not a PDF.",
                                   FlowIssueCode::AfterExport};
constexpr StepProblem kAfterProtect{
    "Nothing can come after password protection: the next step could not open the file.", FlowIssueCode::AfterProtect};
// Reported through a row's `again`, not its `after`: other kinds may still follow a merge, and
// just another merge is refused.
constexpr StepProblem kSecondMerge{"Only one merge: after the first, there is a single file.",
                                   FlowIssueCode::SecondMerge};
constexpr StepProblem kNothingToFind{"Find & redact needs at least one kind of thing to find, or a word.",
                                     FlowIssueCode::NothingToFind};
constexpr StepProblem kNoWatermarkText{"The watermark has no text.", FlowIssueCode::EmptyWatermark};
constexpr StepProblem kBadRotation{"Pages turn by 90, 180 or 270 degrees.", FlowIssueCode::BadRotation};

// The angle is compared as it stands and not reduced first, so 0, 360 and 450 are refused although
// 450 would turn a page like 90.
std::optional<StepProblem> turn_problem(const RotateStep& step) {
  if (step.degrees == 90 || step.degrees == 180 || step.degrees == 270) return std::nullopt;
  return kBadRotation;
}

// The category Term does not count on its own, since it stands for the words in `terms`. {Term}
// with the terms {"", "  "} is refused; the same category with {"", "draft"} passes, because one
// word that is not blank is enough. Any other category passes without words.
std::optional<StepProblem> search_problem(const RedactStep& step) {
  // any_of over an empty list is false, so a step with neither categories nor terms falls through
  // to the refusal.
  const bool category = std::any_of(step.categories.begin(), step.categories.end(), [](services::RedactionCategory c) {
    return c != services::RedactionCategory::Term;
  });
  const bool term =
      std::any_of(step.terms.begin(), step.terms.end(), [](const std::string& t) { return !util::is_blank(t); });
  if (category || term) return std::nullopt;
  return kNothingToFind;
}

// A text of white space, controls and characters no font draws (U+200B, U+FEFF, ...) would
// stamp nothing visible.
std::optional<StepProblem> watermark_text_problem(const WatermarkStep& step) {
  if (!util::draws_nothing(step.text)) return std::nullopt;
  return kNoWatermarkText;
}

// ---- The sentences.

constexpr Noun kPages{"page", "pages"};
constexpr Noun kImages{"image", "images"};
constexpr Noun kItems{"item", "items"};
constexpr Noun kAnnotations{"annotation", "annotations"};
constexpr Noun kLayers{"markup layer", "markup layers"};
constexpr Noun kFiles{"file", "files"};
constexpr Noun kCharacters{"character", "characters"};
// The singular says "or" because one flattened object is one or the other; the plural counts both
// kinds together.
constexpr Noun kFlattenedObjects{"annotation or field", "annotations and fields"};

// The numbers are printed as they come, without adding 1, so the outcome must already hold page
// numbers as a reader counts them. {4} gives "page 4" and {2, 3, 7} gives "pages 2, 3, 7"; runs of
// pages are not joined into ranges.
std::string page_list(std::span<const std::uint32_t> pages) {
  std::string out = pages.size() == 1 ? "page " : "pages ";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i != 0) out += ", ";
    out += util::format_uint(pages[i]);
  }
  return out;
}

// Text leaves the switch for the last return, which also answers a value outside the enum. The
// switch has no default, so a compiler that warns about unhandled enumerators can point here when
// a kind is added.
std::string_view format_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::Pdf: return "PDF";
    case OutputKind::Markdown: return "Markdown";
    case OutputKind::Text: break;
  }
  return "plain text";
}

// The overloads named `sentence` are picked by outcome type when says() takes their address. Each
// must therefore return std::string and take exactly a const reference to its outcome, and must be
// declared above says().
std::string sentence(const outcome::Rotated& o) {
  return "Rotated " + count_phrase(o.pages, kPages) + " by " + util::format_int(o.degrees) + "°";
}

// The resolution is told only inside the clause about images: with images_reduced 0 the sentence
// ends after the two sizes, even if a dpi is set.
std::string sentence(const outcome::Compressed& o) {
  std::string text = "Compressed " + format_byte_size(o.before) + " → " + format_byte_size(o.after);
  if (o.images_reduced != 0) {
    text += "; " + count_phrase(o.images_reduced, kImages) + " reduced";
    if (o.dpi) text += " to " + util::format_uint(*o.dpi) + " dpi";
  }
  return text;
}

std::string sentence(const outcome::Redacted& o) {
  return "Redacted " + count_phrase(o.total, kItems) + ": " + redaction_counts_text(o.by_category) + " (" +
         page_list(o.pages) + ")";
}

std::string sentence(const outcome::NothingToRedact&) { return "Nothing to redact was found"; }

std::string sentence(const outcome::PagesWithoutText& o) {
  return "No text to search on " + page_list(o.pages) + " — scanned pages need OCR first";
}

// What a kind of content taken out whole beside the areas is, in a few words.
std::string_view removed_whole_words(redact::WholeRemoval kind) {
  switch (kind) {
    case redact::WholeRemoval::Image: return "an image that cannot be redacted pixel by pixel";
    case redact::WholeRemoval::ImageSamples: return "whole pixels of a coarse image";
    case redact::WholeRemoval::Text: return "text in a font whose letter widths are unknown";
    case redact::WholeRemoval::Form: return "a drawing nested too deep to cut";
    case redact::WholeRemoval::SoftMask: return "a transparency mask";
  }
  // Reached only by a value that none of the cases names, so the sentence still has a word to
  // show.
  return "content";
}

std::string sentence(const outcome::ChangedOutside& o) {
  return "Something outside the redacted areas changed too (" + page_list(o.pages) + ") — check this file";
}

// Kinds are named in the order given and not merged here, so a kind listed twice would be named
// twice.
std::string sentence(const outcome::RemovedWhole& o) {
  std::string what;
  for (std::size_t i = 0; i < o.kinds.size(); ++i) {
    if (i != 0) what += ", ";
    what += removed_whole_words(o.kinds[i]);
  }
  return "Content beside the redacted areas that could not be cut at their edges went with them: " + what + " (" +
         page_list(o.pages) + ") — check this file";
}

// A single page shows one label, because its first and last label are the same. Three pages with
// the labels "5" to "7" give "Numbered 3 pages (5 – 7)".
std::string sentence(const outcome::Numbered& o) {
  if (o.pages == 1) return "Numbered 1 page (" + o.first + ")";
  return "Numbered " + util::format_uint(o.pages) + " pages (" + o.first + " – " + o.last + ")";
}

// `fields` holds the names of the properties the step sets, not of those whose text differs, so
// setting a title to its old value still reads "Set title".
std::string sentence(const outcome::PropertiesSet& o) {
  if (o.fields.empty()) return "Properties unchanged";
  std::string text = "Set ";
  for (std::size_t i = 0; i < o.fields.size(); ++i) {
    if (i != 0) text += ", ";
    text += o.fields[i];
  }
  return text;
}

// Objects that stayed interactive are mentioned only when there are some, which keeps the usual
// sentence short.
std::string sentence(const outcome::Flattened& o) {
  std::string text = "Flattened " + count_phrase(o.flattened, kFlattenedObjects);
  if (o.skipped != 0) text += "; " + util::format_uint(o.skipped) + " left interactive";
  return text;
}

std::string sentence(const outcome::MarkupRemoved& o) {
  return "Removed " + count_phrase(o.annotations, kAnnotations) + " and " + count_phrase(o.layers, kLayers);
}

std::string sentence(const outcome::Watermarked& o) { return "Watermarked " + count_phrase(o.pages, kPages); }

std::string sentence(const outcome::Protected&) { return "Password-protected"; }

std::string sentence(const outcome::Merged& o) {
  std::string text = "Merged " + count_phrase(o.files, kFiles) + " into " + count_phrase(o.pages, kPages);
  if (o.left_out != 0) text += "; " + count_phrase(o.left_out, kFiles) + " left out after failing";
  return text;
}

std::string sentence(const outcome::Exported& o) {
  return "Exported " + count_phrase(o.characters, kCharacters) + " as " + std::string(format_name(o.format));
}

// ---- From the rows' uniform signatures to each kind's own.

template <class T, class Variant>
struct PlaceIn;
// The index of T among a variant's alternatives, found at compile time. The primary template has
// no body, so a second argument that is not a variant does not compile.
template <class T, class... Ts>
struct PlaceIn<T, std::variant<Ts...>> {
  // For T = B in variant<A, B, C> the array is {false, true, false} and find stops at 1. A type
  // that is not in the variant yields the number of alternatives, one past the last index; the
  // std::get in sentence_as is what rejects such a type.
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    return static_cast<std::size_t>(std::find(std::begin(same), std::end(same), true) - std::begin(same));
  }();
};

// Recovers the step type from a run's function pointer, so a row names its run and nothing more.
// Only the signature matched below has a definition: a run with other parameters or another result
// fails to compile.
template <class Run>
struct RunOf;
template <class Step>
struct RunOf<StepRun (*)(const StepContext&, const Step&, session::Bytes)> {
  using step = Step;
};

// Gives a typed run the one signature all rows share. std::get throws if the step holds another
// alternative, so the row must be chosen from the step itself, as run_flow_step does. The bytes
// are moved on, which spares a copy of the whole file.
template <auto Run>
StepRun run_as(const StepContext& context, const FlowStep& step, session::Bytes bytes) {
  return Run(context, std::get<typename RunOf<decltype(Run)>::step>(step), std::move(bytes));
}

// The same bridge for a check, with the same precondition: the step passed in must be of the row's
// kind. validate_flow meets it by looking the row up from the step.
template <class Step, std::optional<StepProblem> (*Check)(const Step&)>
std::optional<StepProblem> check_as(const FlowStep& step) {
  return Check(std::get<Step>(step));
}

// The type of the Sentence parameter is what selects one overload of `sentence`; the outcome
// passed in must hold Outcome, or std::get throws.
template <class Outcome, std::string (*Sentence)(const Outcome&)>
std::string sentence_as(const StepOutcome& outcome) {
  return Sentence(std::get<Outcome>(outcome));
}

// Pairs a sentence with the place of its outcome in StepOutcome. That place equals
// StepOutcome::index() while the variant holds Outcome, so the pair stays right when alternatives
// are reordered.
template <class Outcome>
constexpr OutcomeSentence says() {
  return {PlaceIn<Outcome, StepOutcome>::value, &sentence_as<Outcome, &sentence>};
}

// For kinds whose own default member values are the starting point. It has the same signature as
// the lambdas in the other rows, so both fit `added`.
template <class Step>
FlowStep initial() {
  return Step{};
}

// ---- The table.

constexpr StepKindInfo kStepKinds[] = {
    {.kind = StepKind::Rotate,
     .name = "Rotate pages",
     .check = &check_as<RotateStep, &turn_problem>,
     .run = &run_as<&flow_steps::run_rotate>,
     .reports = {says<outcome::Rotated>()},
     .added = []() -> FlowStep { return RotateStep{.degrees = 90}; }},
    {.kind = StepKind::Compress,
     .name = "Compress",
     .run = &run_as<&flow_steps::run_compress>,
     .reports = {says<outcome::Compressed>()},
     .added = []() -> FlowStep { return CompressStep{.level = services::CompressPreset::Balanced}; }},
    {.kind = StepKind::Redact,
     .name = "Find & redact",
     .check = &check_as<RedactStep, &search_problem>,
     .run = &run_as<&flow_steps::run_redact>,
     .reports = {says<outcome::Redacted>(), says<outcome::NothingToRedact>(), says<outcome::PagesWithoutText>(),
                 says<outcome::ChangedOutside>(), says<outcome::RemovedWhole>()},
     .added = []() -> FlowStep {
       // Two categories other than Term let a newly added step pass search_problem at once; with
       // neither a category nor a word it would be refused from the start.
       return RedactStep{.categories = {services::RedactionCategory::Email, services::RedactionCategory::Phone}};
     }},
    {.kind = StepKind::NumberPages,
     .name = "Page numbers",
     .run = &run_as<&flow_steps::run_number_pages>,
     .reports = {says<outcome::Numbered>()},
     .added = &initial<NumberPagesStep>},
    {.kind = StepKind::SetProperties,
     .name = "Set properties",
     .run = &run_as<&flow_steps::run_set_properties>,
     .reports = {says<outcome::PropertiesSet>()},
     .added = &initial<SetPropertiesStep>},
    {.kind = StepKind::Flatten,
     .name = "Flatten",
     .run = &run_as<&flow_steps::run_flatten>,
     .reports = {says<outcome::Flattened>()},
     .added = &initial<FlattenStep>},
    {.kind = StepKind::RemoveMarkup,
     .name = "Remove markup",
     .run = &run_as<&flow_steps::run_remove_markup>,
     .reports = {says<outcome::MarkupRemoved>()},
     .added = &initial<RemoveMarkupStep>},
    {.kind = StepKind::Watermark,
     .name = "Watermark",
     .check = &check_as<WatermarkStep, &watermark_text_problem>,
     .run = &run_as<&flow_steps::run_watermark>,
     .reports = {says<outcome::Watermarked>()},
     .added = []() -> FlowStep { return WatermarkStep{.text = "CONFIDENTIAL"}; }},
    {.kind = StepKind::Protect,
     .name = "Password protect",
     .after = kAfterProtect,
     .run = &run_as<&flow_steps::run_protect>,
     .reports = {says<outcome::Protected>()},
     .added = &initial<ProtectStep>},
    {.kind = StepKind::Merge,
     .name = "Merge into one",
     .again = kSecondMerge,
     .run = &run_as<&flow_steps::run_merge>,
     .reports = {says<outcome::Merged>()},  // the runner's, once the files are joined
     .added = &initial<MergeStep>},
    {.kind = StepKind::ExportMarkdown,
     .name = "Export Markdown",
     .after = kAfterExport,
     .run = &run_as<&flow_steps::run_export_markdown>,
     .reports = {says<outcome::Exported>()},
     .added = &initial<ExportMarkdownStep>},
    {.kind = StepKind::ExportText,
     .name = "Export text",
     .after = kAfterExport,
     .run = &run_as<&flow_steps::run_export_text>,
     .reports = {says<outcome::Exported>()},
     .added = &initial<ExportTextStep>},
};

// The rows' functions are checked by the flows tests: a sanitizer build cannot compare a
// function's address with null while it compiles.
constexpr bool rows_in_order() {
  // The count is compared first, so a missing or surplus row fails here and the loop below looks
  // only at order and names.
  if (std::size(kStepKinds) != kStepKindCount) return false;
  for (std::size_t i = 0; i < std::size(kStepKinds); ++i) {
    // Each row's index must equal its enumerator's value. If the first two rows were swapped,
    // index 0 would meet Compress instead of Rotate and the build would stop.
    if (kStepKinds[i].kind != static_cast<StepKind>(i) || kStepKinds[i].name.empty()) return false;
  }
  return true;
}
// step_display_name takes the row at the kind's number without looking at the row's `kind`, so a
// misplaced row would silently answer for another kind. This turns that mistake into a compile
// error.
static_assert(rows_in_order(), "one row per step kind, in the order of FlowStep, each with its name");

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it, and the row at
// index i belongs to the StepKind with value i.
std::span<const StepKindInfo> step_kinds() { return kStepKinds; }

}  // namespace vellum::flows
