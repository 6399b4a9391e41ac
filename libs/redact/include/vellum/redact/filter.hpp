#pragma once
// The redaction content filter: one content stream (a page's, a form XObject's, a pattern
// cell's or a soft mask's) written anew without whatever paints inside the areas. Only what an
// area covers goes: a path wholly or mostly under an area goes, one it covers in part keeps its
// other subpaths and paints them through a clip that leaves the areas out; text shows lose
// exactly their covered glyphs, every other glyph staying where it was, or, where the font's
// widths are unknown, go whole when their estimated extent is taken; shadings paint through the
// same clip; inline images lose their covered samples; XObject draws that lie inside an area go;
// XObject draws, tiling patterns and soft masks the areas reach into in part are reported, so
// the caller can redact inside them. Everything else is copied in its order.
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

// Whether two normalised areas overlap strictly: touching edges do not count.
constexpr bool areas_overlap(const Area& a, const Area& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

enum class XObjectKind { Image, Form, Other };

// What the caller knows of one XObject named in the resources of the content being filtered.
struct XObjectInfo {
  pdf::ObjectRef object;
  XObjectKind kind = XObjectKind::Other;
  Area bbox;                  // a form's BBox, normalised
  Matrix matrix = kIdentity;  // a form's Matrix
  std::uint32_t width = 0;    // an image's samples across and down; 0 when not known
  std::uint32_t height = 0;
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

// A resource whose own content the areas reach into, which the filter cannot change itself: a
// tiling pattern's cell (the area folded into one cell, in pattern space) or the group of an
// ExtGState's soft mask (the area in the group's space).
struct ResourceHit {
  std::string name;  // the resource name (Pattern or ExtGState)
  Area area;
  friend bool operator==(const ResourceHit&, const ResourceHit&) = default;
};

// Content the filter could not cut to the areas and took out whole, part of it lying outside
// them, so the caller can say so.
enum class WholeRemoval : std::uint8_t {
  Image,         // an image it cannot redact sample by sample (inline, or an XObject)
  Text,          // a text show whose glyph widths are unknown
  Form,          // a form XObject it cannot redact inside
  SoftMask,      // a soft mask whose group it cannot redact inside
  ImageSamples,  // samples an area touches that reach beyond it by more than kSampleSpill
};

struct ContentFilterResult {
  pdf::Bytes content;
  std::vector<XObjectHit> xobject_hits;  // in the order of their draws
  // Draws given a name of their own, so that each gets a copy of its own: an XObject drawn more
  // than once, where the areas meet its draws in different places of it (or miss some). By the
  // new name, the one the XObject has in the resources; the hits name the new one.
  std::map<std::string, std::string> xobject_copies;
  std::vector<ResourceHit> pattern_hits;    // in the order of their paintings
  std::vector<ResourceHit> soft_mask_hits;  // in the order of the gs operations
  std::vector<WholeRemoval> removed_whole;  // one for each such removal, in content order
  std::uint64_t removed = 0;                // operations removed or rewritten
  std::uint64_t removed_draws = 0;          // of them, XObject draws that went whole
  // How the content leaves the graphics state, so a page's wrapper can be kept balanced.
  std::uint32_t stray_restores = 0;  // Q with nothing saved
  std::uint32_t unclosed_saves = 0;  // q still open at the end
  bool open_text_object = false;     // BT without its ET at the end
  std::vector<AlteredSpan> altered_spans;
  // Type3 fonts (by resource name): the codes of glyphs removed, and of glyphs still shown.
  std::map<std::string, std::vector<std::uint8_t>> type3_removed;
  std::map<std::string, std::vector<std::uint8_t>> type3_shown;
};

using XObjectLookup = std::function<std::optional<XObjectInfo>(std::string_view name)>;

// How far a font's glyphs reach below and above the baseline, in thousandths of the font size,
// when nothing says so.
inline constexpr double kDefaultGlyphDescent = -200;
inline constexpr double kDefaultGlyphAscent = 800;

// A glyph's vertical metrics in vertical writing, in thousandths of the font size: its
// displacement down the line (negative) and the position vector from its origin to the point
// the glyph is placed by.
struct VerticalMetrics {
  double w1 = -1000;
  std::optional<double> vx;  // half the glyph's width when not given
  double vy = 880;
  friend bool operator==(const VerticalMetrics&, const VerticalMetrics&) = default;
};

// What the filter knows of one font: its glyph widths, where they are known (a show in a font
// without them is estimated), and how far its glyphs reach below and above the baseline, in
// thousandths of the font size (negative below). A glyph fills its advance along the line and
// that band across it, a band taller than the em scaled down to one em, as the line is drawn;
// an area takes the glyph when it reaches over the middle of the advance (or lies along the line
// within it, or reaches more than kGlyphReach into it) and over the middle of the band (or lies
// across the line within it), so the box of a line beside, reaching over from a font whose
// FontBBox or Ascent and Descent are taller than its lines are apart, and the box of a word
// beside, ending a little past the glyph's first edge, leave the glyph.
struct FilterFont {
  FilterFont() = default;
  FilterFont(metrics::FontWidths known) : widths(std::move(known)) {}  // the default reach
  std::optional<metrics::FontWidths> widths;
  double descent = kDefaultGlyphDescent;
  double ascent = kDefaultGlyphAscent;
  bool type3 = false;
  // Vertical writing (WMode 1): glyphs advance down the line; metrics by code (the CID), the
  // default for codes not listed.
  bool vertical = false;
  VerticalMetrics vertical_default;
  std::map<std::uint16_t, VerticalMetrics> vertical_metrics;
};

// The fonts of the resources the content draws with, by resource name.
using FontWidthsMap = std::map<std::string, FilterFont>;

// A pattern named in the resources: a tiling pattern's cell and steps in pattern space, and the
// matrix from pattern space to the space the content starts in; anything else (a shading
// pattern) only paints colours.
struct PatternInfo {
  bool tiling = false;
  Area bbox;
  double x_step = 0;
  double y_step = 0;
  Matrix matrix = kIdentity;
};

// The group of an ExtGState's soft mask: its BBox and Matrix, drawn under the CTM at the gs.
struct SoftMaskInfo {
  Area bbox;
  Matrix matrix = kIdentity;
};

using PatternLookup = std::function<std::optional<PatternInfo>(std::string_view name)>;
using SoftMaskLookup = std::function<std::optional<SoftMaskInfo>(std::string_view name)>;
// The number of components of a colour space named in the resources, when it is one whose
// samples can be overwritten (device, calibrated, ICC; Indexed counts one).
using ColorSpaceLookup = std::function<std::optional<std::uint32_t>(std::string_view name)>;

// Everything the filter looks up in the resources of the content. Lookups left empty know
// nothing; the clip is what the content is clipped to from the start (the page's MediaBox, a
// form's BBox), in the areas' space.
struct FilterResources {
  XObjectLookup xobjects;
  const FontWidthsMap* fonts = nullptr;
  PatternLookup patterns;
  SoftMaskLookup soft_masks;
  ColorSpaceLookup color_spaces;
  std::optional<Area> clip;
};

// Errors: Decode with the parser's message for content it cannot read.
std::expected<ContentFilterResult, RedactError> filter_content(std::span<const std::uint8_t> content,
                                                               std::span<const Area> areas,
                                                               const FilterResources& resources);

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

// A subpath whose box an area covers at least this share of (covered_share: the covered parts
// of its width and height multiplied) lies mostly under it and goes whole; one covered less
// stays, painted through a clip that leaves the area out.
inline constexpr double kMostlyCovered = 0.5;

// An image loses every sample an area touches, whole: a sample is the least of it that can
// change. Where the samples are large enough that those an area touches reach beyond it by
// more than this (in the areas' space), the filter reports it (WholeRemoval::ImageSamples).
inline constexpr double kSampleSpill = 1.0;

// A tiling pattern's cell is folded under an area one tile at a time up to this many tiles;
// an area over more takes the whole cell.
inline constexpr int kMaxFoldedTiles = 64;
// Up to this many cells in a painted region are tried for one that shows whole outside every
// area (then the cell's content shows there, and nothing of it needs to leave).
inline constexpr int kMaxTriedCells = 256;

// The area in which a glyph counts as covered: the area drawn in by this much on each side that
// is longer than twice as much. Hit rectangles end exactly where the next character starts, and
// rounding to single precision must not take the space before a hit or the full stop after it.
inline constexpr double kGlyphEdgeTolerance = 0.01;
// How far (in the areas' space) an area must reach into a glyph's advance to take it when it
// reaches neither over the advance's middle nor lies within it: more than this much of a glyph
// under an area is a part of it readers count as there; a hit's box that ends a rounding or a
// kern past the next glyph's edge reaches less.
inline constexpr double kGlyphReach = 1.0;

}  // namespace vellum::redact
