// The batch flows' records: the run request with its flow and steps, the progress events and
// the run's summary with its results, notes and step outcomes; the channel argument.

#include "vellum/records/flows.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "defaults.hpp"
#include "instantiate.hpp"
#include "paths.hpp"
#include "record_codec.hpp"
#include "vellum/flows/step_kinds.hpp"
#include "vellum/flows/validation.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::records::detail {

// Maps the flow types to and from JSON through compile-time Describe tables: an enumeration lists
// its wire names, a record its fields and a union its tagged variants, and Codec<T> reads and
// writes by them. Requests come in as a run request or a flow and unfold into steps; issues,
// progress events and the summary go out. The explicit instantiations below the tables emit the
// entry points, so a table has to stand above them. The function at the end reuses the step table
// to generate TypeScript constants, which keeps the page's defaults in agreement with the
// reader's.
template <>
struct Describe<flows::PageSelection> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "PageSelection";
  // Names pair with the enumerators by position, so the order must follow the enumeration's own.
  // No assertion here checks that: swapping "odd" and "even" would still compile and would
  // exchange their meaning on the wire.
  static constexpr std::string_view names[] = {"all", "odd", "even"};
};

template <>
struct Describe<flows::RedactFill> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "RedactFill";
  static constexpr std::string_view names[] = {"white", "black"};
};

template <>
struct Describe<flows::OnConflict> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "OnConflict";
  static constexpr std::string_view names[] = {"keepBoth", "overwrite"};
};

template <>
struct Describe<flows::OutputKind> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "OutputKind";
  static constexpr std::string_view names[] = {"pdf", "markdown", "text"};
};

// ---- Steps.

template <>
struct Describe<flows::RotateStep> {
  static constexpr Shape shape = Shape::Record;
  // An initialised entry may be missing from the JSON and then keeps the value the struct's own
  // member initialiser gives it. degrees is a plain field and has no such fallback.
  static constexpr FieldEntry fields[] = {
      initialised<&flows::RotateStep::pages>("pages"),
      field<&flows::RotateStep::degrees>("degrees"),
  };
  // The label follows the wire's view of the type, a variant of FlowStep, and so differs from the
  // C++ name RotateStep.
  static constexpr RecordInfo info{"struct variant FlowStep::Rotate", fields};
};

template <>
struct Describe<flows::CompressStep> {
  static constexpr Shape shape = Shape::Record;
  // CompressPreset has its table in another file. Linked goes through that file's instantiations;
  // naming the plain codec would instantiate it here, where its table is not visible.
  static constexpr FieldEntry fields[] = {
      initialised<&flows::CompressStep::level, Linked<services::CompressPreset>>("level")};
  static constexpr RecordInfo info{"struct variant FlowStep::Compress", fields};
};

template <>
struct Describe<flows::RedactStep> {
  static constexpr Shape shape = Shape::Record;
  // Linked sits inside ListOf because the elements, not the list, are described elsewhere. The
  // quoted keys are the wire contract: match_case may be renamed freely in C++, but changing
  // "matchCase" changes what saved flows must contain.
  static constexpr FieldEntry fields[] = {
      initialised<&flows::RedactStep::categories, ListOf<Linked<services::RedactionCategory>>>("categories"),
      initialised<&flows::RedactStep::terms>("terms"),
      initialised<&flows::RedactStep::match_case>("matchCase"),
      initialised<&flows::RedactStep::whole_word>("wholeWord"),
      initialised<&flows::RedactStep::fill>("fill"),
  };
  static constexpr RecordInfo info{"struct variant FlowStep::Redact", fields};
};

template <>
struct Describe<flows::NumberPagesStep> {
  static constexpr Shape shape = Shape::Record;
  // Every key has a fallback, so {"op":"numberPages"} alone is a complete step. digits names its
  // codec explicitly, while the other entries take the one that their member's type selects.
  static constexpr FieldEntry fields[] = {
      initialised<&flows::NumberPagesStep::prefix>("prefix"),
      initialised<&flows::NumberPagesStep::suffix>("suffix"),
      initialised<&flows::NumberPagesStep::start_at>("startAt"),
      initialised<&flows::NumberPagesStep::digits, UsizeCodec>("digits"),
      initialised<&flows::NumberPagesStep::anchor>("anchor"),
      initialised<&flows::NumberPagesStep::font>("font"),
      initialised<&flows::NumberPagesStep::font_size>("fontSize"),
      initialised<&flows::NumberPagesStep::margin>("margin"),
      initialised<&flows::NumberPagesStep::continue_across_files>("continueAcrossFiles"),
  };
  // Labelled as a struct of its own, not as a variant of FlowStep like most of its neighbours; the
  // watermark step is labelled the same way.
  static constexpr RecordInfo info{"struct NumberPagesStep", fields};
};

template <>
struct Describe<flows::SetPropertiesStep> {
  static constexpr Shape shape = Shape::Record;
  // A key left out reads as no value, which stays distinct from an empty string. Code that applies
  // the step can therefore tell a property that was not mentioned from one given as "".
  static constexpr FieldEntry fields[] = {
      field<&flows::SetPropertiesStep::title>("title", Presence::OptionalDefaultNone),
      field<&flows::SetPropertiesStep::author>("author", Presence::OptionalDefaultNone),
      field<&flows::SetPropertiesStep::subject>("subject", Presence::OptionalDefaultNone),
      field<&flows::SetPropertiesStep::keywords>("keywords", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct variant FlowStep::SetProperties", fields};
};

template <>
struct Describe<flows::FlattenStep> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      initialised<&flows::FlattenStep::annotations>("annotations"),
      initialised<&flows::FlattenStep::form_fields>("formFields"),
  };
  static constexpr RecordInfo info{"struct variant FlowStep::Flatten", fields};
};

template <>
struct Describe<flows::WatermarkStep> {
  static constexpr Shape shape = Shape::Record;
  // text alone has no fallback; the other keys may be left out and then keep the struct's initial
  // values.
  static constexpr FieldEntry fields[] = {
      field<&flows::WatermarkStep::text>("text"),
      initialised<&flows::WatermarkStep::location>("location"),
      initialised<&flows::WatermarkStep::orientation_deg>("orientationDeg"),
      initialised<&flows::WatermarkStep::opacity>("opacity"),
      initialised<&flows::WatermarkStep::text_scale>("textScale"),
      initialised<&flows::WatermarkStep::density>("density"),
  };
  static constexpr RecordInfo info{"struct WatermarkStep", fields};
};

template <>
struct Describe<flows::FlowStep> {
  static constexpr Shape shape = Shape::Union;
  using S = flows::FlowStep;
  // The row order is that of the variant's alternatives, counted from 0: rotate is 0, numberPages
  // 3, merge 9 and exportText 11. A unit_variant has no fields and needs no Describe table, so a
  // merge step is just {"op":"merge"}. A step that gains a field needs a table and a variant row
  // instead.
  static constexpr VariantEntry variants[] = {
      variant<S, flows::RotateStep>("rotate"),
      variant<S, flows::CompressStep>("compress"),
      variant<S, flows::RedactStep>("redact"),
      variant<S, flows::NumberPagesStep>("numberPages"),
      variant<S, flows::SetPropertiesStep>("setProperties"),
      variant<S, flows::FlattenStep>("flatten"),
      unit_variant<S, flows::RemoveMarkupStep>("removeMarkup"),
      variant<S, flows::WatermarkStep>("watermark"),
      unit_variant<S, flows::ProtectStep>("protect"),
      unit_variant<S, flows::MergeStep>("merge"),
      unit_variant<S, flows::ExportMarkdownStep>("exportMarkdown"),
      unit_variant<S, flows::ExportTextStep>("exportText"),
  };
  // Stops the build when a row is out of order. The position matters twice: alternative_index
  // gives the place of the held alternative, and flow_step_constants_typescript indexes this array
  // by step kind.
  static_assert(variants_in_order<S>(variants));
  // The tag is a key beside the step's own fields, as in {"op":"rotate","degrees":90}, so no step
  // may have a field called "op".
  static constexpr UnionInfo info{"op", "internally tagged enum FlowStep", variants, &alternative_index<S>};
};

// ---- The flow and the request.

template <>
struct Describe<flows::OutputSettings> {
  static constexpr Shape shape = Shape::Record;
  // These fallbacks apply key by key when an output object is present but incomplete. They come
  // from the struct's initialisers, not from default_output_settings().
  static constexpr FieldEntry fields[] = {
      initialised<&flows::OutputSettings::pattern>("pattern"),
      initialised<&flows::OutputSettings::on_conflict>("onConflict"),
  };
  static constexpr RecordInfo info{"struct OutputSettings", fields};
};

template <>
struct Describe<flows::Flow> {
  static constexpr Shape shape = Shape::Record;
  // A missing output is filled by calling default_output_settings(), whereas "output": {} is read
  // as an object and takes the initialisers of OutputSettings. The two sources are separate, so a
  // change to the defaults has to consider both. steps has no fallback.
  static constexpr FieldEntry fields[] = {
      defaulted<&flows::Flow::name, &defaults::empty_text>("name"),
      field<&flows::Flow::steps>("steps"),
      defaulted<&flows::Flow::output, &flows::default_output_settings>("output"),
  };
  static constexpr RecordInfo info{"struct Flow", fields};
};

template <>
struct Describe<RunFlowRequest> {
  static constexpr Shape shape = Shape::Record;
  // Paths name PathCodec explicitly, per element for inputs and directly for outputDir, so that
  // they are not read by whatever codec the member's type would select. A missing password reads
  // as no value rather than as an empty one.
  static constexpr FieldEntry fields[] = {
      field<&RunFlowRequest::flow>("flow"),
      field<&RunFlowRequest::inputs, ListOf<PathCodec>>("inputs"),
      field<&RunFlowRequest::output_dir, PathCodec>("outputDir"),
      field<&RunFlowRequest::password>("password", Presence::OptionalDefaultNone),
  };
  static constexpr RecordInfo info{"struct RunFlowRequest", fields};
};

// ---- What the check finds.

template <>
struct Describe<flows::FlowIssueCode> {
  static constexpr Shape shape = Shape::Enumeration;
  static constexpr std::string_view name = "FlowIssueCode";
  // Paired with the enumerators by position, so a new code takes the same place here as in the
  // enumeration. The page chooses its wording by these strings, so a renamed one needs a matching
  // change there.
  static constexpr std::string_view names[] = {"empty",         "afterExport",    "afterProtect", "secondMerge",
                                               "nothingToFind", "emptyWatermark", "badRotation"};
};

// The message stays in the back end's replies that refuse a run; the page words an issue by its code.
template <>
struct Describe<flows::FlowIssue> {
  static constexpr Shape shape = Shape::Record;
  // step may be without a value, so whoever handles an issue must cope with one that points at no
  // step. In these tables Optional marks members of written types, and OptionalDefaultNone those
  // of types that are read.
  static constexpr FieldEntry fields[] = {
      field<&flows::FlowIssue::step>("step", Presence::Optional),
      field<&flows::FlowIssue::code>("code"),
  };
  static constexpr RecordInfo info{"struct FlowIssue", fields};
};

// ---- What a run reports.

template <>
struct Describe<flows::CategoryCount> {
  static constexpr Shape shape = Shape::Record;
  // The category goes through Linked for the same reason as in the redact step, so both use one
  // set of wire names.
  static constexpr FieldEntry fields[] = {
      field<&flows::CategoryCount::category, Linked<services::RedactionCategory>>("category"),
      field<&flows::CategoryCount::count>("count"),
  };
  static constexpr RecordInfo info{"struct CategoryCount", fields};
};

namespace o = flows::outcome;

template <>
struct Describe<o::Rotated> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&o::Rotated::pages>("pages"), field<&o::Rotated::degrees>("degrees")};
  static constexpr RecordInfo info{"struct variant StepOutcome::Rotated", fields};
};

template <>
struct Describe<o::Compressed> {
  static constexpr Shape shape = Shape::Record;
  // dpi is the one member here that may be without a value; the sizes and the image count are
  // always present.
  static constexpr FieldEntry fields[] = {
      field<&o::Compressed::before>("before"),
      field<&o::Compressed::after>("after"),
      field<&o::Compressed::images_reduced>("imagesReduced"),
      field<&o::Compressed::dpi>("dpi", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::Compressed", fields};
};

template <>
struct Describe<o::Redacted> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&o::Redacted::total>("total"),
      field<&o::Redacted::by_category>("byCategory"),
      field<&o::Redacted::pages>("pages"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::Redacted", fields};
};

template <>
struct Describe<o::PagesWithoutText> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&o::PagesWithoutText::pages>("pages")};
  static constexpr RecordInfo info{"struct variant StepOutcome::PagesWithoutText", fields};
};

template <>
struct Describe<o::ChangedOutside> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&o::ChangedOutside::pages>("pages")};
  static constexpr RecordInfo info{"struct variant StepOutcome::ChangedOutside", fields};
};

template <>
struct Describe<o::RemovedWhole> {
  static constexpr Shape shape = Shape::Record;
  // LinkedReply is enough here because results only leave through this file's writers, and those
  // emit no reading code.
  static constexpr FieldEntry fields[] = {
      field<&o::RemovedWhole::kinds, ListOf<LinkedReply<redact::WholeRemoval>>>("kinds"),
      field<&o::RemovedWhole::pages>("pages"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::RemovedWhole", fields};
};

template <>
struct Describe<o::Numbered> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&o::Numbered::pages>("pages"),
      field<&o::Numbered::first>("first"),
      field<&o::Numbered::last>("last"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::Numbered", fields};
};

template <>
struct Describe<o::PropertiesSet> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&o::PropertiesSet::fields>("fields")};
  static constexpr RecordInfo info{"struct variant StepOutcome::PropertiesSet", fields};
};

template <>
struct Describe<o::Flattened> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&o::Flattened::flattened>("flattened"),
      field<&o::Flattened::skipped>("skipped"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::Flattened", fields};
};

template <>
struct Describe<o::MarkupRemoved> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&o::MarkupRemoved::annotations>("annotations"),
      field<&o::MarkupRemoved::layers>("layers"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::MarkupRemoved", fields};
};

template <>
struct Describe<o::Watermarked> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&o::Watermarked::pages>("pages")};
  static constexpr RecordInfo info{"struct variant StepOutcome::Watermarked", fields};
};

template <>
struct Describe<o::Merged> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&o::Merged::files>("files"),
      field<&o::Merged::pages>("pages"),
      field<&o::Merged::left_out>("leftOut"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::Merged", fields};
};

template <>
struct Describe<o::Exported> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&o::Exported::format>("format"),
      field<&o::Exported::characters>("characters"),
  };
  static constexpr RecordInfo info{"struct variant StepOutcome::Exported", fields};
};

template <>
struct Describe<flows::StepOutcome> {
  static constexpr Shape shape = Shape::Union;
  using S = flows::StepOutcome;
  // The rows follow the alternatives of StepOutcome, not the order of the tables above:
  // changedOutside and removedWhole come last, at 13 and 14, although their tables stand next to
  // the redaction ones. Add a new outcome at the place its alternative has in the variant.
  static constexpr VariantEntry variants[] = {
      variant<S, o::Rotated>("rotated"),
      variant<S, o::Compressed>("compressed"),
      variant<S, o::Redacted>("redacted"),
      unit_variant<S, o::NothingToRedact>("nothingToRedact"),
      variant<S, o::PagesWithoutText>("pagesWithoutText"),
      variant<S, o::Numbered>("numbered"),
      variant<S, o::PropertiesSet>("propertiesSet"),
      variant<S, o::Flattened>("flattened"),
      variant<S, o::MarkupRemoved>("markupRemoved"),
      variant<S, o::Watermarked>("watermarked"),
      unit_variant<S, o::Protected>("protected"),
      variant<S, o::Merged>("merged"),
      variant<S, o::Exported>("exported"),
      variant<S, o::ChangedOutside>("changedOutside"),
      variant<S, o::RemovedWhole>("removedWhole"),
  };
  static_assert(variants_in_order<S>(variants));
  // Outcomes are tagged with "kind", where steps use "op". Neither an outcome nor a progress event
  // may have a field of that name.
  static constexpr UnionInfo info{"kind", "internally tagged enum StepOutcome", variants, &alternative_index<S>};
};

template <>
struct Describe<flows::FlowNote> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&flows::FlowNote::step>("step"),
      field<&flows::FlowNote::detail>("detail"),
      field<&flows::FlowNote::text>("text"),
  };
  static constexpr RecordInfo info{"struct FlowNote", fields};
};

template <>
struct Describe<flows::FlowFileResult> {
  static constexpr Shape shape = Shape::Record;
  using R = flows::FlowFileResult;
  // The table does not tie ok to error or to the output keys. Each is written as the result holds
  // it, so the code that fills the result has to keep them consistent.
  static constexpr FieldEntry fields[] = {
      field<&R::inputs>("inputs"),
      field<&R::ok>("ok"),
      field<&R::error>("error", Presence::Optional),
      field<&R::pending_merge>("pendingMerge"),
      field<&R::output_name>("outputName", Presence::Optional),
      field<&R::output_kind>("outputKind"),
      field<&R::input_size>("inputSize"),
      field<&R::output_size>("outputSize"),
      field<&R::notes>("notes"),
      field<&R::numbered_pages>("numberedPages"),
      field<&R::location>("location", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct FlowFileResult", fields};
};

template <>
struct Describe<flows::FlowRunSummary> {
  static constexpr Shape shape = Shape::Record;
  // summaryLocation may be without a value, so a reader of the summary cannot count on a location
  // being there.
  static constexpr FieldEntry fields[] = {
      field<&flows::FlowRunSummary::results>("results"),
      field<&flows::FlowRunSummary::cancelled>("cancelled"),
      field<&flows::FlowRunSummary::summary_location>("summaryLocation", Presence::Optional),
  };
  static constexpr RecordInfo info{"struct FlowRunSummary", fields};
};

namespace p = flows::progress;

template <>
struct Describe<p::FileStarted> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {
      field<&p::FileStarted::index>("index"),
      field<&p::FileStarted::total>("total"),
      field<&p::FileStarted::name>("name"),
  };
  static constexpr RecordInfo info{"struct variant FlowProgress::FileStarted", fields};
};

template <>
struct Describe<p::FileFinished> {
  static constexpr Shape shape = Shape::Record;
  // Carries the same index and total as FileStarted, which lets a listener match a finished file
  // to its start without comparing names.
  static constexpr FieldEntry fields[] = {
      field<&p::FileFinished::index>("index"),
      field<&p::FileFinished::total>("total"),
      field<&p::FileFinished::result>("result"),
  };
  static constexpr RecordInfo info{"struct variant FlowProgress::FileFinished", fields};
};

template <>
struct Describe<p::Merging> {
  static constexpr Shape shape = Shape::Record;
  static constexpr FieldEntry fields[] = {field<&p::Merging::files>("files")};
  static constexpr RecordInfo info{"struct variant FlowProgress::Merging", fields};
};

template <>
struct Describe<flows::FlowProgress> {
  static constexpr Shape shape = Shape::Union;
  using S = flows::FlowProgress;
  // Tags are unique within one union only. "merging" here and "merged" in StepOutcome belong to
  // different unions, although both are tagged with "kind".
  static constexpr VariantEntry variants[] = {
      variant<S, p::FileStarted>("fileStarted"),
      variant<S, p::FileFinished>("fileFinished"),
      variant<S, p::Merging>("merging"),
  };
  static_assert(variants_in_order<S>(variants));
  static constexpr UnionInfo info{"kind", "internally tagged enum FlowProgress", variants, &alternative_index<S>};
};

// ---- The channel argument.

template <>
struct Codec<ChannelArgument> {
  using value_type = ChannelArgument;
  // Accepts a string made of the prefix and a decimal id: "__CHANNEL__:7" gives id 7, while a bare
  // "7" is refused. The mode is ignored, so the form is the same in each. out is assigned only on
  // success.
  static bool read(const Json& value, Mode, ChannelArgument& out, ReadError& error) {
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    std::string text;
    if (!read_string(value, text, error)) return false;
    // digits is a view into text, so text must outlive the parse. Without the prefix the view
    // covers the whole string, but the next line then never parses it.
    const std::string_view digits = std::string_view(text).substr(text.starts_with(kPrefix) ? kPrefix.size() : 0);
    // A missing prefix and an unparsable number both end as an empty optional, so one check below
    // handles the two cases with the same error.
    const auto id = text.starts_with(kPrefix) ? util::parse_u64(digits) : std::nullopt;
    if (!id) {
      error = invalid_value(value, "a channel");
      return false;
    }
    out.id = *id;
    return true;
  }
  // The counterpart of read: id 7 becomes "__CHANNEL__:7". The prefix is spelled out again here,
  // so a change to kPrefix has to be made in both places.
  static void write(std::string& out, const ChannelArgument& value) {
    write_string(out, "__CHANNEL__:" + util::format_uint(value.id));
  }
  // The declared shape is a plain string. The prefix rule is not part of it and is enforced only
  // in read.
  static const WireType& wire_type() { return plain_wire_type<WireKind::String>(); }
};

}  // namespace vellum::records::detail

// These stand at global scope because an explicit instantiation must be in a namespace that
// encloses its template. Types nested in a listed one, such as the steps inside Flow, need no line
// of their own. OnConflict has both lines because it also travels alone in both directions.
VELLUM_RECORDS_READER(vellum::flows::OnConflict);
VELLUM_RECORDS_WRITER(vellum::flows::OnConflict);
VELLUM_RECORDS_READER(vellum::records::RunFlowRequest);
VELLUM_RECORDS_READER(vellum::flows::Flow);
// The list is what gets instantiated, so this line provides no separate write_json for a single
// FlowIssue.
VELLUM_RECORDS_WRITER(std::vector<vellum::flows::FlowIssue>);
VELLUM_RECORDS_READER(vellum::records::ChannelArgument);
// An optional argument is a distinct type to the templates, so the line above does not cover it.
VELLUM_RECORDS_READER(std::optional<vellum::records::ChannelArgument>);
VELLUM_RECORDS_WRITER(vellum::flows::FlowProgress);
VELLUM_RECORDS_WRITER(vellum::flows::FlowRunSummary);

namespace vellum::records {

namespace {

// Builds one step per index, each holding that alternative with its initial values. An index
// beyond the last alternative fails to compile.
template <std::size_t... I>
std::array<flows::FlowStep, sizeof...(I)> initial_steps(std::index_sequence<I...>) {
  // in_place_index with no further arguments value-initialises the alternative, so the member
  // initialisers apply. These are the same values that an initialised key falls back to when it is
  // missing.
  return {flows::FlowStep(std::in_place_index<I>)...};
}

// Starts from an empty string, so the result is this step's JSON alone and can be spliced into a
// larger text.
std::string step_json(const flows::FlowStep& step) {
  std::string out;
  detail::Codec<flows::FlowStep>::write(out, step);
  return out;
}

}  // namespace

// Generates TypeScript source from the live tables. The mapped type in the text demands an entry
// for each op, so a kind missing from step_kinds() shows up as a type error when the page is
// compiled.
std::string flow_step_constants_typescript() {
  const auto& variants = detail::Describe<flows::FlowStep>::variants;
  const auto initial = initial_steps(std::make_index_sequence<flows::kStepKindCount>());
  std::string out =
      "/** Each flow step kind under its op: the step with every key at its default (what a saved step that\n"
      " * leaves a key out holds), the step the page adds, and whether its output ends the flow (nothing may\n"
      " * follow it). Written from the back end's step table. */\n"
      "export const FLOW_STEP_KINDS: {\n"
      "\treadonly [O in FlowStep['op']]: { readonly defaults: Extract<FlowStep, { op: O }>; "
      "readonly added: Extract<FlowStep, { op: O }>; readonly endsFlow: boolean };\n"
      "} = {\n";
  // The entries come out in the order of step_kinds(), but tag and defaults are looked up by the
  // kind's value, so that table need not be sorted like the variant.
  for (const flows::StepKindInfo& kind : flows::step_kinds()) {
    // Relies on the kind's numeric value being the index of its alternative: a kind of value 3
    // takes the tag "numberPages" and the initial step at 3.
    const auto i = static_cast<std::size_t>(kind.kind);
    // The tag is written unquoted as a property name, so each must be a valid TypeScript
    // identifier; one with a hyphen would break the output. endsFlow is true exactly when the kind
    // has after set.
    out += "\t" + std::string(variants[i].tag) + ": { defaults: " + step_json(initial[i]) +
           ", added: " + step_json(kind.added()) + ", endsFlow: " + (kind.after ? "true" : "false") + " },\n";
  }
  out += "};\n";
  std::string output;
  // Uses the same function that fills a missing output in Flow, so the page's new flow and a saved
  // flow without output start from equal settings.
  detail::Codec<flows::OutputSettings>::write(output, flows::default_output_settings());
  out += "\n/** The output settings of a new flow. */\nexport const FLOW_OUTPUT_DEFAULTS: Required<OutputSettings> = " +
         output + ";\n";
  return out;
}

}  // namespace vellum::records
