#pragma once
// The import: XFDF bytes into records (no document involved), and the records of six kinds into
// annotations through the annotation builder.
//
// parse_xfdf runs before any lock; apply_xfdf_annotations changes the model it is given (callers
// hold the session's document lock). No document type declaration or external entity is ever
// read: only the five predefined entities and character references are replaced.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/util/rect.hpp"
#include "vellum/xfdf/xfdf.hpp"

namespace vellum::xfdf {

// What one import takes: an attribute of an annotation element is at most this long (a coords
// list of kMaxAnnotationQuads quads fits with room to spare), and a file holds at most this
// many annotation records.
inline constexpr std::size_t kMaxXfdfAttributeBytes = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t kMaxXfdfAnnotations = 20'000;
// The text of one element is at most this long: a record's contents (its contents and
// contents-richtext together) and one gesture's points. The gestures of a file hold at most
// this many points in all: every point becomes two numbers of an InkList and a line of the
// appearance.
inline constexpr std::size_t kMaxXfdfTextBytes = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t kMaxXfdfInkPoints = 1'000'000;

struct XfdfImportSummary {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;       // records of kinds that are not imported
  std::uint64_t out_of_range = 0;  // records whose page is beyond the last page
  friend bool operator==(const XfdfImportSummary&, const XfdfImportSummary&) = default;
};

// The annotation records of the file in document order. Elements are known by their local names
// wherever they stand; an annotation element without a rect of four numbers is not a record.
// Errors: Parse with the reader's text ("syntax error: ...", "ill-formed document: ...", ...) or
// "no <xfdf> root element — is this an FDF or a plain XML file?"; TooLarge for an annotation
// attribute longer than kMaxXfdfAttributeBytes, more than kMaxXfdfAnnotations records, element
// text longer than kMaxXfdfTextBytes or more than kMaxXfdfInkPoints points, each found before
// the text past the bound is kept.
std::expected<std::vector<XfdfAnnotation>, XfdfError> parse_xfdf(std::span<const std::uint8_t> bytes);

// Highlights, underlines, strike-outs, ink, sticky notes (text, as Text annotations whose text
// stays in their pop-up) and free-text notes (freetext, of 11 points) added to their pages, each page's in file order;
// the other kinds are counted as skipped. Work grows with the number of records, not its square. Errors: Doc for the
// page count; Annot for a record the builder refuses or a page that cannot take annotations (the records after it are
// not tried).
std::expected<XfdfImportSummary, XfdfError> apply_xfdf_annotations(doc::DocModel& model,
                                                                   std::span<const XfdfAnnotation> annotations);

// Each quad's bounding rect [min x, min y, max x, max y].
std::vector<util::Rect> quads_to_rects(std::span<const Quad> quads);

// The numbers of a list split at commas, spaces, tabs and line ends; pieces that are no finite
// number are dropped: "1,2,,3" gives 1 2 3, "1;2" nothing.
std::vector<float> parse_xfdf_numbers(std::string_view text);
// Exactly two numbers as a point.
std::optional<Point> parse_xfdf_point(std::string_view text);

}  // namespace vellum::xfdf
