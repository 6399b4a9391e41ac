#pragma once
// The text of a FreeText note: Helvetica bytes, widths, line wrapping and the box that fits the
// text. All arithmetic is in 32-bit floats in the order the comments give it; minimum and
// maximum pass over a value that is not a number. Pure functions: any thread.

#include <string>
#include <string_view>
#include <vector>

#include "vellum/util/rect.hpp"

namespace vellum::annot {

// One byte per character: its WinAnsiEncoding code, or '?' for a character without one
// (control characters, U+007F and everything outside the repertoire).
std::string winansi_glyph_bytes(std::string_view text);

// Width in points of the text's glyph bytes in Helvetica at size: the sum of the glyph widths
// (thousandths) as a float, times size, divided by 1000. A byte without a width makes the text
// count 556 thousandths a character instead.
float helvetica_text_width(std::string_view text, float size);

// The lines of a note text no wider than max_width at size (always at least one, maybe empty).
// Paragraphs end at line feeds (a carriage return before one belongs to the break, a final
// line feed opens none); words are runs of non-white-space characters, joined by one space while
// they fit; a word that does not fit starts a line and is broken character by character where
// it is too long, a character wider than max_width standing alone. Blank paragraphs give no
// line. A max_width that is not a number fits nothing.
std::vector<std::string> wrap_helvetica_lines(std::string_view text, float max_width, float size);

// The note box for a requested rect on a page: the requested top-left corner and width (clamped
// from size to the page width less 16) give where the text wraps (10 points of padding); the
// box is as wide as the widest line needs plus 11 (at most that width) and as high as the lines
// need plus 10, and kept 8 points inside the page (the left and top limits winning).
util::Rect fit_free_text_rect(const util::Rect& requested, const util::Rect& page_box, std::string_view text,
                              float size);

}  // namespace vellum::annot
