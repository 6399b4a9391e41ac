// Pure helpers over page characters and boxes: nearest character, range quads, search
// normalisation, matching and context. Unicode properties come from ICU.
#include "vellum/pagetext/text.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "vellum/util/text.hpp"

namespace vellum::pagetext {

// The boxes are scanned once and the winner's char_index is returned, not its position in the
// span, because the span need not hold a box for every character. An empty span gives nullopt.
std::optional<std::uint32_t> nearest_char(std::span<const CharBox> boxes, float x, float y) {
  if (boxes.empty()) return std::nullopt;
  auto distance = [&](const CharBox& box) {
    float cx = (box.rect[0] + box.rect[2]) * 0.5f;
    float cy = (box.rect[1] + box.rect[3]) * 0.5f;
    float dx = cx - x;
    float dy = cy - y;
    // The square root is left out: squared distances sort in the same order, and only the order
    // matters here.
    return dx * dx + dy * dy;
  };
  std::size_t best = 0;
  float best_distance = distance(boxes[0]);
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    float d = distance(boxes[i]);
    // Strictly greater: ties keep the earlier box, and a NaN never wins.
    if (best_distance > d) {
      best = i;
      best_distance = d;
    }
  }
  return boxes[best].char_index;
}

namespace {
// min/max that ignore a NaN operand.
float min_ignoring_nan(float a, float b) { return std::isnan(b) ? a : (std::isnan(a) ? b : std::min(a, b)); }
float max_ignoring_nan(float a, float b) { return std::isnan(b) ? a : (std::isnan(a) ? b : std::max(a, b)); }
}  // namespace

// Boxes are taken in span order and those outside the range are skipped. Each one either widens
// the open rectangle or closes it and starts the next, so a gap in char_index alone does not split
// a run; only the geometry does.
std::vector<Rect> char_range_quads(std::span<const CharBox> boxes, std::uint32_t a, std::uint32_t b,
                                   const util::PageFrame& frame) {
  std::uint32_t lo = std::min(a, b);
  std::uint32_t hi = std::max(a, b);
  // A quarter turn makes the user space's x axis the displayed page's vertical; a half turn
  // only flips it, which leaves overlaps as they are.
  const bool sideways = frame.sideways();
  std::vector<Rect> quads;
  std::optional<Rect> current;  // x0, y0, x1, y1
  for (const CharBox& box : boxes) {
    if (box.char_index < lo || box.char_index > hi) continue;
    float left = box.rect[0], top = box.rect[1], right = box.rect[2], bottom = box.rect[3];
    // The overlap is tested against the whole rectangle gathered so far, not just the previous
    // box, and it is strict. With y from 10 to 20 gathered, a box with top 8 and bottom -2 fails
    // because 8 > 10 is false, and boxes that merely touch also part. A NaN in a tested edge fails
    // too and starts a new rectangle.
    const bool same_line = current && (sideways ? (*current)[2] > left && right > (*current)[0]
                                                : (*current)[3] > bottom && top > (*current)[1]);
    if (same_line) {
      Rect& r = *current;
      // Only the edges across the line were tested above, so the other two may still be NaN here.
      // Plain min or max could let such a value spoil the rectangle for the rest of the run.
      r[0] = min_ignoring_nan(r[0], left);
      r[1] = min_ignoring_nan(r[1], bottom);
      r[2] = max_ignoring_nan(r[2], right);
      r[3] = max_ignoring_nan(r[3], top);
      continue;
    }
    if (current) quads.push_back(*current);
    // Reorders the box's left, top, right, bottom into x0, y0, x1, y1; since y grows upwards,
    // bottom is the smaller y.
    current = Rect{left, bottom, right, top};
  }
  // The last run has no following box to close it, so it is added here. With no box in the range
  // the result stays empty.
  if (current) quads.push_back(*current);
  return quads;
}

// Each pair of adjacent boxes votes for the direction from the first centre to the second. The
// fallback is returned unless at least three pairs voted and one direction has more than half of
// the votes.
std::int32_t reading_rotation(std::span<const CharBox> boxes, std::int32_t fallback) {
  constexpr int kFewest = 3;
  int votes[4] = {};  // by rotation / 90
  int counted = 0;
  for (std::size_t i = 1; i < boxes.size(); ++i) {
    const CharBox& a = boxes[i - 1];
    const CharBox& b = boxes[i];
    // A gap in the indices means the two boxes are not neighbours in the text, so the step between
    // them says nothing about its direction.
    if (b.char_index != a.char_index + 1) continue;
    const float aw = a.rect[2] - a.rect[0], ah = a.rect[1] - a.rect[3];
    const float bw = b.rect[2] - b.rect[0], bh = b.rect[1] - b.rect[3];
    // Not a comparison that fails on a NaN: such boxes say nothing.
    if (!(aw > 0 && ah > 0 && bw > 0 && bh > 0)) continue;
    const float dx = (b.rect[0] + b.rect[2] - a.rect[0] - a.rect[2]) * 0.5f;
    const float dy = (b.rect[1] + b.rect[3] - a.rect[1] - a.rect[3]) * 0.5f;
    // Neighbours on one line lie about a character apart; a line break jumps farther.
    const float size = std::max({aw, ah, bw, bh});
    const float step = std::max(std::fabs(dx), std::fabs(dy));
    // With a largest side of 10, only steps between 0.5 and 15 vote. The lower bound drops
    // characters drawn almost on top of each other, the upper one line breaks and wide gaps.
    // Written as a negated condition, it also drops a NaN step.
    if (!(step > 0.05f * size && step < 1.5f * size)) continue;
    // The larger component decides, x on a tie. The number is the turn divided by 90, so a step of
    // (1, 9) votes for 1, which is 90 degrees.
    const int turn = std::fabs(dx) >= std::fabs(dy) ? (dx > 0 ? 0 : 2) : (dy > 0 ? 1 : 3);
    ++votes[turn];
    ++counted;
  }
  if (counted < kFewest) return fallback;
  const int* best = std::max_element(std::begin(votes), std::end(votes));
  // A strict majority is needed: 2 votes of 4 give the fallback, 3 of 4 win. That also makes it
  // irrelevant which entry max_element picks on a tie.
  if (2 * *best <= counted) return fallback;
  return static_cast<std::int32_t>(best - std::begin(votes)) * 90;
}

bool is_white_space(char32_t c) { return util::is_white_space(c); }

namespace {

// The first character of the full lower-case mapping (U+0130 gives U+0069).
char32_t lower_first(char32_t c) {
  // ASCII is mapped without calling ICU; 'A' (65) + 32 is 'a' (97).
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (!util::is_scalar_value(c)) return c;
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  if (error) return c;
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t lowered_length = u_strToLower(lowered, 8, source, length, "", &status);
  if (U_FAILURE(status) || lowered_length <= 0) return c;
  UChar32 first = 0;
  int32_t offset = 0;
  U16_NEXT(lowered, offset, std::min<int32_t>(lowered_length, 8), first);
  return static_cast<char32_t>(first);
}

// Decides what may not stand next to a whole-word match: letters, digits and the underscore,
// beyond ASCII anything alphabetic or numeric by ICU's properties.
bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  if (!util::is_scalar_value(c)) return false;
  auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

// For " A  b" without match_case the result is "a b" with index_map {1, 2, 4}: the space stands
// for the first character of its run. A trailing run still leaves one space, which find_matches
// strips from the query.
NormalisedText normalise_search_text(std::span<const char32_t> chars, bool match_case) {
  NormalisedText out;
  out.chars.reserve(chars.size());
  out.index_map.reserve(chars.size());
  bool in_white_space = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (is_white_space(c)) {
      if (!in_white_space && !out.chars.empty()) {
        out.chars.push_back(U' ');
        out.index_map.push_back(static_cast<std::uint32_t>(i));
      }
      in_white_space = true;
      continue;
    }
    out.chars.push_back(match_case ? c : lower_first(c));
    out.index_map.push_back(static_cast<std::uint32_t>(i));
    in_white_space = false;
  }
  return out;
}

std::vector<TextMatch> find_matches(std::span<const char32_t> chars, std::string_view query, bool match_case,
                                    bool whole_word) {
  std::vector<TextMatch> matches;
  std::vector<char32_t> query_chars = from_utf8(query);
  std::vector<char32_t> needle = normalise_search_text(query_chars, match_case).chars;
  while (!needle.empty() && needle.back() == U' ') needle.pop_back();
  // An empty or all-space query ends here. Past this point an empty needle would equal every
  // position and advance i by 0, so the loop would never finish.
  if (needle.empty()) return matches;
  // The page text must go through the same normalisation as the query, with the same match_case,
  // or the two could not be compared character by character.
  NormalisedText text = normalise_search_text(chars, match_case);
  const std::size_t m = needle.size();
  const std::size_t n = text.chars.size();
  if (n < m) return matches;
  std::size_t i = 0;
  while (i + m <= n) {
    bool equal = std::equal(needle.begin(), needle.end(), text.chars.begin() + static_cast<std::ptrdiff_t>(i));
    // The neighbours are looked up in the normalised text, and its start and end count as word
    // boundaries. A rejected candidate moves the search on by one character, not by the needle's
    // length.
    if (equal && whole_word) {
      if (i > 0 && is_word_character(text.chars[i - 1])) equal = false;
      if (i + m < n && is_word_character(text.chars[i + m])) equal = false;
    }
    if (equal) {
      // Positions are mapped back to the caller's characters. Query "a b" in "a  b" matches
      // normalised 0 to 2 and yields {0, 3}, so the whole space run lies inside the match.
      matches.push_back({text.index_map[i], text.index_map[i + m - 1]});
      // Skipping the whole match keeps results from overlapping: "aa" in "aaaa" gives {0, 1} and
      // {2, 3}.
      i += m;
    } else {
      ++i;
    }
  }
  return matches;
}

namespace {
// Unlike normalise_search_text, this keeps a leading run as one space, so the gap between a match
// and its context survives.
std::string collapse_white_space(std::span<const char32_t> chars) {
  std::string out;
  bool in_white_space = false;
  for (char32_t c : chars) {
    if (is_white_space(c)) {
      if (!in_white_space) out += ' ';
      in_white_space = true;
    } else {
      util::append_utf8(out, c);
      in_white_space = false;
    }
  }
  return out;
}
}  // namespace

std::vector<char32_t> reader_chars(std::span<const char32_t> chars) {
  constexpr char32_t kLineEndHyphen = 0x02;
  std::vector<char32_t> out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // Must come before the control character filter below, which would drop the marker. For 'a',
    // U+0002, 'b' the output is "a-", CR, LF, "b"; a break already present is not doubled.
    if (c == kLineEndHyphen) {
      out.push_back(U'-');
      const bool breaks_next = i + 1 < chars.size() && (chars[i + 1] == U'\r' || chars[i + 1] == U'\n');
      // The engine's other line ends are CR LF; a selection that ends on the hyphen ends there.
      if (i + 1 < chars.size() && !breaks_next) {
        out.push_back(U'\r');
        out.push_back(U'\n');
      }
      continue;
    }
    if (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') continue;
    out.push_back(c);
  }
  return out;
}

std::string reader_text(std::span<const char32_t> chars) { return to_utf8(reader_chars(chars)); }

// Positions past the end are clamped, so an out-of-range match gives empty parts rather than a bad
// subspan. For start 50 and end 52 in 200 characters the parts are [2, 50), [50, 53) and [53,
// 101).
MatchContext match_context(std::span<const char32_t> chars, std::uint32_t start, std::uint32_t end) {
  const std::size_t n = chars.size();
  std::size_t s = std::min<std::size_t>(start, n);
  std::size_t before_start = s >= 48 ? s - 48 : 0;
  // Turns the inclusive end into an exclusive one. The cast comes first so that, with a 64-bit
  // size_t, the largest uint32 does not wrap to 0.
  std::size_t e = std::min<std::size_t>(static_cast<std::size_t>(end) + 1, n);
  if (e < s) e = s;
  std::size_t after_end = std::min(e + 48, n);
  auto part = [&](std::size_t from, std::size_t to) {
    // The order matters: reader_chars may add CR LF after a hyphen, and collapsing afterwards
    // turns that into a single space. The limit of 48 counts page characters before either step.
    return collapse_white_space(reader_chars(chars.subspan(from, to - from)));
  };
  return {part(before_start, s), part(s, e), part(e, after_end)};
}

std::vector<TextUnit> join_surrogate_pairs(std::span<const std::uint32_t> units) {
  std::vector<TextUnit> out;
  out.reserve(units.size());
  auto high = [](std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto low = [](std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    const auto at = static_cast<std::uint32_t>(i);
    // A high surrogate counts as a pair only when a low one follows directly; otherwise it falls
    // through to the U+FFFD branch, since no surrogate is a scalar value.
    if (high(u) && i + 1 < units.size() && low(units[i + 1])) {
      // Each surrogate carries ten bits: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      const char32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      out.push_back({c, at, 2, true});
      ++i;
    } else if (util::is_scalar_value(static_cast<char32_t>(u))) {
      out.push_back({static_cast<char32_t>(u), at, 1, true});
    } else {
      out.push_back({U'\uFFFD', at, 1, false});
    }
  }
  return out;
}

bool is_right_to_left(char32_t c) {
  // No character below the Hebrew block, which starts at U+0590, has class R or AL, so most Latin
  // text skips the ICU lookup.
  if (c < 0x0590 || !util::is_scalar_value(c)) return false;
  const auto direction = u_charDirection(static_cast<UChar32>(c));
  return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

namespace {

// The positions of `chars` in the order the bidirectional algorithm gives them: forwards
// (logical to visual) in ICU's default mode, backwards with UBIDI_REORDER_INVERSE_LIKE_DIRECT.
// The paragraph direction is that of most strong characters (left to right on a tie); the
// identity when nothing reads right to left or ICU fails.
std::vector<std::uint32_t> bidi_order(std::span<const char32_t> chars, UBiDiReorderingMode mode) {
  std::vector<std::uint32_t> order(chars.size());
  // Starts as the identity, so every early return below hands back the unchanged order.
  std::iota(order.begin(), order.end(), 0u);
  std::size_t rtl = 0, ltr = 0;
  for (char32_t c : chars) {
    if (c < 0x80) {
      ltr += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
    } else if (is_right_to_left(c)) {
      ++rtl;
    } else if (util::is_scalar_value(c) && u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) {
      ++ltr;
    }
  }
  // One character can take two UTF-16 units, and ICU counts units in int32_t; half the maximum
  // keeps the doubled length in range.
  if (rtl == 0 || chars.size() > static_cast<std::size_t>(INT32_MAX / 2)) return order;

  std::vector<UChar> text;
  // ICU answers in UTF-16 units, the callers want character indices; this maps each unit back to
  // its character.
  std::vector<std::uint32_t> char_of_unit;
  text.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // A value UTF-16 cannot express is replaced rather than dropped, so every character keeps a
    // place in the result.
    const char32_t c = util::is_scalar_value(chars[i]) ? chars[i] : U'\uFFFD';
    if (c > 0xFFFF) {
      text.push_back(static_cast<UChar>(U16_LEAD(c)));
      text.push_back(static_cast<UChar>(U16_TRAIL(c)));
      char_of_unit.insert(char_of_unit.end(), 2, static_cast<std::uint32_t>(i));
    } else {
      text.push_back(static_cast<UChar>(c));
      char_of_unit.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const auto length = static_cast<int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(length, 0, &status), &ubidi_close);
  if (U_FAILURE(status) || !bidi) return order;
  // The mode has to be set before ubidi_setPara, which is where ICU applies it to the text.
  ubidi_setReorderingMode(bidi.get(), mode);
  const UBiDiLevel level = rtl > ltr ? 1 : 0;
  // ICU keeps a pointer to the text instead of copying it, so `text` must stay alive and unchanged
  // until the map has been read.
  ubidi_setPara(bidi.get(), text.data(), length, level, nullptr, &status);
  if (U_FAILURE(status)) return order;
  const int32_t result_length = ubidi_getResultLength(bidi.get());
  if (U_FAILURE(status) || result_length < 0) return order;
  std::vector<int32_t> map(static_cast<std::size_t>(result_length));
  ubidi_getVisualMap(bidi.get(), map.data(), &status);
  if (U_FAILURE(status)) return order;
  std::vector<std::uint32_t> reordered;
  reordered.reserve(chars.size());
  std::vector<bool> taken(chars.size(), false);
  for (int32_t unit : map) {
    if (unit < 0 || unit >= length) continue;  // a mark the reordering added
    const std::uint32_t index = char_of_unit[static_cast<std::size_t>(unit)];
    if (taken[index]) continue;  // the other half of a surrogate pair
    taken[index] = true;
    reordered.push_back(index);
  }
  // No index is added twice, so equal sizes prove that each character occurs exactly once.
  // Anything less falls back to the identity, and callers can rely on a permutation.
  if (reordered.size() != chars.size()) return order;
  return reordered;
}

}  // namespace

// Three Hebrew letters alone give {2, 1, 0}: the rightmost one drawn is read first.
std::vector<std::uint32_t> logical_order(std::span<const char32_t> visual) {
  // The text given is what the page shows; the reordered result is the order it is read in.
  return bidi_order(visual, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
}

// For "ab" followed by two Hebrew letters the strong characters tie, so the paragraph runs left to
// right and the result is {0, 1, 3, 2}.
std::vector<std::uint32_t> visual_order(std::span<const char32_t> logical) {
  return bidi_order(logical, UBIDI_REORDER_DEFAULT);
}

std::string to_utf8(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) util::append_utf8(out, c);
  return out;
}

// Each pass adds one character and consumes at least one byte, so the loop ends on any input.
std::vector<char32_t> from_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    char32_t c = 0xFFFD;
    if (length == 1) {
      c = byte;
    } else if (length > 1 && i + static_cast<std::size_t>(length) <= n) {
      // The mask keeps the lead byte's payload, and each further byte adds six bits: E2 82 AC
      // gives 0x2, then 0x82, then 0x20AC.
      char32_t value = byte & (0x7F >> length);
      bool valid = true;
      for (int k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        value = (value << 6) | (next & 0x3F);
      }
      // The smallest value that needs each length, indexed by length. It rejects overlong forms:
      // C0 80 decodes to 0, below 0x80.
      static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (valid && value >= kSmallest[length] && util::is_scalar_value(value)) {
        c = value;
      } else {
        // A well-formed sequence with a forbidden value is consumed whole as one U+FFFD. A broken
        // one gives up only its lead byte, so a valid character right after it is still decoded.
        length = valid ? length : 1;
        if (!valid) c = 0xFFFD;
      }
    } else {
      // Reached for a bad lead byte or a sequence cut off by the end of the text; one byte becomes
      // U+FFFD and decoding resumes at the next.
      length = 1;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace vellum::pagetext
