#pragma once
// The redaction content filter: one content stream (a page's, or a form XObject's) written anew
// without whatever paints inside one rectangle, the area. Paths whose box overlaps the area go
// (a clipping path becomes its box, so outlines drawn as a clip go too); text shows lose exactly
// their covered glyphs, every other glyph staying where it was, or, where the font's widths are
// unknown, go whole when their estimated extent overlaps; inline images and XObject draws that
// lie inside the area go; XObject draws the area covers in part stay and are reported, so the
// caller can redact inside them. Everything else is copied in its order.
//
// Boxes overlap only when they overlap strictly on both axes (touching edges do not count); an
// XObject draw lies inside the area with its edges included. Pure: reads no document, changes
// none; any number of runs may proceed at once.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/compress/compress.hpp"
#include "vellum/metrics/font_metrics.hpp"
#include "vellum/pdf/object.hpp"
#include "vellum/redact/error.hpp"

namespace vellum::redact {

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f); products with concat_matrix
// (m1 × m2: m1 applied first).
using compress::concat_matrix;
using compress::kIdentity;
using compress::Matrix;

// A rectangle in double precision, x0 <= x1 and y0 <= y1 where the caller says so.
struct Area {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const Area&, const Area&) = default;
};

enum class XObjectKind { Image, Form, Other };

// What the caller knows of one XObject named in the resources of the content being filtered.
struct XObjectInfo {
  pdf::ObjectRef object;
  XObjectKind kind = XObjectKind::Other;
  Area bbox;                 // a form's BBox, normalised
  Matrix matrix = kIdentity; // a form's Matrix
};

// An XObject draw the area covers in part, which the filter kept.
struct XObjectHit {
  std::string name;  // the Do operand's bytes; empty when it has no name operand
  Area area;         // the area in the XObject's own space: a form's BBox space, an image's unit square
  bool is_form = false;
  friend bool operator==(const XObjectHit&, const XObjectHit&) = default;
};

// A marked-content span (BDC) that lost or changed something inside it, or encloses one that
// did. Its inline property list has lost ActualText, Alt and E already; a list named in the
// Properties resources is the caller's to clean.
struct AlteredSpan {
  std::optional<std::string> properties;  // the name of its property list in the resources
  std::optional<std::int64_t> mcid;       // the MCID of an inline property list
  friend bool operator==(const AlteredSpan&, const AlteredSpan&) = default;
};

struct ContentFilterResult {
  pdf::Bytes content;
  std::vector<XObjectHit> xobject_hits;  // in the order of their draws
  std::uint64_t removed = 0;             // operations removed or rewritten
  std::uint64_t removed_draws = 0;       // of them, XObject draws that went whole
  // How the content leaves the graphics state, so a page's wrapper can be kept balanced.
  std::uint32_t stray_restores = 0;  // Q with nothing saved
  std::uint32_t unclosed_saves = 0;  // q still open at the end
  bool open_text_object = false;     // BT without its ET at the end
  std::vector<AlteredSpan> altered_spans;
};

using XObjectLookup = std::function<std::optional<XObjectInfo>(std::string_view name)>;

// How far a font's glyphs reach below and above the baseline, in thousandths of the font size,
// when nothing says so.
inline constexpr double kDefaultGlyphDescent = -200;
inline constexpr double kDefaultGlyphAscent = 800;

// What the filter knows of one font: its glyph widths, where they are known (a show in a font
// without them is estimated), and how far its glyphs reach below and above the baseline, in
// thousandths of the font size (negative below).
struct FilterFont {
  FilterFont() = default;
  FilterFont(metrics::FontWidths known) : widths(std::move(known)) {}  // the default reach
  std::optional<metrics::FontWidths> widths;
  double descent = kDefaultGlyphDescent;
  double ascent = kDefaultGlyphAscent;
};

// The fonts of the resources the content draws with, by resource name.
using FontWidthsMap = std::map<std::string, FilterFont>;

// Errors: Decode with the parser's message for content it cannot read.
std::expected<ContentFilterResult, RedactError> filter_content_for_area(std::span<const std::uint8_t> content,
                                                                        const Area& area,
                                                                        const XObjectLookup& xobject_lookup,
                                                                        const FontWidthsMap& font_widths);
// The same for several areas at once, in one pass: what paints inside any of them goes. A draw
// that lies inside one area goes; one that areas cover in part gives a hit per such area, in
// the areas' order.
std::expected<ContentFilterResult, RedactError> filter_content_for_areas(std::span<const std::uint8_t> content,
                                                                         std::span<const Area> areas,
                                                                         const XObjectLookup& xobject_lookup,
                                                                         const FontWidthsMap& font_widths);

// The area mapped into the space that matrix maps onto user space: the bounding box of its
// four corners through the inverse; nothing when the matrix cannot be inverted.
std::optional<Area> area_in_xobject_space(const Area& area, const Matrix& matrix);

// An integer taken at single precision, a real widened; anything else 0.
double operand_number(const pdf::Object& operand);

// The area in which a glyph counts as covered: the area drawn in by this much on each side that
// is longer than twice as much. Hit rectangles end exactly where the next character starts, and
// rounding to single precision must not take the space before a hit or the full stop after it.
inline constexpr double kGlyphEdgeTolerance = 0.01;

}  // namespace vellum::redact
