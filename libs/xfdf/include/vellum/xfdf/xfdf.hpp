#pragma once
// The XFDF subset this app writes and reads: one element per annotation of fourteen kinds, with
// its page, rect, colour, opacity, author, quads, contents and ink. The record both directions
// share, the one error of both, and the number and colour forms of the format.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/annot/error.hpp"
#include "vellum/doc/error.hpp"

namespace vellum::xfdf {

using Quad = std::array<float, 8>;   // four points x, y in QuadPoints order
using Point = std::array<float, 2>;  // x, y
using Gesture = std::vector<Point>;

// The page of a record whose page number cannot be read ("-1", "99999999999999"): no document
// has a page of that index, so the record counts as out of range.
inline constexpr std::uint32_t kUnreadablePage = 0xFFFF'FFFF;

struct XfdfAnnotation {
  std::string kind;              // the element name: "highlight", "ink", "text", ...
  std::uint32_t page = 0;        // zero-based; kUnreadablePage when the file's cannot be read
  std::array<float, 4> rect{};   // x0, y0, x1, y1 as stored, not normalised
  std::array<float, 3> color{};  // r, g, b
  float opacity = 1;
  std::optional<std::string> title;  // the author (T)
  std::vector<Quad> coords;
  std::optional<std::string> contents;
  std::vector<Gesture> ink;

  friend bool operator==(const XfdfAnnotation&, const XfdfAnnotation&) = default;
};

struct XfdfError {
  enum class Kind { Doc, Annot, Parse, Write, TooLarge };
  Kind kind = Kind::Parse;
  doc::DocError doc;        // Doc
  annot::AnnotError annot;  // Annot
  std::string text;         // Parse, Write; TooLarge: the whole sentence

  // The lower error's own text, "this doesn't look like an XFDF file: ...",
  // "failed to write XFDF: ..." or, for a file beyond the import's limits, the sentence that
  // names the limit.
  std::string message() const;

  static XfdfError from_doc(doc::DocError error);
  static XfdfError from_annot(annot::AnnotError error);
  static XfdfError parse(std::string text);
  static XfdfError write(std::string text);
  static XfdfError too_large(std::string sentence);
};

// The PDF Subtypes exported and the element names that stand for them, in table order:
// Highlight/highlight, ..., Caret/caret. Both answer nothing for anything else.
std::optional<std::string_view> xfdf_kind_of_subtype(std::string_view subtype);
bool is_xfdf_kind(std::string_view element);

// A whole value as its digits ("-0" as "0"), any other as the shortest decimal that reads back
// as the same float, never in exponent form; "NaN", "inf" and "-inf".
std::string format_xfdf_number(float value);

// "#" and two upper-case hexadecimal digits a component, each clamped to 0..1 (NaN as 0) and
// rounded half away from zero: [1, 0.5, 0] gives "#FF8000".
std::string format_xfdf_color(const std::array<float, 3>& color);

}  // namespace vellum::xfdf
