#pragma once
// What the redaction's scan, its edits and its check read of a page's text: the characters
// other than white space with a box each, which of them lie under an area, and the words they
// make there (redaction.cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/engine/types.hpp"
#include "vellum/redact/filter.hpp"
#include "vellum/services/redaction.hpp"

namespace vellum::services::detail {

// A character other than white space, its index in the page's characters and its box (user
// space, normalised); for a turned or slanted glyph also how it lies, the box being the upright
// one round it.
struct PlacedChar {
  char32_t code = 0;
  std::uint32_t index = 0;
  util::Rect box;
  std::optional<engine::TurnedChar> turned;
};

enum class CharBoxes { Loose, Tight };

// The page's characters other than white space that have a box of that kind, in index order.
std::vector<PlacedChar> placed_chars(const engine::PageText& text, CharBoxes boxes);

// White space as ICU tells it, without the look-up for the ASCII most pages are made of.
bool blank_char(char32_t c);

// The area as the still-readable test takes it: normalised, a side shorter than 1 pt widened to
// 1 pt about its middle (a flat area lies on a line of glyphs it crosses).
redact::Area checked_area(const util::Rect& rect);

// Whether the centre of the box lies strictly inside the area.
bool centre_inside(const util::Rect& box, const redact::Area& area);

// A turned glyph's points the area must hold for it to lie under the area, as the content
// filter takes such a glyph: the middle of its advance at a quarter of its band (its descent to
// ascent, scaled down to one em about the baseline when taller) from the band's middle, on
// either side, measured along its own axes.
std::array<std::array<double, 2>, 2> turned_held_points(const engine::TurnedChar& turned);

// Whether the character lies under the area: an upright one by its box's centre, a turned one
// by its held points (each within the area by more than kTurnedSlack, so that the two readings
// of its metrics, the engine's and the filter's, never tell a glyph the filter rightly kept
// from one it left).
bool char_under(const PlacedChar& c, const redact::Area& area);

// Whether the area reaches into the character's glyph: an upright one's box, a turned one's own
// box (its advance by its band as the filter takes it).
bool char_meets(const PlacedChar& c, const redact::Area& area);

// For each area, whether a character's centre lies strictly inside it.
std::vector<bool> areas_holding_chars(std::span<const RedactArea> areas, const std::vector<PlacedChar>& chars);

// The runs of characters (by index, not broken by white space or a character outside them)
// whose centres lie inside one of the areas, as UTF-8, each once, with the areas (positions in
// `areas`) the run's characters lay under; and for each character of the page (by index),
// whether its centre lies inside one of the areas.
struct UnderWord {
  std::string text;
  std::vector<std::size_t> areas;
};
struct UnderText {
  std::vector<bool> marks;
  std::vector<UnderWord> words;
};
UnderText under_text(const engine::PageText& text, std::span<const RedactArea> areas);

// The areas redacted (at most kMaxRedactAreas) and committed as redact_areas does, with
// what the redaction took out whole beside them.
std::expected<std::pair<session::DocInfo, ModelRedaction>, session::SessionError> redact_committed(
    session::SessionState& state, session::Handle handle, std::span<const RedactArea> areas, const Fill& fill);

}  // namespace vellum::services::detail
