/*
 * Holds what reading and writing XFDF share: the table of annotation kinds, the error type's
 * factories and messages, and the text forms of numbers and colors. Each factory sets a kind and
 * the one field that message() reads for it.
 */
#include "vellum/xfdf/xfdf.hpp"

#include <cmath>

#include "vellum/util/numbers.hpp"

namespace vellum::xfdf {

namespace {

struct KindName {
  std::string_view subtype;
  std::string_view element;
};
// Serves export by subtype, and import and writing by element name, so a new row takes effect in
// all of them. Both columns are compared with case.
constexpr KindName kKinds[] = {
    {"Highlight", "highlight"},
    {"Underline", "underline"},
    {"StrikeOut", "strikeout"},
    {"Squiggly", "squiggly"},
    {"Text", "text"},
    {"FreeText", "freetext"},
    {"Ink", "ink"},
    {"Square", "square"},
    {"Circle", "circle"},
    {"Line", "line"},
    {"Polygon", "polygon"},
    {"PolyLine", "polyline"},
    {"Stamp", "stamp"},
    {"Caret", "caret"},
};

}  // namespace

std::string XfdfError::message() const {
  switch (kind) {
    // Document and annotation errors keep their own wording; only parse and write failures get a
    // lead-in.
    case Kind::Doc: return doc.message();
    case Kind::Annot: return annot.message();
    case Kind::Parse: return "this doesn't look like an XFDF file: " + text;
    case Kind::Write: return "failed to write XFDF: " + text;
    case Kind::TooLarge: return text;
  }
  return text;
}

XfdfError XfdfError::from_doc(doc::DocError error) {
  XfdfError e;
  e.kind = Kind::Doc;
  e.doc = std::move(error);
  return e;
}
XfdfError XfdfError::from_annot(annot::AnnotError error) {
  XfdfError e;
  e.kind = Kind::Annot;
  e.annot = std::move(error);
  return e;
}
XfdfError XfdfError::parse(std::string text) {
  XfdfError e;
  e.kind = Kind::Parse;
  e.text = std::move(text);
  return e;
}
XfdfError XfdfError::write(std::string text) {
  XfdfError e;
  e.kind = Kind::Write;
  e.text = std::move(text);
  return e;
}
XfdfError XfdfError::too_large(std::string sentence) {
  XfdfError e;
  e.kind = Kind::TooLarge;
  e.text = std::move(sentence);
  return e;
}

// The view points into the constant table, so it stays valid. Subtypes without a row, such as
// Link, give nothing.
std::optional<std::string_view> xfdf_kind_of_subtype(std::string_view subtype) {
  for (const KindName& k : kKinds) {
    if (k.subtype == subtype) return k.element;
  }
  return std::nullopt;
}

bool is_xfdf_kind(std::string_view element) {
  for (const KindName& k : kKinds) {
    if (k.element == element) return true;
  }
  return false;
}

std::string format_xfdf_number(float value) {
  // The reader refuses these words as numbers, so such a value is lost when the file is read back.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text = util::format_real(value);
  // Whole numbers lose their fraction, while "700.5" stays as it is.
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

std::string format_xfdf_color(const std::array<float, 3>& color) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (float c : color) {
    // Clamping keeps the scaled value within 0 to 255, so two digits are enough. A component of
    // 0.5 becomes 127.5, rounds to 128 and is written "80".
    const float clamped = std::isnan(c) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, c));
    const auto v = static_cast<unsigned>(std::round(clamped * 255.0f));
    out += kHex[(v >> 4) & 0xF];
    out += kHex[v & 0xF];
  }
  return out;
}

}  // namespace vellum::xfdf
