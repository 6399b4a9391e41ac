// The content filter's graphics half: the saved-state stack, paths and their painting, clipping
// paths, shadings, pattern colours, inline images, XObject draws and marked-content spans. Text goes to text_shows.cpp.
#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "filter_state.hpp"
#include "vellum/pdf/content.hpp"

namespace vellum::redact {

double operand_number(const pdf::Object& operand) {
  if (const std::int64_t* i = operand.as_integer()) return static_cast<double>(static_cast<float>(*i));
  if (const float* r = operand.as_real()) return static_cast<double>(*r);
  return 0;
}

std::optional<Area> area_in_xobject_space(const Area& area, const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const Matrix inverse{m[3] / det,
                       -m[1] / det,
                       -m[2] / det,
                       m[0] / det,
                       (m[2] * m[5] - m[3] * m[4]) / det,
                       (m[1] * m[4] - m[0] * m[5]) / det};
  const detail::Box box = detail::box_of(inverse, area.x0, area.y0, area.x1, area.y1);
  return Area{box.min_x, box.min_y, box.max_x, box.max_y};
}

namespace {

using detail::Box;
using detail::FilterState;
using detail::Point;
using pdf::ContentOperation;

bool is_painting(const std::string& op) {
  static constexpr std::string_view kPainting[] = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
  return std::find(std::begin(kPainting), std::end(kPainting), op) != std::end(kPainting);
}

// The path read since the last painting operation.
struct PendingPath {
  std::vector<ContentOperation> operations;
  std::vector<Point> points;  // as written, not yet transformed
  std::string clip;           // "W" or "W*" when the path also clips, the last one given
  std::size_t construction = 0;  // operations that build the path (not W, W*)
  bool lone_rectangle = false;   // exactly one construction operation, a four-operand "re"

  void clear() { *this = {}; }
};

Area drawn_in(const Area& area) {
  Area a = area;
  if (a.x1 - a.x0 > 2 * kGlyphEdgeTolerance) {
    a.x0 += kGlyphEdgeTolerance;
    a.x1 -= kGlyphEdgeTolerance;
  }
  if (a.y1 - a.y0 > 2 * kGlyphEdgeTolerance) {
    a.y0 += kGlyphEdgeTolerance;
    a.y1 -= kGlyphEdgeTolerance;
  }
  return a;
}

bool names_pattern(const ContentOperation& operation) {
  return (operation.op == "scn" || operation.op == "SCN") && !operation.operands.empty() &&
         operation.operands.back().as_name();
}

// Pattern colours that nothing is painted with any more (what was painted with them went) are
// dropped, so the pattern leaves the resources with its cell. Text, XObjects and inline images
// count as painting with both colours, which a form's content may take up.
void drop_unpainted_patterns(std::vector<ContentOperation>& output) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Colours {
    std::size_t fill = kNone;  // the scn that set the pattern colour in force, if one did
    std::size_t stroke = kNone;
  };
  static constexpr std::string_view kFillColour[] = {"cs", "sc", "scn", "g", "rg", "k"};
  static constexpr std::string_view kStrokeColour[] = {"CS", "SC", "SCN", "G", "RG", "K"};
  static constexpr std::string_view kFills[] = {"f", "F", "f*"};
  static constexpr std::string_view kStrokes[] = {"S", "s"};
  static constexpr std::string_view kBoth[] = {"B", "B*", "b", "b*", "Tj", "TJ", "'", "\"", "Do", "BI"};
  auto among = [](std::string_view op, std::span<const std::string_view> ops) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  };
  std::vector<bool> painted(output.size(), false);
  bool any = false;
  Colours now;
  std::vector<Colours> saved;
  auto paint_with = [&](std::size_t setter) {
    if (setter != kNone) painted[setter] = true;
  };
  for (std::size_t i = 0; i < output.size(); ++i) {
    const std::string& op = output[i].op;
    if (op == "q") {
      saved.push_back(now);
    } else if (op == "Q") {
      if (!saved.empty()) {
        now = saved.back();
        saved.pop_back();
      }
    } else if (among(op, kFillColour)) {
      now.fill = names_pattern(output[i]) ? i : kNone;
      any = any || now.fill != kNone;
    } else if (among(op, kStrokeColour)) {
      now.stroke = names_pattern(output[i]) ? i : kNone;
      any = any || now.stroke != kNone;
    } else if (among(op, kFills)) {
      paint_with(now.fill);
    } else if (among(op, kStrokes)) {
      paint_with(now.stroke);
    } else if (among(op, kBoth)) {
      paint_with(now.fill);
      paint_with(now.stroke);
    }
  }
  if (!any) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (names_pattern(output[i]) && !painted[i]) continue;
    if (kept != i) output[kept] = std::move(output[i]);
    ++kept;
  }
  output.resize(kept);
}

class Filter {
 public:
  Filter(std::span<const Area> areas, const XObjectLookup& lookup, const FontWidthsMap& fonts) {
    std::vector<Area> drawn;
    drawn.reserve(areas.size());
    for (const Area& area : areas) drawn.push_back(drawn_in(area));
    state_.areas = detail::AreaSet(areas);
    state_.glyph_areas = detail::AreaSet(drawn);
    state_.lookup = &lookup;
    state_.fonts = &fonts;
  }

  void take(ContentOperation&& operation) {
    const std::string& op = operation.op;
    if (op == "m" || op == "l") {
      add_points(operation, 2);
      buffer(std::move(operation), true);
    } else if (op == "c") {
      add_points(operation, 6);
      buffer(std::move(operation), true);
    } else if (op == "v" || op == "y") {
      add_points(operation, 4);
      buffer(std::move(operation), true);
    } else if (op == "re") {
      add_rectangle(operation);
      buffer(std::move(operation), true);
    } else if (op == "h") {
      buffer(std::move(operation), true);
    } else if (op == "W" || op == "W*") {
      path_.clip = op;
      buffer(std::move(operation), false);
    } else if (is_painting(op)) {
      paint(std::move(operation));
    } else if (op == "q") {
      state_.saved.push_back({state_.ctm, state_.text, state_.clip});
      copy(std::move(operation));
    } else if (op == "Q") {
      if (state_.saved.empty()) {
        ++state_.stray_restores;
      } else {
        state_.ctm = state_.saved.back().ctm;
        state_.text = state_.saved.back().text;
        state_.clip = state_.saved.back().clip;
        state_.saved.pop_back();
      }
      copy(std::move(operation));
    } else if (op == "cm") {
      if (operation.operands.size() == 6) state_.ctm = concat_matrix(matrix_of(operation), state_.ctm);
      copy(std::move(operation));
    } else if (op == "Do") {
      draw_xobject(std::move(operation));
    } else if (op == "BI") {
      draw_inline_image(std::move(operation));
    } else if (op == "sh") {
      paint_shading(std::move(operation));
    } else if (op == "BDC" || op == "BMC") {
      state_.spans.push_back({state_.output.size(), false});
      copy(std::move(operation));
    } else if (op == "EMC") {
      if (!state_.spans.empty()) close_span();
      copy(std::move(operation));
    } else if (op == "ET") {
      state_.in_text_object = false;
      copy(std::move(operation));
    } else if (detail::is_text_state_operator(op)) {
      if (op == "BT") state_.in_text_object = true;
      detail::apply_text_state(state_, std::move(operation));
    } else if (detail::is_text_show_operator(op)) {
      detail::filter_text_show(state_, std::move(operation));
    } else {
      copy(std::move(operation));
    }
  }

  ContentFilterResult finish() {
    // A path no painting operation ended is kept as it stands.
    for (ContentOperation& operation : path_.operations) state_.output.push_back(std::move(operation));
    path_.clear();
    while (!state_.spans.empty()) close_span();
    if (state_.removed > 0) drop_unpainted_patterns(state_.output);
    ContentFilterResult result;
    result.content = pdf::encode_content(state_.output);
    result.xobject_hits = std::move(state_.hits);
    result.removed = state_.removed;
    result.removed_draws = state_.removed_draws;
    result.stray_restores = state_.stray_restores;
    result.unclosed_saves = static_cast<std::uint32_t>(state_.saved.size());
    result.open_text_object = state_.in_text_object;
    result.altered_spans = std::move(state_.altered);
    return result;
  }

 private:
  void copy(ContentOperation&& operation) { state_.output.push_back(std::move(operation)); }

  void buffer(ContentOperation&& operation, bool construction) {
    if (construction) {
      ++path_.construction;
      path_.lone_rectangle = path_.construction == 1 && operation.op == "re" && operation.operands.size() == 4;
    }
    path_.operations.push_back(std::move(operation));
  }

  void add_points(const ContentOperation& operation, std::size_t count) {
    if (operation.operands.size() != count) return;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
      path_.points.push_back({operand_number(operation.operands[i]), operand_number(operation.operands[i + 1])});
    }
  }

  void add_rectangle(const ContentOperation& operation) {
    if (operation.operands.size() != 4) return;
    const double x = operand_number(operation.operands[0]), y = operand_number(operation.operands[1]);
    const double w = operand_number(operation.operands[2]), h = operand_number(operation.operands[3]);
    path_.points.insert(path_.points.end(), {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}});
  }

  static Matrix matrix_of(const ContentOperation& operation) {
    Matrix m{};
    for (std::size_t i = 0; i < 6; ++i) m[i] = operand_number(operation.operands[i]);
    return m;
  }

  void paint(ContentOperation&& operation) {
    if (path_.points.empty()) return flush_path(std::move(operation));
    Box box;
    for (const Point& p : path_.points) box.add(state_.ctm, p.x, p.y);
    if (!path_.clip.empty()) state_.clip.intersect(box);
    if (!state_.areas.overlaps(box)) return flush_path(std::move(operation));
    if (!path_.clip.empty() && path_.lone_rectangle && operation.op == "n") return flush_path(std::move(operation));
    state_.mark_spans_changed();
    if (path_.clip.empty()) {
      // Painted, or an "n" path that does nothing over the area: it goes.
      state_.removed += path_.operations.size() + 1;
      path_.clear();
      return;
    }
    // A clipping path stays as its box, so what it lets through still shows where it did, while
    // the shape itself (outlines of text drawn as a clip, say) leaves the file; its painting goes.
    if (path_.lone_rectangle) {
      for (ContentOperation& kept : path_.operations) state_.output.push_back(std::move(kept));
    } else {
      Box raw;
      for (const Point& p : path_.points) raw.add(p);
      state_.output.push_back(pdf::op("re", {pdf::Object::real(raw.min_x), pdf::Object::real(raw.min_y),
                                             pdf::Object::real(raw.max_x - raw.min_x),
                                             pdf::Object::real(raw.max_y - raw.min_y)}));
      state_.output.push_back(pdf::op(path_.clip));
    }
    state_.output.push_back(pdf::op("n"));
    ++state_.removed;
    path_.clear();
  }

  void flush_path(ContentOperation&& painting) {
    for (ContentOperation& operation : path_.operations) state_.output.push_back(std::move(operation));
    state_.output.push_back(std::move(painting));
    path_.clear();
  }

  void remove(ContentOperation&&) {
    ++state_.removed;
    state_.mark_spans_changed();
  }

  void draw_xobject(ContentOperation&& operation) {
    std::string name;
    if (!operation.operands.empty()) {
      if (const pdf::Name* n = operation.operands[0].as_name()) name = n->bytes;
    }
    const std::optional<XObjectInfo> info = (*state_.lookup)(name);
    const bool form = info && info->kind == XObjectKind::Form;
    Matrix full = state_.ctm;
    Box box;
    if (form) {
      full = concat_matrix(info->matrix, state_.ctm);
      box = detail::box_of(full, info->bbox.x0, info->bbox.y0, info->bbox.x1, info->bbox.y1);
    } else {
      box = detail::box_of(full, 0, 0, 1, 1);
    }
    const std::vector<std::size_t> over = state_.areas.overlapping(box);
    if (over.empty()) return copy(std::move(operation));
    std::vector<Area> inner;
    for (std::size_t i : over) {
      const Area& area = state_.areas.areas()[i];
      std::optional<Area> mapped = area_in_xobject_space(area, full);
      if (box.inside(area) || !mapped) {
        ++state_.removed_draws;
        return remove(std::move(operation));
      }
      inner.push_back(*mapped);
    }
    for (const Area& area : inner) state_.hits.push_back({name, area, form});
    state_.mark_spans_changed();
    copy(std::move(operation));
  }

  // An inline image fills the unit square under the CTM; one that reaches into the area goes
  // whole (its samples are in the content itself).
  void draw_inline_image(ContentOperation&& operation) {
    if (state_.areas.overlaps(detail::box_of(state_.ctm, 0, 0, 1, 1))) return remove(std::move(operation));
    copy(std::move(operation));
  }

  // A shading fills whatever the clipping paths let through; one that may reach into an area
  // goes (its colours are in the file, not in the content).
  void paint_shading(ContentOperation&& operation) {
    if (state_.areas.overlaps(state_.clip)) return remove(std::move(operation));
    copy(std::move(operation));
  }

  void close_span() {
    const detail::OpenSpan span = state_.spans.back();
    state_.spans.pop_back();
    if (!span.changed) return;
    ContentOperation& open = state_.output[span.output_index];
    if (open.op != "BDC" || open.operands.size() < 2) return;
    pdf::Object& properties = open.operands[1];
    if (pdf::Dictionary* inline_list = properties.as_dict_mut()) {
      // What a reader would take for the span's text, or for a picture's description.
      for (const char* key : {"ActualText", "Alt", "E"}) inline_list->remove(key);
      AlteredSpan altered;
      if (const pdf::Object* mcid = inline_list->get("MCID"); mcid && mcid->as_integer()) altered.mcid = *mcid->as_integer();
      state_.altered.push_back(altered);
    } else if (const pdf::Name* name = properties.as_name()) {
      state_.altered.push_back({name->bytes, std::nullopt});
    }
  }

  FilterState state_;
  PendingPath path_;
};

}  // namespace

std::expected<ContentFilterResult, RedactError> filter_content_for_area(std::span<const std::uint8_t> content,
                                                                        const Area& area,
                                                                        const XObjectLookup& xobject_lookup,
                                                                        const FontWidthsMap& font_widths) {
  return filter_content_for_areas(content, std::span<const Area>(&area, 1), xobject_lookup, font_widths);
}

std::expected<ContentFilterResult, RedactError> filter_content_for_areas(std::span<const std::uint8_t> content,
                                                                         std::span<const Area> areas,
                                                                         const XObjectLookup& xobject_lookup,
                                                                         const FontWidthsMap& font_widths) {
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(RedactError::decode(operations.error().message()));
  Filter filter(areas, xobject_lookup, font_widths);
  for (ContentOperation& operation : *operations) filter.take(std::move(operation));
  return filter.finish();
}

}  // namespace vellum::redact
