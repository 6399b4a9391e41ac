#pragma once
// Visible signatures: the path text a vector signature travels in, the stamps that place a
// vector or an image signature on a page, and the outline of a typed name in a font.
//
// Path text: a strict subset of SVG path syntax in a box of height 1 and width `aspect`, x to the
// right, y downwards. Separators are space, tab, line feed and comma; the commands are
// M x y, L x y, C x1 y1 x2 y2 x y and Z, all absolute, each with exactly its count of numbers.
//
// Ownership: the stamp builders change the model they are given (new objects, the page's Annots)
// and keep nothing; callers hold the session's document lock. typed_signature_path reads only the
// bytes it is given.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/annot/error.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::annot {

struct MoveTo {
  float x = 0, y = 0;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
  float x = 0, y = 0;
  friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct CurveTo {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
  friend bool operator==(const CurveTo&, const CurveTo&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};
using PathCommand = std::variant<MoveTo, LineTo, CurveTo, Close>;

// A vector signature as the page and the back end exchange it.
struct VectorSignatureDto {
  std::string path;  // the path text
  float aspect = 1;  // width over height of the path's box; not positive and finite reads as 1
  friend bool operator==(const VectorSignatureDto&, const VectorSignatureDto&) = default;
};

// The commands of a path text. Errors: BadSignaturePath with the first fault ("M with 4
// numbers", "unexpected 'm'", "not a number: 1e", ...); NoGeometry when nothing but Close is
// there (also for an empty text).
std::expected<std::vector<PathCommand>, AnnotError> parse_signature_path(std::string_view text);

// Four decimals, trailing zeros and point dropped, "-0" as "0": 0.12345678 -> "0.1235".
std::string signature_format_number(float value);

// The path text of commands, as the outliner writes it: "M0.1 0 L0.35 0.9 C0.4 1 0.5 1 0.6 0.9 Z".
std::string format_signature_path(std::span<const PathCommand> commands);

// Where a stamp goes and what it says.
struct SignaturePlacement {
  util::Rect rect;                      // page points, x0 <= x1 and y0 <= y1
  std::optional<std::string> contents;  // the annotation's Contents
  std::optional<std::string> modified;  // M, written byte for byte
};

struct SignatureImage {
  std::span<const std::uint8_t> rgba;  // R, G, B, A a pixel, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The box the signature is drawn in: the largest box of the given aspect (width over height; 1
// when not positive and finite) inside the rect, centred in it.
util::Rect fit_signature_box(const util::Rect& rect, float aspect);

// A Stamp annotation named Signature whose appearance fills the path in the colour, fitted
// into the rect and upright as the page is shown (on a page of /Rotate 90, 180 or 270 it is
// fitted to the rect as displayed and turned with the page's rotation undone). Errors: the
// path's BadSignaturePath or NoGeometry, Doc for a page that cannot be read, and NoGeometry for
// a fitted box of no height or width, all before anything is added; Doc for the page, after.
std::expected<doc::ObjectRef, AnnotError> build_vector_signature(doc::DocModel& model, std::uint32_t page_index,
                                                                 const VectorSignatureDto& signature,
                                                                 const std::array<float, 3>& color,
                                                                 const SignaturePlacement& placement);

// A Stamp annotation named Signature drawing the pixels (with a soft mask when any alpha is
// below 255) fitted into the rect, upright as the page is shown (as for vector signatures).
// Errors: ImageSize when the bytes are not width x height x 4 (or a side is 0), Doc for a page
// that cannot be read, and NoGeometry for a fitted box of no height or width, all before
// anything is added; Doc for the page, after.
std::expected<doc::ObjectRef, AnnotError> build_image_signature(doc::DocModel& model, std::uint32_t page_index,
                                                                const SignatureImage& image,
                                                                const SignaturePlacement& placement);

// The text set on one line in the font (face 0 of the bytes), outlined and normalised into path
// text of unit height, with kerning from the font's kern table. Errors: TextTooLong for more than
// kMaxTypedSignatureChars characters (the ends' white space aside), first; BadFont with the
// reason ("unknown magic", "malformed font", ...); NoGeometry for a text that is blank or draws
// nothing; FontCannotWrite with the characters the font has no glyph for, in text order.
std::expected<VectorSignatureDto, AnnotError> typed_signature_path(std::span<const std::uint8_t> font,
                                                                   std::string_view text);

}  // namespace vellum::annot
