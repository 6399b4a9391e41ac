#pragma once
// Building the seven annotation kinds the user draws (Highlight, Underline, StrikeOut, FreeText,
// Ink, Square, Circle), each with its own normal appearance, and the small pieces the signature
// stamps share with them.
//
// Ownership: build_annotation changes the model it is given (new objects, the page's Annots);
// nothing is kept between calls. Callers hold the session's document lock.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vellum/annot/error.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::annot {

using Color = std::array<float, 3>;     // r, g, b, nominally 0 to 1
using InkPoint = std::array<float, 2>;  // x, y in page points
using InkStroke = std::vector<InkPoint>;

// The markup kinds: one rect [x0, y0, x1, y1] per line piece of the marked text.
struct Highlight {
  std::vector<util::Rect> quads;
};
struct Underline {
  std::vector<util::Rect> quads;
};
struct StrikeOut {
  std::vector<util::Rect> quads;
};
struct FreeText {
  std::string text;  // the note; also its Contents when the annotation gives none
  float font_size = 12;
};
struct Ink {
  std::vector<InkStroke> strokes;  // strokes without points are skipped
};
struct Square {
  float line_width = 0;
  std::optional<Color> fill;
};
struct Circle {
  float line_width = 0;
  std::optional<Color> fill;
};

using AnnotationInput = std::variant<Highlight, Underline, StrikeOut, FreeText, Ink, Square, Circle>;

// Everything an annotation needs besides the document and the page.
struct NewAnnotation {
  util::Rect rect;                      // used as it stands (x0 <= x1 and y0 <= y1 expected)
  Color color{};                        // not clamped
  float opacity = 1;                    // not clamped
  std::optional<std::string> contents;  // the Contents text (an empty one is written too)
  std::optional<std::string> modified;  // M, written byte for byte (a PDF date)
  AnnotationInput kind;
};

// Adds the appearance stream and the annotation dictionary as new objects and appends the
// annotation to the page's Annots; answers the annotation's reference.
// Errors: TooManyQuads (more than kMaxAnnotationQuads) and NoGeometry (no quads, no stroke with
// a point, an empty Square or Circle box, or any number of the annotation that is not finite),
// before anything is added; Doc for the page (PageOutOfRange, NotADictionary, Load), in which
// case the two new objects stay in the model without a reference to them.
std::expected<doc::ObjectRef, AnnotError> build_annotation(doc::DocModel& model, std::uint32_t page_index,
                                                           const NewAnnotation& annotation);
// The same without the page: the two objects are added and the annotation's reference answered
// for the caller to append (doc_add_page_annotations takes many at once). Errors: TooManyQuads,
// NoGeometry.
std::expected<doc::ObjectRef, AnnotError> build_annotation_objects(doc::DocModel& model,
                                                                   const NewAnnotation& annotation);

// A sticky note: a Text annotation, which readers show as a note icon at its rect and whose
// text they show in a pop-up when asked, never on the page itself.
struct NewNote {
  util::Rect rect;  // the icon's box, used as it stands
  Color color{};    // the icon's colour (C); the icon is drawn in its lighter and darker shades
  float opacity = 1;
  std::string contents;  // the note's text (Contents)
};

// Adds the note's appearance (the icon: a box with three lines of writing) and its annotation
// dictionary (Name Note, closed, printed) as new objects and answers the annotation's reference
// for the caller to append to its page. Errors: NoGeometry for an empty box or a number that is
// not finite, before anything is added.
std::expected<doc::ObjectRef, AnnotError> build_note_objects(doc::DocModel& model, const NewNote& note);

// Three decimals (the value's exact expansion, ties to even), trailing zeros and point dropped,
// "-0" as "0": 12 -> "12", 0.12345 -> "0.123", -0.0001 -> "0".
std::string annot_format_number(float value);

// The colour and width operations of a Square or Circle outline (and signature frames): with a
// fill its "rg", and nothing more unless line_width > 0; then "RG" with the colour and "w" with
// the width clamped to 1..2.5 (0.75 standing for a width that is not above 0 without a fill).
void annot_paint_ops(std::vector<pdf::ContentOperation>& ops, const Color& color, const std::optional<Color>& fill,
                     float line_width);

// QuadPoints: per rect x0 y1 x1 y1 x0 y0 x1 y0 (upper left, upper right, lower left, lower
// right), as reals.
pdf::Array quad_points_array(std::span<const util::Rect> quads);

}  // namespace vellum::annot
