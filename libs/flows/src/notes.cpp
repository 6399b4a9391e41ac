/*
 * Words the results of a run: the sentence for each step outcome, byte sizes, redaction counts and
 * the plain-text summary of a whole run. Sentences come from the step kinds' rows; make_flow_note
 * stores one beside its outcome, and flow_summary_text later prints that stored text rather than
 * wording it again.
 */
#include "vellum/flows/notes.hpp"

#include <cmath>
#include <string_view>

#include "phrases.hpp"
#include "vellum/flows/step_kinds.hpp"
#include "vellum/flows/validation.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::flows {
namespace {

using phrases::count_phrase;
using phrases::Noun;

Noun category_noun(services::RedactionCategory category) {
  switch (category) {
    case services::RedactionCategory::Email: return {"email address", "email addresses"};
    case services::RedactionCategory::Phone: return {"phone number", "phone numbers"};
    case services::RedactionCategory::Ssn: return {"SSN", "SSNs"};
    case services::RedactionCategory::Card: return {"card number", "card numbers"};
    case services::RedactionCategory::Iban: return {"IBAN", "IBANs"};
    case services::RedactionCategory::Term: break;
  }
  return {"word", "words"};
}

// The whole number nearest to value, a tie going to the even one (std::round would take 2.5 to 3).
std::uint64_t round_half_even(double value) {
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  // 2.5 splits into 2 and 0.5 and stays 2 because 2 is even; 3.5 goes up to 4.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1;
  return static_cast<std::uint64_t>(whole);
}

std::string joined(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The first part of a result's line and what follows it.
std::string result_line(const FlowFileResult& result) {
  const std::string inputs = joined(result.inputs, " + ");
  // The order of these checks matters: an error wins, so a file that failed on its way to a merge
  // reads as failed. The location the host gave is preferred to the planned output name.
  if (result.error) return inputs + " — failed: " + *result.error;
  if (result.pending_merge) return inputs + " — into the merge";
  if (result.location) return inputs + " → " + *result.location;
  if (!result.output_name) return inputs;
  return inputs + " → " + *result.output_name;
}

}  // namespace

// Whole bytes below 1024, whole KB below 1 MiB, then MB with one decimal. 2560 bytes are 2.5 KB
// and print as "2 KB", since ties go to the even number; 1572864 bytes are 15 tenths and print as
// "1.5 MB".
std::string format_byte_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes < kKiB) return util::format_uint(bytes) + " B";
  if (bytes < kMiB) return util::format_uint(round_half_even(static_cast<double>(bytes) / kKiB)) + " KB";
  // Tenths of a MiB: bytes × 10 and the division by 2^20 are exact in double precision.
  const std::uint64_t tenths = round_half_even(static_cast<double>(bytes) * 10.0 / kMiB);
  return util::format_uint(tenths / 10) + "." + util::format_uint(tenths % 10) + " MB";
}

// Finds the sentence by the outcome's index in the variant, so a row must name the index of the
// alternative its function expects. Rows without a text function are passed over.
std::string step_note_text(const StepOutcome& outcome) {
  for (const StepKindInfo& kind : step_kinds()) {
    for (const OutcomeSentence& sentence : kind.reports) {
      if (sentence.text != nullptr && sentence.outcome == outcome.index()) return sentence.text(outcome);
    }
  }
  return {};  // not met: every outcome has its row (step_kinds.cpp)
}

// The text is made before the outcome is moved into the note.
FlowNote make_flow_note(std::uint64_t step, StepOutcome outcome) {
  std::string text = step_note_text(outcome);
  return FlowNote{step, std::move(outcome), std::move(text)};
}

// Keeps the order of the counts given, as in "2 email addresses, 1 SSN"; no counts give an empty
// text.
std::string redaction_counts_text(std::span<const CategoryCount> counts) {
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i != 0) out += ", ";
    out += count_phrase(counts[i].count, category_noun(counts[i].category));
  }
  return out;
}

// Writes a head with the flow's name, steps and totals, then a block for each result with its
// notes indented. The steps are named from flow, so it must be the flow that produced the results,
// as each note refers to its step by index.
std::string flow_summary_text(const Flow& flow, std::span<const FlowFileResult> results, bool cancelled) {
  std::string out;
  const std::string_view name = util::trim_white_space(flow.name);
  out += "Flow: " + (name.empty() ? std::string("Untitled flow") : std::string(name)) + "\n";

  out += "Steps: ";
  for (std::size_t i = 0; i < flow.steps.size(); ++i) {
    if (i != 0) out += " → ";
    out += step_display_name(flow.steps[i]);
  }
  out += "\n";

  std::uint64_t written = 0;
  std::uint64_t failed = 0;
  for (const FlowFileResult& result : results) {
    // An entry marked as going into a merge is no output of its own, so it counts neither way.
    if (result.pending_merge) continue;
    ++(result.ok ? written : failed);
  }
  out += "Outputs: " + util::format_uint(written) + " written, " + util::format_uint(failed) + " failed" +
         (cancelled ? " (stopped before the end)" : "") + "\n";

  for (const FlowFileResult& result : results) {
    out += "\n";
    out += result_line(result) + "\n";
    for (const FlowNote& note : result.notes) {
      // A note whose index lies beyond the flow's steps is labelled "Step" instead of reading past
      // the list.
      const std::string_view step =
          note.step < flow.steps.size() ? step_display_name(flow.steps[note.step]) : std::string_view("Step");
      out += "  " + std::string(step) + ": " + note.text + "\n";
    }
  }
  return out;
}

}  // namespace vellum::flows
