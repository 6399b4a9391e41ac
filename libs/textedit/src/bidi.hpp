#pragma once
// Text drawn left to right and the order it is read in. A page draws a right-to-left run
// (Hebrew, Arabic, Persian) glyph by glyph from its left end, so the codes of a run decode to
// its letters backwards; the listing reads them as the exports do (pagetext::logical_order),
// and new text, typed in reading order, is put in drawing order before it is encoded.

#include <string>
#include <string_view>

namespace vellum::textedit {

// The run's text (in drawing order) as it is read; the text itself when nothing in it reads
// right to left.
std::string reading_order(std::string_view drawn);

// Text in reading order put in the order a page draws it: the Unicode bidirectional algorithm,
// the paragraph direction that of most strong characters (left to right on a tie), as
// reading_order assumes; the text itself when nothing in it reads right to left or the
// algorithm fails.
std::string drawing_order(std::string_view read);

}  // namespace vellum::textedit
