#include "vellum/flows/notes.hpp"

#include <cmath>
#include <string_view>

#include "vellum/flows/validation.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::session {
namespace {

struct Noun {
  std::string_view one;
  std::string_view many;
};

constexpr Noun kPages{"page", "pages"};
constexpr Noun kImages{"image", "images"};
constexpr Noun kItems{"item", "items"};
constexpr Noun kAnnotations{"annotation", "annotations"};
constexpr Noun kLayers{"markup layer", "markup layers"};
constexpr Noun kFiles{"file", "files"};
constexpr Noun kCharacters{"character", "characters"};
constexpr Noun kFlattenedObjects{"annotation or field", "annotations and fields"};

std::string count_phrase(std::uint64_t count, const Noun& noun) {
  if (count == 1) return "1 " + std::string(noun.one);
  return util::format_uint(count) + " " + std::string(noun.many);
}

Noun category_noun(RedactionCategory category) {
  switch (category) {
    case RedactionCategory::Email: return {"email address", "email addresses"};
    case RedactionCategory::Phone: return {"phone number", "phone numbers"};
    case RedactionCategory::Ssn: return {"SSN", "SSNs"};
    case RedactionCategory::Card: return {"card number", "card numbers"};
    case RedactionCategory::Iban: return {"IBAN", "IBANs"};
    case RedactionCategory::Term: break;
  }
  return {"word", "words"};
}

std::string page_list(std::span<const std::uint32_t> pages) {
  std::string out = pages.size() == 1 ? "page " : "pages ";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i != 0) out += ", ";
    out += util::format_uint(pages[i]);
  }
  return out;
}

std::string_view format_name(OutputKind kind) {
  switch (kind) {
    case OutputKind::Pdf: return "PDF";
    case OutputKind::Markdown: return "Markdown";
    case OutputKind::Text: break;
  }
  return "plain text";
}

// The whole number nearest to value, a tie going to the even one (std::round would take 2.5 to 3).
std::uint64_t round_half_even(double value) {
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1;
  return static_cast<std::uint64_t>(whole);
}

std::string sentence(const outcome::Rotated& o) {
  return "Rotated " + count_phrase(o.pages, kPages) + " by " + util::format_int(o.degrees) + "°";
}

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

std::string sentence(const outcome::Numbered& o) {
  if (o.pages == 1) return "Numbered 1 page (" + o.first + ")";
  return "Numbered " + util::format_uint(o.pages) + " pages (" + o.first + " – " + o.last + ")";
}

std::string sentence(const outcome::PropertiesSet& o) {
  if (o.fields.empty()) return "Properties unchanged";
  std::string text = "Set ";
  for (std::size_t i = 0; i < o.fields.size(); ++i) {
    if (i != 0) text += ", ";
    text += o.fields[i];
  }
  return text;
}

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
  if (result.error) return inputs + " — failed: " + *result.error;
  if (result.pending_merge) return inputs + " — into the merge";
  if (result.location) return inputs + " → " + *result.location;
  if (!result.output_name) return inputs;
  return inputs + " → " + *result.output_name;
}

}  // namespace

std::string format_byte_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes < kKiB) return util::format_uint(bytes) + " B";
  if (bytes < kMiB) return util::format_uint(round_half_even(static_cast<double>(bytes) / kKiB)) + " KB";
  // Tenths of a MiB: bytes × 10 and the division by 2^20 are exact in double precision.
  const std::uint64_t tenths = round_half_even(static_cast<double>(bytes) * 10.0 / kMiB);
  return util::format_uint(tenths / 10) + "." + util::format_uint(tenths % 10) + " MB";
}

std::string step_note_text(const StepOutcome& outcome) {
  return std::visit([](const auto& o) { return sentence(o); }, outcome);
}

FlowNote make_flow_note(std::uint64_t step, StepOutcome outcome) {
  std::string text = step_note_text(outcome);
  return FlowNote{step, std::move(outcome), std::move(text)};
}

std::string redaction_counts_text(std::span<const CategoryCount> counts) {
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i != 0) out += ", ";
    out += count_phrase(counts[i].count, category_noun(counts[i].category));
  }
  return out;
}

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
    if (result.pending_merge) continue;
    ++(result.ok ? written : failed);
  }
  out += "Outputs: " + util::format_uint(written) + " written, " + util::format_uint(failed) + " failed" +
         (cancelled ? " (stopped before the end)" : "") + "\n";

  for (const FlowFileResult& result : results) {
    out += "\n";
    out += result_line(result) + "\n";
    for (const FlowNote& note : result.notes) {
      const std::string_view step =
          note.step < flow.steps.size() ? step_display_name(flow.steps[note.step]) : std::string_view("Step");
      out += "  " + std::string(step) + ": " + note.text + "\n";
    }
  }
  return out;
}

}  // namespace vellum::session
