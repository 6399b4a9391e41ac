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

// Non-overlapping matches of query (UTF-8) in the page characters, in text order.
std::vector<TextMatch> find_matches(std::span<const char32_t> chars, std::string_view query,
                                    bool match_case, bool whole_word);

struct MatchContext {
  std::string before;  // up to 48 characters before the match
  std::string match;
  std::string after;   // up to 48 characters after it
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

// Text conversions used across the readers of page text.
std::string to_utf8(std::span<const char32_t> chars);
std::vector<char32_t> from_utf8(std::string_view text);  // invalid bytes become U+FFFD

}  // namespace vellum::pagetext
