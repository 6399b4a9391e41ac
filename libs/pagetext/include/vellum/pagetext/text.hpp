#pragma once
// Pure helpers over page characters and character boxes. They need no renderer and keep no
// state, so they may run on any thread: the session's selection, redaction scan and
// sensitive-data detectors call them on page characters they fetched themselves. Character
// ranges are inclusive at both ends.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/pagetext/types.hpp"
#include "vellum/util/page_frame.hpp"

namespace vellum::pagetext {

// The char_index of the box whose centre lies nearest to (x, y); ties go to the first box.
std::optional<std::uint32_t> nearest_char(std::span<const CharBox> boxes, float x, float y);

// Rectangles [x0, y0, x1, y1] covering the characters from a to b (either order), one per run
// of consecutive boxes that overlap vertically once the frame shows the page (so along the user
// space's x axis in a frame turned a quarter), in character order.
std::vector<Rect> char_range_quads(std::span<const CharBox> boxes, std::uint32_t a, std::uint32_t b,
                                   const util::PageFrame& frame = {});

// The clockwise turn (0, 90, 180 or 270) that shows the text upright: the direction in which
// most characters follow their neighbour on a line (0 for text running along +x in user space,
// 90 for +y, 180 for -x, 270 for -y). A page drawn upright and turned by /Rotate reads sideways
// as shown; one whose content is drawn turned so that it reads upright as shown reads at its
// /Rotate. fallback when too few characters say, or no direction has most of them.
std::int32_t reading_rotation(std::span<const CharBox> boxes, std::int32_t fallback);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

struct NormalisedText {
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> index_map;  // for each output character, its index in the input
};

// White-space runs collapsed to one space (leading ones dropped); without match_case every
// other character is replaced by the first character of its full lower-case mapping.
NormalisedText normalise_search_text(std::span<const char32_t> chars, bool match_case);

struct TextMatch {
  std::uint32_t start = 0;  // first character
  std::uint32_t end = 0;    // last character (inclusive)
  friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// A search asks for at most this many characters: each page's text is compared with the whole
// query, and a longer one matches no page's text anyway.
inline constexpr std::size_t kMaxSearchQueryChars = 1000;

// Non-overlapping matches of query (UTF-8) in the page characters, in text order.
std::vector<TextMatch> find_matches(std::span<const char32_t> chars, std::string_view query, bool match_case,
                                    bool whole_word);

struct MatchContext {
  std::string before;  // up to 48 characters before the match
  std::string match;
  std::string after;  // up to 48 characters after it
};

// Each part as UTF-8 in reader form (below) with every white-space run written as one space.
MatchContext match_context(std::span<const char32_t> chars, std::uint32_t start, std::uint32_t end);

// Page characters the way a reader is given them (a copied selection, a search hit's context):
// the engine writes a hyphen that ends a line as U+0002 with no line break after it, so that
// marker becomes "-" and the line end the page has there (as pdftotext shows it); no other C0
// control character but tab, line feed and carriage return is kept. Indices into the page's
// characters do not carry over to the result.
std::vector<char32_t> reader_chars(std::span<const char32_t> chars);
std::string reader_text(std::span<const char32_t> chars);  // reader_chars as UTF-8

// One character of page text as the engine reads it: Pdfium answers a character above U+FFFF
// as two characters, its UTF-16 surrogates (each with the glyph's box), which are one character
// of text here. `unit` is the index of its first code unit in Pdfium's sequence and `units` how
// many it takes (1 or 2); a unit that is no Unicode scalar value (a lone surrogate, a value past
// U+10FFFF) is one character U+FFFD with `scalar` false.
struct TextUnit {
  char32_t ch = 0;
  std::uint32_t unit = 0;
  std::uint8_t units = 1;
  bool scalar = true;
  friend bool operator==(const TextUnit&, const TextUnit&) = default;
};
std::vector<TextUnit> join_surrogate_pairs(std::span<const std::uint32_t> units);

// The order in which characters drawn left to right (visual order) are read: the Unicode
// bidirectional algorithm run backwards (ICU's inverse reordering), so that a right-to-left run
// (Arabic, Hebrew) reads from its rightmost character while left-to-right text and numbers
// keep their order. The paragraph direction is that of most strong characters (left to right
// on a tie). Answers, for each position of the logical text, the index of its character in
// `visual`; the identity when nothing reads right to left or ICU fails.
std::vector<std::uint32_t> logical_order(std::span<const char32_t> visual);
// The way back: the order in which a page draws, left to right, the characters of `logical`
// (text in reading order): the bidirectional algorithm, the paragraph direction chosen as
// logical_order chooses it. For each position drawn, the index of its character in `logical`;
// the identity when nothing reads right to left or ICU fails.
std::vector<std::uint32_t> visual_order(std::span<const char32_t> logical);
// A strong right-to-left character (bidirectional class R or AL).
bool is_right_to_left(char32_t c);

// Text conversions used across the readers of page text.
std::string to_utf8(std::span<const char32_t> chars);
std::vector<char32_t> from_utf8(std::string_view text);  // invalid bytes become U+FFFD

}  // namespace vellum::pagetext
