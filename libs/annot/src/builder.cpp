/*
 * Turns an annotation request into two PDF objects: a form XObject with the drawing and an
 * annotation dictionary whose AP refers to it. build_annotation gets the pair from
 * build_annotation_objects and then puts it on the page, while build_note_objects makes such a
 * pair for a note and leaves the page to its caller. Requests are checked, and their content
 * encoded, before the first object is added, so a refused one leaves the model as it was. Drawings
 * are in page coordinates, with the annotation's rect as the form's BBox.
 */
#include <cmath>
#include <utility>

#include "vellum/annot/annotation.hpp"
#include "vellum/annot/note_text.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::annot {

namespace {

using pdf::ContentOperation;
using pdf::Object;
using Ops = std::vector<ContentOperation>;

// The 32-bit float nearest to 4/3 (sqrt 2 - 1): Bezier quarter circles.
constexpr float kEllipseKappa = 0.5522848f;
// Text colour and DA colour of notes.
constexpr float kNoteInk = 0.1f;

Object real(float v) { return Object(v); }

ContentOperation colour_op(const char* op, const Color& c) { return pdf::op(op, {real(c[0]), real(c[1]), real(c[2])}); }
ContentOperation point_op(const char* op, float x, float y) { return pdf::op(op, {real(x), real(y)}); }

bool finite(float v) { return std::isfinite(v); }
bool finite(const util::Rect& r) { return finite(r.x0) && finite(r.y0) && finite(r.x1) && finite(r.y1); }
bool finite(const Color& c) { return finite(c[0]) && finite(c[1]) && finite(c[2]); }

// Every number of the annotation is finite. The reader of the page's request turns numbers beyond
// float range into infinities; written as 0 they would place a mark somewhere the user never
// asked for, or not show it at all.
bool all_finite(const NewAnnotation& a) {
  if (!finite(a.rect) || !finite(a.color) || !finite(a.opacity)) return false;
  // One overload for each alternative of the variant: std::visit does not compile for a kind that
  // has none, so a new kind cannot slip past this check.
  struct Check {
    // An empty list passes here; appearance_content is what turns it down.
    bool quads(const std::vector<util::Rect>& qs) const {
      for (const auto& q : qs) {
        if (!finite(q)) return false;
      }
      return true;
    }
    bool operator()(const Highlight& h) const { return quads(h.quads); }
    bool operator()(const Underline& u) const { return quads(u.quads); }
    bool operator()(const StrikeOut& s) const { return quads(s.quads); }
    bool operator()(const FreeText& f) const { return finite(f.font_size); }
    bool operator()(const Ink& ink) const {
      for (const auto& stroke : ink.strokes) {
        for (const auto& p : stroke) {
          if (!finite(p[0]) || !finite(p[1])) return false;
        }
      }
      return true;
    }
    bool shape(float width, const std::optional<Color>& fill) const {
      return finite(width) && (!fill || finite(*fill));
    }
    bool operator()(const Square& s) const { return shape(s.line_width, s.fill); }
    bool operator()(const Circle& c) const { return shape(c.line_width, c.fill); }
  };
  return std::visit(Check{}, a.kind);
}

// A note's colours: 55 % of the way to white for the fill, 30 % darker for the border, each
// rounded (half away from zero) to three decimals.
Color rounded(const Color& c, float (*shade)(float)) {
  // Worked for a channel of 0.333: the fill is 0.667 * 0.55 + 0.333 = 0.69985, rounded to 0.7, and
  // the border is 0.2331, rounded to 0.233. The shade is a plain function pointer, so the lambdas
  // passed in cannot capture anything.
  Color out{};
  for (int i = 0; i < 3; ++i) out[i] = std::round(shade(c[i]) * 1000.0f) / 1000.0f;
  return out;
}
Color note_fill(const Color& c) {
  return rounded(c, [](float v) { return (1.0f - v) * 0.55f + v; });
}
Color note_border(const Color& c) {
  return rounded(c, [](float v) { return v * 0.7f; });
}

// The quads are subpaths of one path with a single fill at the end. They all run the same way
// round, so under the nonzero rule an overlap is painted once and does not come out darker when
// the opacity is below 1. A fill per quad would lose that.
void highlight_ops(pdf::ContentEncoder& ops, const Color& color, const std::vector<util::Rect>& quads) {
  ops.add(colour_op("rg", color));
  for (const util::Rect& q : quads) {
    ops.add(point_op("m", q.x0, q.y1));
    ops.add(point_op("l", q.x1, q.y1));
    ops.add(point_op("l", q.x1, q.y0));
    ops.add(point_op("l", q.x0, q.y0));
    ops.add(pdf::op("h"));
  }
  ops.add(pdf::op("f"));
}

// Underline (at 8 % of each quad's height) or strike-out (at its middle); the width follows the
// height of the whole annotation rect.
void line_markup_ops(pdf::ContentEncoder& ops, const NewAnnotation& a, const std::vector<util::Rect>& quads,
                     bool underline) {
  ops.add(colour_op("RG", a.color));
  // A rect 20 high gives a line of 1.2; below about 16.7 the width stays at 1, and above about
  // 41.7 at 2.5.
  ops.add(pdf::op("w", {real(std::fmin(2.5f, std::fmax(1.0f, 0.06f * (a.rect.y1 - a.rect.y0))))}));
  for (const util::Rect& q : quads) {
    // For a quad from y 100 to 112 the underline runs at 100.96 and the strike-out at 106.
    const float y = underline ? q.y0 + 0.08f * (q.y1 - q.y0) : (q.y0 + q.y1) * 0.5f;
    ops.add(point_op("m", q.x0, y));
    ops.add(point_op("l", q.x1, y));
  }
  ops.add(pdf::op("S"));
}

void free_text_ops(pdf::ContentEncoder& ops, const NewAnnotation& a, const FreeText& note) {
  const util::Rect& r = a.rect;
  const float s = note.font_size;
  ops.add(colour_op("rg", note_fill(a.color)));
  ops.add(colour_op("RG", note_border(a.color)));
  ops.add(pdf::op("w", {real(0.75f)}));
  // The border is 0.75 wide and centred on its path, so moving the path in by 0.375 puts the outer
  // edge on the rect, where the form's BBox does not cut it. A rect narrower than 0.75 gets a side
  // of 0 instead of a negative one.
  ops.add(pdf::op("re", {real(r.x0 + 0.375f), real(r.y0 + 0.375f), real(std::fmax(r.x1 - r.x0 - 0.75f, 0.0f)),
                         real(std::fmax(r.y1 - r.y0 - 0.75f, 0.0f))}));
  ops.add(pdf::op("B"));
  ops.add(colour_op("rg", {kNoteInk, kNoteInk, kNoteInk}));
  ops.add(pdf::op("BT"));
  ops.add(pdf::op("Tf", {Object::name("F1"), real(s)}));
  ops.add(pdf::op("TL", {real(1.2f * s)}));
  // Td sets the first baseline one font size and 5 points below the top edge. With the top at 700
  // and size 12 that is 683, and the leading of 14.4 puts the second line at 668.6.
  ops.add(point_op("Td", r.x0 + 5.0f, r.y1 - s - 5.0f));
  // Wrapping leaves 5 points free on both sides, so a rect 200 wide wraps at 190. Lines that run
  // past the bottom are still written, and the BBox clips them.
  const std::vector<std::string> lines = wrap_helvetica_lines(note.text, (r.x1 - r.x0) - 10.0f, s);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Td has already placed the first line, so T* comes only between lines; one before the first
    // would push the whole text down by a line.
    if (i != 0) ops.add(pdf::op("T*"));
    ops.add(pdf::op("Tj", {Object::literal(winansi_glyph_bytes(lines[i]))}));
  }
  ops.add(pdf::op("ET"));
}

// Writes all strokes as one path and tells whether there was a point in any of them. On false the
// caller discards what was encoded, so the operators written before the loop do no harm.
bool ink_ops(pdf::ContentEncoder& ops, const Color& color, const Ink& ink) {
  ops.add(colour_op("RG", color));
  ops.add(pdf::op("w", {real(1.5f)}));
  // J 1 and j 1 give round line ends and round corners.
  ops.add(pdf::op("J", {Object(1)}));
  ops.add(pdf::op("j", {Object(1)}));
  bool drawn = false;
  for (const InkStroke& stroke : ink.strokes) {
    for (std::size_t i = 0; i < stroke.size(); ++i) ops.add(point_op(i == 0 ? "m" : "l", stroke[i][0], stroke[i][1]));
    drawn = drawn || !stroke.empty();
  }
  ops.add(pdf::op("S"));
  return drawn;
}

// Starts at the leftmost point and goes over the top, the right and the bottom back to it, a
// quarter a curve. Control points lie kappa times the radius from the quarter's ends: 5.52 for a
// radius of 10.
void ellipse_path(pdf::ContentEncoder& ops, const util::Rect& b) {
  const float cx = (b.x0 + b.x1) * 0.5f;
  const float cy = (b.y0 + b.y1) * 0.5f;
  const float rx = (b.x1 - b.x0) * 0.5f;
  const float ry = (b.y1 - b.y0) * 0.5f;
  const float kx = kEllipseKappa * rx;
  const float ky = kEllipseKappa * ry;
  auto curve = [&](float x1, float y1, float x2, float y2, float x3, float y3) {
    ops.add(pdf::op("c", {real(x1), real(y1), real(x2), real(y2), real(x3), real(y3)}));
  };
  ops.add(point_op("m", cx - rx, cy));
  curve(cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry);
  curve(cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy);
  curve(cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry);
  curve(cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy);
  ops.add(pdf::op("h"));
}

// Square and Circle: false when the box inside the outline is empty.
bool shape_ops(pdf::ContentEncoder& ops, const NewAnnotation& a, float line_width, const std::optional<Color>& fill,
               bool ellipse) {
  // A negative width becomes 0, which means no outline from here on.
  const float w = std::fmin(72.0f, std::fmax(0.0f, line_width));
  // The path moves in from the rect by half the line on each side: a rect 100 wide with a line of
  // 4 leaves a box 96 wide. A fill without a line needs no margin; with neither, annot_paint_ops
  // still asks for a stroke, so a small margin is kept.
  const float m = w > 0 ? w / 2 : (fill ? 0.0f : 0.375f);
  const util::Rect box{a.rect.x0 + m, a.rect.y0 + m, a.rect.x1 - m, a.rect.y1 - m};
  // A rect from 0 to 6 with a line of 6 moves in by 3 from both sides and leaves nothing, which
  // build_annotation_objects reports as no geometry.
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return false;
  Ops paint;
  // Colours and width have to precede the path, since PDF allows no such operators between a
  // path's construction and its painting.
  annot_paint_ops(paint, a.color, fill, w);
  for (const ContentOperation& op : paint) ops.add(op);
  if (ellipse) {
    ellipse_path(ops, box);
  } else {
    ops.add(pdf::op("re", {real(box.x0), real(box.y0), real(box.x1 - box.x0), real(box.y1 - box.y0)}));
  }
  // The choice has to agree with the colours annot_paint_ops has set: S uses the stroke colour, f
  // the fill colour and B both.
  ops.add(pdf::op(!fill ? "S" : (w > 0 ? "B" : "f")));
  return true;
}

// The appearance's content, or nothing when there is nothing to draw. Written as it is made:
// a markup of many quads never holds its operations all at once.
std::optional<pdf::Bytes> appearance_content(const NewAnnotation& a) {
  pdf::ContentEncoder ops;
  // The graphics state carries the opacity, so it must come before anything is painted. GS0 is the
  // name appearance_stream gives it in the resources.
  ops.add(pdf::op("gs", {Object::name("GS0")}));
  // A visitor returning false means there is nothing to show, and the encoder's content is then
  // dropped. A free text draws its box even when its text is empty, so it is never refused here.
  struct Visit {
    const NewAnnotation& a;
    pdf::ContentEncoder& ops;
    bool operator()(const Highlight& h) const {
      if (h.quads.empty()) return false;
      highlight_ops(ops, a.color, h.quads);
      return true;
    }
    bool operator()(const Underline& u) const { return lines(u.quads, true); }
    bool operator()(const StrikeOut& s) const { return lines(s.quads, false); }
    bool lines(const std::vector<util::Rect>& quads, bool underline) const {
      if (quads.empty()) return false;
      line_markup_ops(ops, a, quads, underline);
      return true;
    }
    bool operator()(const FreeText& f) const {
      free_text_ops(ops, a, f);
      return true;
    }
    bool operator()(const Ink& ink) const { return ink_ops(ops, a.color, ink); }
    bool operator()(const Square& s) const { return shape_ops(ops, a, s.line_width, s.fill, false); }
    bool operator()(const Circle& c) const { return shape_ops(ops, a, c.line_width, c.fill, true); }
  };
  if (!std::visit(Visit{a, ops}, a.kind)) return std::nullopt;
  return std::move(ops).finish();
}

const char* subtype_of(const AnnotationInput& kind) {
  // Indexed by the variant's position, so the names must stay in the order of AnnotationInput's
  // alternatives; a kind put in the middle would mislabel those after it.
  static constexpr const char* kNames[] = {"Highlight", "Underline", "StrikeOut", "FreeText",
                                           "Ink",       "Square",    "Circle"};
  return kNames[kind.index()];
}

pdf::Array rect_array(const util::Rect& r) { return {real(r.x0), real(r.y0), real(r.x1), real(r.y1)}; }
pdf::Array colour_array(const Color& c) { return {real(c[0]), real(c[1]), real(c[2])}; }

pdf::Dictionary dict_of(std::initializer_list<std::pair<const char*, Object>> entries) {
  pdf::Dictionary d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

// BBox and Rect are the same box and there is no Matrix, so a viewer fitting one to the other
// neither moves nor scales the drawing.
pdf::Stream appearance_stream(const NewAnnotation& a, pdf::Bytes content) {
  pdf::Dictionary resources;
  resources.set(
      "ExtGState",
      dict_of({{"GS0", dict_of({{"ca", real(a.opacity)}, {"CA", real(a.opacity)}, {"BM", Object::name("Normal")}})}}));
  // F1 is the name free_text_ops selects with Tf; the two must change together.
  if (std::holds_alternative<FreeText>(a.kind)) {
    resources.set("Font", dict_of({{"F1", Object(doc::standard_font_dict("Helvetica"))}}));
  }
  pdf::Stream stream;
  stream.dict = dict_of({{"Type", Object::name("XObject")},
                         {"Subtype", Object::name("Form")},
                         {"BBox", rect_array(a.rect)},
                         {"Resources", resources}});
  stream.set_bytes(std::move(content));
  stream.compress = false;
  return stream;
}

// Each stroke becomes one flat array of x and y in turn: the points (1, 2) and (3, 4) give [1 2 3
// 4]. Empty strokes are left out, as in the drawing.
pdf::Array ink_list(const Ink& ink) {
  pdf::Array list;
  for (const InkStroke& stroke : ink.strokes) {
    if (stroke.empty()) continue;
    pdf::Array points;
    for (const InkPoint& p : stroke) {
      points.push_back(real(p[0]));
      points.push_back(real(p[1]));
    }
    list.emplace_back(std::move(points));
  }
  return list;
}

// The pointer leads into the given variant and is good only as long as that lives. Null marks a
// kind that has no quads, which is different from an empty list.
const std::vector<util::Rect>* quads_of(const AnnotationInput& kind) {
  if (const auto* h = std::get_if<Highlight>(&kind)) return &h->quads;
  if (const auto* u = std::get_if<Underline>(&kind)) return &u->quads;
  if (const auto* s = std::get_if<StrikeOut>(&kind)) return &s->quads;
  return nullptr;
}

// Takes the appearance's reference, so the stream must have been added to the model first.
pdf::Dictionary annotation_dict(const NewAnnotation& a, doc::ObjectRef appearance) {
  const FreeText* note = std::get_if<FreeText>(&a.kind);
  pdf::Dictionary d;
  d.set("Type", Object::name("Annot"));
  d.set("Subtype", Object::name(subtype_of(a.kind)));
  d.set("Rect", rect_array(a.rect));
  // For a free text C is the lightened fill, the same colour the appearance gives its box.
  d.set("C", colour_array(note ? note_fill(a.color) : a.color));
  d.set("CA", real(a.opacity));
  d.set("AP", dict_of({{"N", Object(appearance)}}));
  // Flag value 4 is Print: without it the annotation would be left off paper.
  d.set("F", Object(4));
  // Explicit contents win over a note's own text; other kinds without contents get no entry.
  if (a.contents) {
    d.set("Contents", pdf::pdf_text_string(*a.contents));
  } else if (note) {
    d.set("Contents", pdf::pdf_text_string(note->text));
  }
  if (a.modified) d.set("M", Object::literal(*a.modified));
  if (note) {
    const std::string ink = annot_format_number(kNoteInk);
    // At size 12 this reads "/Helv 12 Tf 0.1 0.1 0.1 rg". It repeats the size and ink of the drawn
    // text for viewers that set the note anew.
    d.set("DA", Object::literal("/Helv " + annot_format_number(note->font_size) + " Tf " + ink + " " + ink + " " + ink +
                                " rg"));
  }
  if (const auto* quads = quads_of(a.kind)) d.set("QuadPoints", quad_points_array(*quads));
  if (const auto* ink = std::get_if<Ink>(&a.kind)) d.set("InkList", ink_list(*ink));
  return d;
}

}  // namespace

std::string annot_format_number(float value) { return util::format_trimmed(static_cast<double>(value), 3); }

void annot_paint_ops(std::vector<pdf::ContentOperation>& ops, const Color& color, const std::optional<Color>& fill,
                     float line_width) {
  float w = line_width;
  // A fill without a line needs no stroke settings. Without a fill a stroke is always set up,
  // since otherwise nothing would be painted. The test !(w > 0) also takes NaN for no line.
  if (fill) {
    ops.push_back(colour_op("rg", *fill));
    if (!(w > 0)) return;
  } else if (!(w > 0)) {
    w = 0.75f;
  }
  ops.push_back(colour_op("RG", color));
  ops.push_back(pdf::op("w", {real(std::fmin(2.5f, std::fmax(1.0f, w)))}));
}

pdf::Array quad_points_array(std::span<const util::Rect> quads) {
  pdf::Array out;
  out.reserve(quads.size() * 8);
  for (const util::Rect& q : quads) {
    // The order is top left, top right, bottom left, bottom right, as viewers expect it, and not
    // the way round that highlight_ops draws. The quad 10, 20, 110, 32 gives 10 32 110 32 10 20
    // 110 20.
    for (float v : {q.x0, q.y1, q.x1, q.y1, q.x0, q.y0, q.x1, q.y0}) out.push_back(real(v));
  }
  return out;
}

std::expected<doc::ObjectRef, AnnotError> build_annotation_objects(doc::DocModel& model,
                                                                   const NewAnnotation& annotation) {
  // The count is checked first, so an oversized list is refused before its numbers are walked or
  // drawn.
  if (const auto* quads = quads_of(annotation.kind); quads && quads->size() > kMaxAnnotationQuads)
    return std::unexpected(AnnotError::too_many_quads(quads->size()));
  if (!all_finite(annotation)) return std::unexpected(AnnotError::no_geometry());
  std::optional<pdf::Bytes> content = appearance_content(annotation);
  if (!content) return std::unexpected(AnnotError::no_geometry());
  // The appearance goes in before the annotation, whose AP needs its reference.
  const doc::ObjectRef appearance =
      doc::doc_add_object(model, Object(appearance_stream(annotation, std::move(*content))));
  return doc::doc_add_object(model, Object(annotation_dict(annotation, appearance)));
}

std::expected<doc::ObjectRef, AnnotError> build_note_objects(doc::DocModel& model, const NewNote& note) {
  const util::Rect& r = note.rect;
  // Unlike build_annotation_objects, this asks for a rect with real width and height, because the
  // whole drawing is scaled from them.
  if (!finite(r) || !finite(note.color) || !finite(note.opacity) || !(r.x1 > r.x0) || !(r.y1 > r.y0))
    return std::unexpected(AnnotError::no_geometry());
  const float w = r.x1 - r.x0;
  const float h = r.y1 - r.y0;
  pdf::ContentEncoder ops;
  ops.add(pdf::op("gs", {Object::name("GS0")}));
  ops.add(colour_op("rg", note_fill(note.color)));
  ops.add(colour_op("RG", note_border(note.color)));
  ops.add(pdf::op("w", {real(0.75f)}));
  ops.add(pdf::op("re", {real(r.x0 + 0.375f), real(r.y0 + 0.375f), real(std::fmax(w - 0.75f, 0.0f)),
                         real(std::fmax(h - 0.75f, 0.0f))}));
  ops.add(pdf::op("B"));
  // Three lines of writing across the middle of the box.
  for (const float at : {0.7f, 0.5f, 0.3f}) {
    // In a box 20 by 20 at the origin the lines run from x 4 to 16 at heights 14, 10 and 6.
    ops.add(point_op("m", r.x0 + 0.2f * w, r.y0 + at * h));
    ops.add(point_op("l", r.x1 - 0.2f * w, r.y0 + at * h));
  }
  ops.add(pdf::op("S"));
  // appearance_stream reads only the rect, the opacity and whether the kind is a free text, so a
  // Square gets the note resources without a font.
  const NewAnnotation shape{r, note.color, note.opacity, std::nullopt, std::nullopt, Square{}};
  const doc::ObjectRef appearance =
      doc::doc_add_object(model, Object(appearance_stream(shape, std::move(ops).finish())));
  pdf::Dictionary d;
  d.set("Type", Object::name("Annot"));
  d.set("Subtype", Object::name("Text"));
  d.set("Rect", rect_array(r));
  // Here C is the colour as given, while the drawing uses the lighter fill and darker border made
  // from it.
  d.set("C", colour_array(note.color));
  d.set("CA", real(note.opacity));
  d.set("AP", dict_of({{"N", Object(appearance)}}));
  d.set("F", Object(4));
  d.set("Contents", pdf::pdf_text_string(note.contents));
  d.set("Name", Object::name("Note"));
  d.set("Open", Object(false));
  return doc::doc_add_object(model, Object(std::move(d)));
}

std::expected<doc::ObjectRef, AnnotError> build_annotation(doc::DocModel& model, std::uint32_t page_index,
                                                           const NewAnnotation& annotation) {
  auto annot = build_annotation_objects(model, annotation);
  if (!annot) return annot;
  // The page's Annots takes a reference, so the objects must exist by now. If the page refuses it,
  // they are not taken back out of the model here.
  if (auto added = doc::doc_add_page_annotation(model, page_index, *annot); !added) {
    return std::unexpected(AnnotError::from_doc(std::move(added.error())));
  }
  return annot;
}

}  // namespace vellum::annot
