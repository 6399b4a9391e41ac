// The appearance streams of check boxes the editor creates or restyles: a framed light-grey box
// off, the same box with its mark drawn as paths on. No font is used inside them.
#include <algorithm>

#include "operands.hpp"
#include "vellum/forms/forms.hpp"

namespace vellum::forms {

namespace {

using detail::real;

// Both coordinates go through real(), so each operand is written as a PDF real number.
pdf::ContentOperation point_op(const char* name, double x, double y) { return pdf::op(name, {real(x), real(y)}); }

}  // namespace

// The border is stroked 1 wide on a path half a unit inside the box, so its outer edge lands on
// the box edge. At 12 by 12 the path is 11 by 11 from (0.5, 0.5) and the ink reaches from 0 to 12;
// a path on the edge itself would lose half its stroke to the BBox clip.
std::vector<pdf::ContentOperation> draw_button_frame(double w, double h) {
  return {
      pdf::op("g", {real(0.95)}),
      pdf::op("re", {pdf::Object(0), pdf::Object(0), real(w), real(h)}),
      pdf::op("f"),
      pdf::op("G", {real(0.35)}),
      pdf::op("w", {pdf::Object(1)}),
      pdf::op("re", {real(0.5), real(0.5), real(w - 1), real(h - 1)}),
      pdf::op("S"),
  };
}

std::vector<pdf::ContentOperation> draw_button_mark(double w, double h, const FieldStyle& style) {
  std::vector<pdf::ContentOperation> ops = draw_button_frame(w, h);
  const double m = std::min(w, h);
  // The floor of 1.5 takes over when the shorter side is under about 6.8, and the stroke's floor
  // of 1 under about 7.1.
  const double inset = std::max(0.22 * m, 1.5);
  const double stroke_width = std::max(0.14 * m, 1.0);
  const double cx = 0.5 * w;
  const double cy = 0.5 * h;
  const double r = 0.5 * m - inset;
  // The usual control point distance for drawing a quarter circle as one cubic curve.
  const double k = 0.55228475 * r;
  const std::vector<pdf::Object> colour{real(style.color[0]), real(style.color[1]), real(style.color[2])};
  auto stroked_mark_setup = [&] {
    ops.push_back(pdf::op("RG", colour));
    ops.push_back(pdf::op("w", {real(stroke_width)}));
    // Cap and join style 1 are round, so the ends and the corner of the mark are not cut square.
    ops.push_back(pdf::op("J", {pdf::Object(1)}));
    ops.push_back(pdf::op("j", {pdf::Object(1)}));
  };
  switch (style.check_style) {
    case CheckStyle::Check:
      stroked_mark_setup();
      // At 12 by 12 the tick runs (2.64, 6.6), (5.04, 2.64), (9.36, 9.36).
      ops.push_back(point_op("m", inset, 0.55 * h));
      ops.push_back(point_op("l", 0.42 * w, inset));
      ops.push_back(point_op("l", w - inset, h - inset));
      ops.push_back(pdf::op("S"));
      break;
    case CheckStyle::Cross:
      stroked_mark_setup();
      ops.push_back(point_op("m", inset, inset));
      ops.push_back(point_op("l", w - inset, h - inset));
      // A second m starts a new subpath, so the single S strokes both diagonals.
      ops.push_back(point_op("m", inset, h - inset));
      ops.push_back(point_op("l", w - inset, inset));
      ops.push_back(pdf::op("S"));
      break;
    case CheckStyle::Circle:
      ops.push_back(pdf::op("rg", colour));
      // Four quarter arcs run counter-clockwise from the rightmost point and end where they began,
      // so f fills a closed shape.
      ops.push_back(point_op("m", cx + r, cy));
      ops.push_back(pdf::op("c", {real(cx + r), real(cy + k), real(cx + k), real(cy + r), real(cx), real(cy + r)}));
      ops.push_back(pdf::op("c", {real(cx - k), real(cy + r), real(cx - r), real(cy + k), real(cx - r), real(cy)}));
      ops.push_back(pdf::op("c", {real(cx - r), real(cy - k), real(cx - k), real(cy - r), real(cx), real(cy - r)}));
      ops.push_back(pdf::op("c", {real(cx + k), real(cy - r), real(cx + r), real(cy - k), real(cx + r), real(cy)}));
      ops.push_back(pdf::op("f"));
      break;
    case CheckStyle::Square:
      ops.push_back(pdf::op("rg", colour));
      ops.push_back(pdf::op("re", {real(cx - r), real(cy - r), real(2 * r), real(2 * r)}));
      ops.push_back(pdf::op("f"));
      break;
  }
  return ops;
}

// Each call adds a new object to the model. The BBox has to match the size the operators were
// computed for, and the empty Resources is enough as long as they name no font or other resource.
std::expected<ObjectRef, FormError> appearance_xobject(doc::DocModel& model, double w, double h,
                                                       std::span<const pdf::ContentOperation> ops) {
  pdf::Stream stream;
  stream.dict.set("Type", pdf::Object::name("XObject"));
  stream.dict.set("Subtype", pdf::Object::name("Form"));
  stream.dict.set("BBox", pdf::Array{pdf::Object(0), pdf::Object(0), real(w), real(h)});
  stream.dict.set("Resources", pdf::Dictionary());
  pdf::Bytes data = pdf::encode_content(ops);
  // The size has to be read before the next line moves the bytes away.
  stream.dict.set("Length", pdf::Object(static_cast<std::int64_t>(data.size())));
  stream.set_bytes(std::move(data));
  return doc::doc_add_object(model, pdf::Object(std::move(stream)));
}

}  // namespace vellum::forms
