// A flow step run through its kind's row, and the steps that edit the document model alone.

#include "vellum/flows/steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "step_support.hpp"
#include "vellum/crypt/protect.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/flows/step_kinds.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/stamps/page_numbers.hpp"
#include "vellum/stamps/stamp_style.hpp"
#include "vellum/stamps/watermark.hpp"
#include "vellum/util/sizes.hpp"

namespace vellum::flows {

namespace flow_steps {

// The view is copied into a string first because a literal and a string_view cannot be joined with
// +.
std::string unreadable(std::string_view lower_text) {
  return "this file could not be read as a PDF (" + std::string(lower_text) + ")";
}

}  // namespace flow_steps

namespace {

// The upper limit run_number_pages puts on a label's digit setting; it must fit in 16 bits, as the
// limited value is narrowed to that.
constexpr std::size_t kMaxLabelDigits = 20;

using util::saturating_add;

// The index counts from 0 but odd and even are meant as a reader counts pages, from 1. Odd
// therefore takes the even indices: in a five-page file it selects indices 0, 2 and 4, which are
// pages 1, 3 and 5.
bool selected(PageSelection pages, std::uint32_t index) {
  switch (pages) {
    case PageSelection::Odd: return index % 2 == 0;
    case PageSelection::Even: return index % 2 == 1;
    case PageSelection::All: break;
  }
  return true;
}

}  // namespace

// Builds a result with exactly one note. Other members keep their defaults, so a run that has more
// to tell, as run_number_pages does, sets it afterwards.
StepResult step_result_with_note(session::Bytes bytes, StepOutcome note) {
  StepResult result;
  result.notes.push_back(std::move(note));
  result.output = std::move(bytes);
  return result;
}

// An unset step value keeps the current text, or gives an empty string if there is none. A set
// value replaces the current text even when it is empty. The placeholder is matched exactly, so
// "{Name}" stays as written.
std::string expand_name_placeholder(std::string_view stem, const std::optional<std::string>& step_value,
                                    const std::optional<std::string>& current_value) {
  if (!step_value) return current_value.value_or(std::string());
  constexpr std::string_view kPlaceholder = "{name}";
  const std::string_view value = *step_value;
  std::string out;
  for (std::size_t pos = 0;;) {
    // The search runs over the step's value and never over `out`, so a stem that itself contains
    // "{name}" is not expanded again. For "{name} - {name}" and the stem "a" it finds 0, then 9,
    // then nothing, and returns "a - a".
    const std::size_t found = value.find(kPlaceholder, pos);
    if (found == std::string_view::npos) {
      out.append(value.substr(pos));
      return out;
    }
    out.append(value.substr(pos, found - pos));
    out.append(stem);
    pos = found + kPlaceholder.size();
  }
}

namespace flow_steps {

StepRun run_rotate(const StepContext&, const RotateStep& step, session::Bytes bytes) {
  return edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    auto count = doc::doc_page_count(model);
    if (!count) return std::unexpected(count.error().message());
    // Can stay 0, for example with Even on a one-page file; the run still succeeds and reports no
    // pages turned.
    std::uint32_t turned = 0;
    for (std::uint32_t index = 0; index < *count; ++index) {
      if (!selected(step.pages, index)) continue;
      // A page that fails ends the run. Pages turned before it changed only the model in memory,
      // which edit_pdf then drops without saving.
      if (auto rotated = doc::doc_rotate_page(model, index, step.degrees); !rotated)
        return std::unexpected(rotated.error().message());
      ++turned;
    }
    return outcome::Rotated{turned, step.degrees};
  });
}

StepRun run_number_pages(const StepContext& context, const NumberPagesStep& step, session::Bytes bytes) {
  const stamps::StampStyle style =
      stamps::build_stamp_style(step.anchor, step.font, step.font_size, {0, 0, 0}, 1, step.margin);
  stamps::PageNumberLabel label;
  label.prefix = step.prefix;
  label.suffix = step.suffix;
  // With start_at 1 and 12 pages carried over, this file starts at 13. The sum stops at the
  // largest value instead of wrapping round to a small number.
  label.start_at = step.continue_across_files ? saturating_add(step.start_at, context.carried) : step.start_at;
  // The limit is applied in 64 bits before narrowing; narrowed first, 65537 would turn into 1.
  label.digits = static_cast<std::uint16_t>(std::min<std::uint64_t>(step.digits, kMaxLabelDigits));

  // Declared outside the lambda because edit_pdf takes only the outcome from it; the count is put
  // on the result after the save.
  std::uint64_t numbered = 0;
  auto result = edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    auto count = doc::doc_page_count(model);
    if (!count) return std::unexpected(count.error().message());
    // Every page is numbered, named by its index from 0 up to the count minus 1.
    std::vector<std::uint32_t> pages(*count);
    for (std::uint32_t i = 0; i < *count; ++i) pages[i] = i;
    if (auto stamped = stamps::stamp_page_numbers(model, pages, label, style); !stamped)
      return std::unexpected(stamped.error().message());
    numbered = *count;
    return outcome::Numbered{*count, stamps::format_page_label(label, 0), stamps::format_page_label(label, *count - 1)};
  });
  // Set only on success, since a failed run holds an error and has no result to write to.
  if (result) result->numbered_pages = numbered;
  return result;
}

StepRun run_set_properties(const StepContext& context, const SetPropertiesStep& step, session::Bytes bytes) {
  return edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    // Read before anything is written: the update carries all four properties, so one the step
    // leaves unset has to be handed its present value.
    const metadata::DocProperties current = metadata::doc_read_properties(model);
    const metadata::PropertiesUpdate update{
        expand_name_placeholder(context.stem, step.title, current.title),
        expand_name_placeholder(context.stem, step.author, current.author),
        expand_name_placeholder(context.stem, step.subject, current.subject),
        expand_name_placeholder(context.stem, step.keywords, current.keywords),
    };
    const auto now = static_cast<std::int64_t>(util::unix_now());
    if (auto written = metadata::doc_write_properties(model, update, now); !written)
      return std::unexpected(written.error().message());
    outcome::PropertiesSet set;
    // Lists what the step sets, in this fixed order, whether or not the text changes. If none is
    // set the list stays empty and the sentence becomes "Properties unchanged".
    if (step.title) set.fields.emplace_back("title");
    if (step.author) set.fields.emplace_back("author");
    if (step.subject) set.fields.emplace_back("subject");
    if (step.keywords) set.fields.emplace_back("keywords");
    return set;
  });
}

StepRun run_watermark(const StepContext&, const WatermarkStep& step, session::Bytes bytes) {
  auto location = stamps::parse_watermark_location(step.location);
  if (!location) return std::unexpected(location.error().message());
  stamps::WatermarkSpec spec;
  spec.text = step.text;
  // 1.5 becomes 1 and -0.2 becomes 0. NaN has no order, so std::clamp must not be given one; it is
  // passed on as it is for the stamping call to deal with.
  spec.opacity = std::isnan(step.opacity) ? step.opacity : std::clamp(step.opacity, 0.0f, 1.0f);
  spec.text_scale = step.text_scale;
  spec.density = step.density;
  spec.orientation_deg = step.orientation_deg;
  spec.location = *location;
  return edit_pdf(bytes, [&](doc::DocModel& model) -> std::expected<StepOutcome, std::string> {
    auto count = doc::doc_page_count(model);
    if (!count) return std::unexpected(count.error().message());
    if (auto stamped = stamps::stamp_watermark(model, spec); !stamped)
      return std::unexpected(stamped.error().message());
    return outcome::Watermarked{*count};
  });
}

// The password comes from the run's context and not from the step. This run encrypts the bytes
// directly instead of going through edit_pdf, so no modification date is stamped here.
StepRun run_protect(const StepContext& context, const ProtectStep&, session::Bytes bytes) {
  const std::optional<std::string>& password = context.password;
  if (!password || password->empty()) return std::unexpected(std::string("no password was given for this run"));
  const crypt::EncryptPermissions everything{true, true, true, true, true, true, true, true};
  auto encrypted = crypt::encrypt_pdf_bytes(bytes, *password, *password, everything);
  if (!encrypted) return std::unexpected(encrypted.error().message());
  return step_result_with_note(std::move(*encrypted), outcome::Protected{});
}

// Gives the merge row a function to call like any other, so a merge step that reaches
// run_flow_step ends in an error text.
StepRun run_merge(const StepContext&, const MergeStep&, session::Bytes) {
  return std::unexpected(std::string("a merge cannot run on one file at a time"));
}

}  // namespace flow_steps

StepRun run_flow_step(const engine::PdfEngine& engine, const FlowStep& step, session::Bytes bytes,
                      std::string_view stem, const std::optional<std::string>& password, std::uint64_t carried) {
  // Must come before the lookup: a variant left without a value by an exception has no alternative
  // from which to find a row.
  if (step.valueless_by_exception()) return std::unexpected(std::string("this step is not known"));
  const StepContext context{engine, stem, password, carried};
  // Row and step agree because the row is found from the step, which is what the std::get in
  // run_as relies on.
  return step_kind_info(step_kind(step)).run(context, step, std::move(bytes));
}

}  // namespace vellum::flows
