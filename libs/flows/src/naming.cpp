/*
 * Turns a file-name pattern, an input's stem and the kind of output into the name a result is
 * written under. input_stem cuts the stem from the input's name, flow_output_name fills and cleans
 * the pattern, and unique_output_name tries numbered variants until one is free. Nothing here
 * keeps state or looks at the disk: whether a name is taken is asked of the caller.
 */
#include "vellum/flows/naming.hpp"

#include <algorithm>

#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::flows {
namespace {

bool has_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (util::is_white_space(util::next_code_point(text, pos))) return true;
  }
  return false;
}

// The characters that become "-" in a file name: path separators, the other punctuation listed,
// and the control ranges 0x00-0x1F, 0x7F and 0x80-0x9F.
bool reserved(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|': return true;
    default: return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
  }
}

std::string_view trim_dots(std::string_view text) {
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// The size check must come first, or the subtraction for the tail would wrap around. Bytes outside
// A-Z compare exactly.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

std::string input_stem(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view component = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = component.rfind('.');
  // A leading dot starts a name, not an extension, so ".profile" stays whole.
  if (dot == std::string_view::npos || dot == 0) return std::string(component);
  const std::string_view extension = component.substr(dot + 1);
  // What follows the last dot counts as an extension only if it is non-empty and free of white
  // space: "report.v2.pdf" gives "report.v2", while "Vol. 2 draft" stays whole.
  if (extension.empty() || has_white_space(extension)) return std::string(component);
  return std::string(component.substr(0, dot));
}

std::string_view output_extension(OutputKind kind) {
  switch (kind) {
    case OutputKind::Markdown: return "md";
    case OutputKind::Text: return "txt";
    case OutputKind::Pdf: break;
  }
  return "pdf";
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = util::next_code_point(text, pos);
    if (reserved(c)) {
      out += '-';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string flow_output_name(std::string_view pattern, std::string_view stem, OutputKind kind) {
  std::string_view trimmed = util::trim_white_space(pattern);
  // Held in a local because trimmed is a view that may point into it until the pattern is filled.
  const std::string fallback = default_output_pattern();
  if (trimmed.empty()) trimmed = fallback;

  constexpr std::string_view kPlaceholder = "{name}";
  std::string filled;
  for (std::size_t pos = 0;;) {
    const std::size_t found = trimmed.find(kPlaceholder, pos);
    if (found == std::string_view::npos) {
      filled.append(trimmed.substr(pos));
      break;
    }
    filled.append(trimmed.substr(pos, found - pos));
    filled.append(stem);
    // Searching goes on in the pattern, not in the filled text, so a stem that itself contains
    // "{name}" is not expanded again.
    pos = found + kPlaceholder.size();
  }

  // Sanitising comes after filling so that it covers the stem too. White space is trimmed again
  // after the dots, which may have hidden some.
  const std::string sanitised = sanitize_file_name(filled);
  std::string name(util::trim_white_space(trim_dots(util::trim_white_space(sanitised))));
  // Drops at most one known ending, so the right one can be added below: "report-processed.pdf"
  // exported as Markdown becomes "report-processed.md".
  for (std::string_view ending : {".pdf", ".md", ".txt"}) {
    if (name.size() > ending.size() && ends_with_ignoring_ascii_case(name, ending)) {
      name.erase(name.size() - ending.size());
      break;
    }
  }
  if (name.empty()) name = stem.empty() ? std::string("output") : std::string(stem);
  name += '.';
  name += output_extension(kind);
  return name;
}

// Puts the number before the last extension: "a.pdf" with 2 gives "a (2).pdf". Values of n below 2
// return the name unchanged.
std::string numbered_output_name(std::string_view name, std::uint64_t n) {
  if (n < 2) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const bool split = dot != std::string_view::npos && dot != 0;
  const std::string_view base = split ? name.substr(0, dot) : name;
  const std::string_view ending = split ? name.substr(dot) : std::string_view{};
  std::string out(base);
  out += " (";
  out += util::format_uint(n);
  out += ')';
  out += ending;
  return out;
}

// Tries the plain name first, then " (2)", " (3)" and so on; it returns only once taken answers
// false.
std::string unique_output_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = numbered_output_name(name, n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace vellum::flows
