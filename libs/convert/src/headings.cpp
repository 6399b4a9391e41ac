// Structure from typography alone: the heading test and heading levels, list markers, and the
// font family the writers name.
#include <algorithm>
#include <cmath>

#include "layout_stages.hpp"
#include "vellum/util/order.hpp"
#include "vellum/util/text.hpp"

namespace vellum::convert {

namespace {

// The Unicode lookup starts at 0xAA, the first letter beyond ASCII. Text such as "12.5 %" has no
// letter.
bool has_letter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = util::next_code_point(text, pos);
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
    if (c >= 0xAA && util::is_alphabetic(c)) return true;
  }
  return false;
}

// Hyphen, asterisk and dashes also open ordinary text, so is_list_item asks for a white space
// behind them.
bool is_bullet(char32_t c) {
  switch (c) {
    case 0x2A:
    case 0x2D:
    case 0xB7:
    case 0x2013:
    case 0x2014:
    case 0x2022:
    case 0x2023:
    case 0x25A0:
    case 0x25A1:
    case 0x25AA:
    case 0x25CB:
    case 0x25CF:
    case 0x25E6: return true;
    default: return false;
  }
}

// Changes only ASCII capitals; the bytes of longer UTF-8 characters pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The length test comes first, since the subtraction would otherwise wrap and substr would throw.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Also true when there is nothing but spaces, so callers must test for text themselves.
bool all_bold(std::span<const TextPiece> pieces) {
  for (const auto& piece : pieces)
    for (const auto& c : piece.chars)
      if (!is_space(c.ch) && !c.bold) return false;
  return true;
}

// Tries size first, then boldness under stricter conditions. The index must be valid, and the
// lines must stand in reading order because the next one is consulted.
HeadingTest heading_kind(std::span<const TextLine* const> lines, std::size_t index, const LayoutStats& stats) {
  const TextLine& line = *lines[index];
  const float m = dominant_size(line.pieces);
  HeadingTest none{HeadingKind::None, m};
  const std::string text = line_text(line);
  const std::string_view trimmed = util::trim_white_space(text);
  const std::size_t n = util::count_code_points(trimmed);
  if (line.pieces.size() > 1 || n < 1 || n > 120) return none;
  const float body = stats.body_size;
  // With body text of 10, a size of 12 passes and 11 goes on to the bold test. Large lines return
  // here, so a closing full stop does not rule them out.
  if (m >= 1.15f * body) return {HeadingKind::Size, m};
  // A bold heading may be slightly smaller than the body: down to about 9.4 for a body of 10.
  if (!all_bold(line.pieces) || n > 80 || m < body - 0.6f) return none;
  if (ends_with(trimmed, ",") || ends_with(trimmed, ".") || ends_with(trimmed, ";")) return none;
  if (!has_letter(trimmed)) return none;
  // Bold lines that follow closely are read as a bold paragraph. With a pitch of 12, a next
  // baseline up to 14.4 further on is close, and so is one higher up the page, whose gap is
  // negative.
  if (index + 1 < lines.size()) {
    const TextLine& next = *lines[index + 1];
    const float gap = next.baseline - line.baseline;
    const float spacing = stats.line_pitch ? *stats.line_pitch : 1.3f * m;
    if (gap <= 1.2f * spacing && all_bold(next.pieces)) return none;
  }
  return {HeadingKind::Bold, m};
}

// With sizes 20 and 16, a size of 16.4 gets level 2, an unmatched 12 also gets the last level, 2,
// and a bold heading gets 3. The clamp turns the 0 of an empty list into 1 and stops at 6.
std::uint8_t heading_level(HeadingKind kind, float size, const HeadingSizes& sizes) {
  std::size_t level = sizes.sizes.size() + 1;
  if (kind == HeadingKind::Size) {
    level = sizes.sizes.size();
    for (std::size_t i = 0; i < sizes.sizes.size(); ++i) {
      if (std::fabs(sizes.sizes[i] - size) <= 0.6f) {
        level = i + 1;
        break;
      }
    }
  }
  return static_cast<std::uint8_t>(std::clamp<std::size_t>(level, 1, 6));
}

bool is_list_item(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!util::is_white_space(util::next_code_point(text, pos))) break;
    // The decoder has already moved pos past the white space, so start ends on the first other
    // character.
    start = pos;
  }
  const std::string_view rest = text.substr(start);
  if (rest.empty()) return false;
  std::size_t pos = 0;
  const char32_t first = util::next_code_point(rest, pos);
  if (is_bullet(first)) {
    // A bullet with nothing after it is no item.
    if (pos >= rest.size()) return false;
    std::size_t after = pos;
    return util::is_white_space(util::next_code_point(rest, after));
  }
  // An enumerator: a token of at most five characters before a white space within the first
  // six characters.
  std::vector<char32_t> head;
  for (std::size_t at = 0; at < rest.size() && head.size() < 6;) head.push_back(util::next_code_point(rest, at));
  auto space = std::find_if(head.begin(), head.end(), [](char32_t c) { return util::is_white_space(c); });
  if (space == head.end()) return false;
  std::u32string token(head.begin(), space);
  if (token.empty() || (token.back() != U'.' && token.back() != U')')) return false;
  std::size_t b = 0;
  while (b < token.size() && token[b] == U'(') ++b;
  // Peeling the brackets and stops turns "(iv)" into "iv".
  std::size_t e = token.size();
  while (e > b && (token[e - 1] == U'.' || token[e - 1] == U')')) --e;
  const std::u32string core = token.substr(b, e - b);
  if (core.empty()) return false;
  if (std::all_of(core.begin(), core.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) return true;
  if (core.size() == 1 && core[0] >= U'a' && core[0] <= U'z') return true;
  // Accepts mixes of i, v and x such as "xiv" without checking the numeral; "e.g." fails on its
  // inner stop.
  return std::all_of(core.begin(), core.end(), [](char32_t c) { return c == U'i' || c == U'v' || c == U'x'; });
}

std::string font_family_of_name(std::string_view name) {
  // Embedded subsets carry six capitals and a plus: "ABCDEF+Arial-Bold" becomes "Arial-Bold", and
  // the cut below leaves "Arial".
  if (name.size() > 6 && name.find('+') == 6 &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
    name.remove_prefix(7);
  name = name.substr(0, std::min(name.find(','), name.find('-')));
  // Patterns are lower case and may match anywhere in the name; the first match wins, so order
  // matters.
  static constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
      {"helvetica", "Arial"},
      {"arial", "Arial"},
      {"times", "Times New Roman"},
      {"courier", "Courier New"},
      {"calibri", "Calibri"},
      {"cambria", "Cambria"},
      {"georgia", "Georgia"},
      {"verdana", "Verdana"},
      {"tahoma", "Tahoma"},
      {"garamond", "Garamond"},
      {"symbol", "Symbol"},
      // Free fonts drawn to the same measures as the ones above.
      {"nimbusrom", "Times New Roman"},
      {"texgyretermes", "Times New Roman"},
      {"liberationserif", "Times New Roman"},
      {"nimbussan", "Arial"},
      {"texgyreheros", "Arial"},
      {"liberationsans", "Arial"},
      {"nimbusmon", "Courier New"},
      {"texgyrecursor", "Courier New"},
      {"liberationmono", "Courier New"},
  };
  const std::string lowered = ascii_lower(name);
  for (const auto& [pattern, family] : kFamilies)
    if (lowered.find(pattern) != std::string::npos) return std::string(family);
  while (ends_with(name, "MT")) name.remove_suffix(2);
  while (ends_with(name, "PS")) name.remove_suffix(2);
  // An unlisted family keeps its own spelling, less the endings: "FooPSMT" loses MT, then PS.
  return std::string(name);
}

// Equal counts go to the name that sorts first, so the order of the list does not decide. Empty
// names and zero counts are passed over, which can leave no result.
std::optional<std::string> dominant_family(const std::vector<std::pair<std::string, std::uint64_t>>& counts) {
  std::optional<std::string> best;
  std::uint64_t most = 0;
  for (const auto& [family, count] : counts) {
    if (family.empty() || count == 0) continue;
    if (!best || count > most || (count == most && family < *best)) {
      best = family;
      most = count;
    }
  }
  return best;
}

}  // namespace vellum::convert
