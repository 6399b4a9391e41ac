// The content filter's graphics half: the saved-state stack, paths and their painting, clipping
// paths, shadings, pattern colours, inline images, XObject draws and marked-content spans. Text goes to text_shows.cpp.
#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "filter_state.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::redact {

double operand_number(const pdf::Object& operand) {
  if (const std::int64_t* i = operand.as_integer()) return static_cast<double>(static_cast<float>(*i));
  if (const float* r = operand.as_real()) return static_cast<double>(*r);
  return 0;
}

std::optional<Area> area_in_xobject_space(const Area& area, const Matrix& m) {
  const std::optional<Matrix> inverse = detail::inverse_of(m);
  if (!inverse) return std::nullopt;
  const detail::Box box = detail::box_of(*inverse, area.x0, area.y0, area.x1, area.y1);
  return Area{box.min_x, box.min_y, box.max_x, box.max_y};
}

namespace {

using detail::Box;
using detail::covered_share;
using detail::FilterState;
using detail::inverse_of;
using detail::kExclusionMargin;
using detail::kUnboundedReach;
using detail::Point;
using pdf::ContentOperation;

bool is_painting(const std::string& op) {
  static constexpr std::string_view kPainting[] = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
  return std::find(std::begin(kPainting), std::end(kPainting), op) != std::end(kPainting);
}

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

// One subpath of the pending path: an "m" or "re" and what follows up to the next.
struct Subpath {
  std::size_t first_op = 0;
  std::size_t end_op = 0;
  std::size_t first_point = 0;
  std::size_t end_point = 0;
  bool opens = false;  // begins with m or re (else it goes on from the current point)
  Point start;         // the point it begins at, as written
};

// The path read since the last painting operation.
struct PendingPath {
  std::vector<ContentOperation> operations;
  std::vector<Point> points;  // as written, not yet transformed
  std::vector<Subpath> subpaths;
  std::string clip;              // "W" or "W*" when the path also clips, the last one given
  std::size_t construction = 0;  // operations that build the path (not W, W*)
  bool lone_rectangle = false;   // exactly one construction operation, a four-operand "re"
  Point current;                 // the current point, as written
  Point subpath_start;
  bool subpath_open = false;  // segments go on in the last subpath (no h or re since its m)

  void clear() { *this = {}; }
};

class Filter {
 public:
  Filter(std::span<const Area> areas, const FilterResources& resources) {
    std::vector<Area> drawn;
    drawn.reserve(areas.size());
    for (const Area& area : areas) drawn.push_back(drawn_in(area));
    state_.areas = detail::AreaSet(areas);
    state_.glyph_areas = detail::AreaSet(drawn);
    state_.resources = &resources;
    state_.fonts = resources.fonts ? resources.fonts : &no_fonts_;
    if (resources.clip) {
      const Area& c = *resources.clip;
      state_.clip = {std::fmin(c.x0, c.x1), std::fmin(c.y0, c.y1), std::fmax(c.x0, c.x1), std::fmax(c.y0, c.y1)};
    }
  }

  void take(ContentOperation&& operation) {
    const std::string& op = operation.op;
    if (op == "m") {
      segment(std::move(operation), 2, true);
    } else if (op == "l") {
      segment(std::move(operation), 2, false);
    } else if (op == "c") {
      segment(std::move(operation), 6, false);
    } else if (op == "v" || op == "y") {
      segment(std::move(operation), 4, false);
    } else if (op == "re") {
      rectangle(std::move(operation));
    } else if (op == "h") {
      if (path_.subpath_open) path_.current = path_.subpath_start;
      path_.subpath_open = false;
      buffer(std::move(operation), true);
    } else if (op == "W" || op == "W*") {
      path_.clip = op;
      buffer(std::move(operation), false);
    } else if (is_painting(op)) {
      paint(std::move(operation));
    } else if (op == "q") {
      state_.saved.push_back({state_.ctm, state_.text, state_.clip, state_.colours, state_.line_width});
      copy(std::move(operation));
    } else if (op == "Q") {
      if (state_.saved.empty()) {
        ++state_.stray_restores;
      } else {
        detail::SavedState& saved = state_.saved.back();
        state_.ctm = saved.ctm;
        state_.text = saved.text;
        state_.clip = saved.clip;
        state_.colours = std::move(saved.colours);
        state_.line_width = saved.line_width;
        state_.saved.pop_back();
      }
      copy(std::move(operation));
    } else if (op == "cm") {
      if (operation.operands.size() == 6) state_.ctm = concat_matrix(matrix_of(operation), state_.ctm);
      copy(std::move(operation));
    } else if (op == "w") {
      if (operation.operands.size() == 1) state_.line_width = operand_number(operation.operands[0]);
      copy(std::move(operation));
    } else if (op == "cs" || op == "g" || op == "rg" || op == "k" || op == "sc" || op == "scn") {
      state_.colours.fill_pattern = pattern_name(operation);
      copy(std::move(operation));
    } else if (op == "CS" || op == "G" || op == "RG" || op == "K" || op == "SC" || op == "SCN") {
      state_.colours.stroke_pattern = pattern_name(operation);
      copy(std::move(operation));
    } else if (op == "gs") {
      set_graphics_state(std::move(operation));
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
      if (state_.text_clip.removed && !state_.text_clip.kept) clip_to_nothing();
      state_.text_clip = {};
    } else if (op == "Tr") {
      if (operation.operands.size() == 1 && operation.operands[0].is_number())
        state_.text.render_mode = static_cast<int>(operand_number(operation.operands[0]));
      copy(std::move(operation));
    } else if (detail::is_text_state_operator(op)) {
      if (op == "BT") {
        state_.in_text_object = true;
        state_.text_clip = {};
      }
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
    if (!state_.pattern_paints.empty()) detail::resolve_pattern_paints(state_);
    if (state_.removed > 0) drop_unpainted_patterns(state_.output);
    give_draws_their_copies();
    ContentFilterResult result;
    result.content = pdf::encode_content(state_.output);
    result.xobject_hits = std::move(state_.hits);
    result.xobject_copies = std::move(state_.xobject_copies);
    result.pattern_hits = std::move(state_.pattern_hits);
    result.soft_mask_hits = std::move(state_.soft_mask_hits);
    result.removed_whole = std::move(state_.removed_whole);
    result.removed = state_.removed;
    result.removed_draws = state_.removed_draws;
    result.stray_restores = state_.stray_restores;
    result.unclosed_saves = static_cast<std::uint32_t>(state_.saved.size());
    result.open_text_object = state_.in_text_object;
    result.altered_spans = std::move(state_.altered);
    auto codes = [](const std::map<std::string, std::array<bool, 256>>& from) {
      std::map<std::string, std::vector<std::uint8_t>> out;
      for (const auto& [name, set] : from) {
        std::vector<std::uint8_t>& list = out[name];
        for (std::size_t code = 0; code < set.size(); ++code) {
          if (set[code]) list.push_back(static_cast<std::uint8_t>(code));
        }
      }
      return out;
    };
    result.type3_removed = codes(state_.type3_removed);
    result.type3_shown = codes(state_.type3_shown);
    return result;
  }

 private:
  void copy(ContentOperation&& operation) { state_.output.push_back(std::move(operation)); }

  static std::string pattern_name(const ContentOperation& operation) {
    if (!names_pattern(operation)) return {};
    return operation.operands.back().as_name()->bytes;
  }

  void buffer(ContentOperation&& operation, bool construction) {
    if (construction && path_.subpaths.empty()) begin_subpath(false, path_.current);
    if (construction) {
      ++path_.construction;
      path_.lone_rectangle = path_.construction == 1 && operation.op == "re" && operation.operands.size() == 4;
    }
    path_.operations.push_back(std::move(operation));
    if (!path_.subpaths.empty()) path_.subpaths.back().end_op = path_.operations.size();
  }

  void begin_subpath(bool opens, Point start) {
    Subpath sub;
    sub.first_op = sub.end_op = path_.operations.size();
    sub.first_point = sub.end_point = path_.points.size();
    sub.opens = opens;
    sub.start = start;
    // A subpath that goes on from the current point starts there (a path's first has none).
    const bool from_current = !opens && !path_.subpaths.empty();
    path_.subpaths.push_back(sub);
    if (from_current) add_point(start);
  }

  void add_point(Point p) {
    path_.points.push_back(p);
    path_.subpaths.back().end_point = path_.points.size();
  }

  // m, l, c, v, y: count operands, the last two the new current point.
  void segment(ContentOperation&& operation, std::size_t count, bool move) {
    const bool fits = operation.operands.size() == count;
    if (move && fits) {
      const Point p{operand_number(operation.operands[0]), operand_number(operation.operands[1])};
      begin_subpath(true, p);
      path_.subpath_start = path_.current = p;
      path_.subpath_open = true;
    } else if (path_.subpaths.empty() || (!move && !path_.subpath_open)) {
      begin_subpath(false, path_.current);
      path_.subpath_start = path_.current;
      path_.subpath_open = true;
    }
    if (fits) {
      for (std::size_t i = 0; i + 1 < count; i += 2) {
        const Point p{operand_number(operation.operands[i]), operand_number(operation.operands[i + 1])};
        add_point(p);
        path_.current = p;
      }
    }
    buffer(std::move(operation), true);
  }

  void rectangle(ContentOperation&& operation) {
    if (operation.operands.size() == 4) {
      const double x = operand_number(operation.operands[0]), y = operand_number(operation.operands[1]);
      const double w = operand_number(operation.operands[2]), h = operand_number(operation.operands[3]);
      begin_subpath(true, {x, y});
      for (Point p : {Point{x, y}, Point{x + w, y}, Point{x, y + h}, Point{x + w, y + h}}) add_point(p);
      path_.subpath_start = path_.current = {x, y};
      path_.subpath_open = false;  // closed: what follows starts a subpath of its own at x y
    } else if (path_.subpaths.empty()) {
      begin_subpath(false, path_.current);
    }
    buffer(std::move(operation), true);
  }

  static Matrix matrix_of(const ContentOperation& operation) {
    Matrix m{};
    for (std::size_t i = 0; i < 6; ++i) m[i] = operand_number(operation.operands[i]);
    return m;
  }

  Box subpath_box(const Subpath& sub) const {
    Box box;
    for (std::size_t i = sub.first_point; i < sub.end_point; ++i)
      box.add(state_.ctm, path_.points[i].x, path_.points[i].y);
    return box;
  }

  // The largest share of the box that one area covers.
  double largest_share(const Box& box) const {
    double share = 0;
    for (std::size_t i : state_.areas.overlapping(box))
      share = std::fmax(share, covered_share(box, state_.areas.areas()[i]));
    return share;
  }

  // A painting with a pattern colour, for what of the pattern's cell shows outside the areas.
  void note_patterns(const std::string& op, const Box& box) {
    if (state_.colours.fill_pattern.empty() && state_.colours.stroke_pattern.empty()) return;
    Box painted = box;
    painted.intersect(state_.clip);
    if (fills(op) && !state_.colours.fill_pattern.empty())
      detail::note_pattern_paint(state_, state_.colours.fill_pattern, painted);
    if (strokes(op) && !state_.colours.stroke_pattern.empty())
      detail::note_pattern_paint(state_, state_.colours.stroke_pattern, painted);
  }

  static bool fills(const std::string& op) { return op != "S" && op != "s" && op != "n"; }
  static bool strokes(const std::string& op) {
    return op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*";
  }

  void paint(ContentOperation&& operation) {
    if (path_.points.empty()) return flush_path(std::move(operation));
    Box box;
    for (const Point& p : path_.points) box.add(state_.ctm, p.x, p.y);
    if (operation.op != "n") note_patterns(operation.op, box);
    if (!state_.areas.overlaps(box)) {
      if (!path_.clip.empty()) state_.clip.intersect(box);
      return flush_path(std::move(operation));
    }
    const bool clip_only = operation.op == "n";
    if (!path_.clip.empty() && path_.lone_rectangle && clip_only) {
      state_.clip.intersect(box);
      return flush_path(std::move(operation));
    }
    if (clip_only && path_.clip.empty()) {
      // A path that neither paints nor clips: nothing of it need stay over the area.
      state_.mark_spans_changed();
      state_.removed += path_.operations.size() + 1;
      path_.clear();
      return;
    }

    // Each subpath by itself: one mostly under an area goes; one the areas reach into less is
    // kept and painted through a clip that leaves them out.
    std::vector<bool> keep(path_.subpaths.size(), true);
    std::size_t dropped_ops = 0;
    Box kept_box, crossing_box;
    bool crossing = false;
    for (std::size_t i = 0; i < path_.subpaths.size(); ++i) {
      const Subpath& sub = path_.subpaths[i];
      const Box sub_box = subpath_box(sub);
      if (sub.end_point > sub.first_point && state_.areas.overlaps(sub_box)) {
        if (largest_share(sub_box) >= kMostlyCovered) {
          keep[i] = false;
          for (std::size_t k = sub.first_op; k < sub.end_op; ++k) {
            if (path_.operations[k].op != "W" && path_.operations[k].op != "W*") ++dropped_ops;
          }
          continue;
        }
        crossing = true;
        crossing_box.add_box(sub_box);
      }
      kept_box.add_box(sub_box);
    }
    if (!path_.clip.empty()) {
      if (kept_box.empty()) {
        state_.clip.intersect(Box{box.min_x, box.min_y, box.min_x, box.min_y});
      } else {
        state_.clip.intersect(kept_box);
      }
    }
    // A clip lets through what is filtered on its own: only its outlines under the areas go.
    if (clip_only && dropped_ops == 0) return flush_path(std::move(operation));
    state_.mark_spans_changed();
    state_.removed += dropped_ops + (clip_only ? 0 : 1);
    std::vector<ContentOperation> kept = kept_operations(keep);
    if (clip_only) {
      emit_clip(std::move(kept));
      path_.clear();
      return;
    }
    // A lone rectangle clips as it did (it draws no outline); else the kept subpaths clip.
    const bool whole_clip = !path_.clip.empty() && path_.lone_rectangle && dropped_ops > 0;
    std::vector<ContentOperation> clip_ops =
        whole_clip ? kept_operations(std::vector<bool>(path_.subpaths.size(), true)) : kept;
    const std::vector<std::size_t> reaching =
        crossing ? state_.areas.overlapping(crossing_box) : std::vector<std::size_t>{};
    std::optional<Matrix> inverse;
    if (!reaching.empty()) inverse = inverse_of(state_.ctm);
    const bool painted = !kept.empty() && (reaching.empty() || inverse);
    if (painted && reaching.empty() && !path_.clip.empty() && !whole_clip) {
      // Painted and clipping, nothing kept reaching into an area: the two as one path.
      for (ContentOperation& k : kept) state_.output.push_back(std::move(k));
      state_.output.push_back(pdf::op(path_.clip));
      state_.output.push_back(pdf::op(operation.op));
    } else {
      if (painted) {
        if (!reaching.empty()) {
          state_.output.push_back(pdf::op("q"));
          Box outer = crossing_box;
          outer.grow(10 * std::fabs(state_.line_width) * matrix_scale(state_.ctm));
          exclude_areas(*inverse, outer, reaching);
        }
        for (ContentOperation& k : kept) state_.output.push_back(std::move(k));
        state_.output.push_back(pdf::op(operation.op));
        if (!reaching.empty()) state_.output.push_back(pdf::op("Q"));
      }
      if (!path_.clip.empty()) emit_clip(std::move(clip_ops));
    }
    path_.clear();
  }

  // Copies of the kept subpaths' operations without W and W*, an m put before one that went on
  // from a subpath that went.
  std::vector<ContentOperation> kept_operations(const std::vector<bool>& keep) {
    std::vector<ContentOperation> out;
    for (std::size_t i = 0; i < path_.subpaths.size(); ++i) {
      if (!keep[i]) continue;
      const Subpath& sub = path_.subpaths[i];
      if (!sub.opens && i > 0 && !keep[i - 1])
        out.push_back(pdf::op("m", {pdf::Object::real(sub.start.x), pdf::Object::real(sub.start.y)}));
      for (std::size_t k = sub.first_op; k < sub.end_op; ++k) {
        if (path_.operations[k].op == "W" || path_.operations[k].op == "W*") continue;
        out.push_back(path_.operations[k]);
      }
    }
    return out;
  }

  // A clip to nothing: an empty rectangle at the origin of the current user space.
  void clip_to_nothing() {
    state_.output.push_back(pdf::op(
        "re", {pdf::Object::real(0.0), pdf::Object::real(0.0), pdf::Object::real(0.0), pdf::Object::real(0.0)}));
    state_.output.push_back(pdf::op("W"));
    state_.output.push_back(pdf::op("n"));
    Box none = state_.clip;
    none.max_x = none.min_x;
    none.max_y = none.min_y;
    state_.clip = none;
  }

  // The path's clip from the kept subpaths; with none kept, a clip to nothing.
  void emit_clip(std::vector<ContentOperation>&& kept) {
    if (kept.empty()) {
      const Point at = path_.points.empty() ? Point{} : path_.points.front();
      kept.push_back(pdf::op(
          "re", {pdf::Object::real(at.x), pdf::Object::real(at.y), pdf::Object::real(0.0), pdf::Object::real(0.0)}));
    }
    for (ContentOperation& k : kept) state_.output.push_back(std::move(k));
    state_.output.push_back(pdf::op(path_.clip));
    state_.output.push_back(pdf::op("n"));
  }

  static double matrix_scale(const Matrix& m) { return std::fmax(std::hypot(m[0], m[1]), std::hypot(m[2], m[3])); }

  // For each area, a clip to the outer box (widened to hold it) without the area, even-odd,
  // written in the current user space (inverse: the CTM's inverse).
  void exclude_areas(const Matrix& inverse, const Box& outer_box, const std::vector<std::size_t>& indices) {
    auto corners = [&](double x0, double y0, double x1, double y1) {
      const Point p[4] = {detail::apply(inverse, x0, y0), detail::apply(inverse, x1, y0),
                          detail::apply(inverse, x1, y1), detail::apply(inverse, x0, y1)};
      state_.output.push_back(pdf::op("m", {pdf::Object::real(p[0].x), pdf::Object::real(p[0].y)}));
      for (int i = 1; i < 4; ++i)
        state_.output.push_back(pdf::op("l", {pdf::Object::real(p[i].x), pdf::Object::real(p[i].y)}));
      state_.output.push_back(pdf::op("h"));
    };
    for (std::size_t i : indices) {
      const Area& a = state_.areas.areas()[i];
      Box outer = outer_box;
      outer.add({a.x0, a.y0});
      outer.add({a.x1, a.y1});
      outer.grow(kExclusionMargin);
      corners(outer.min_x, outer.min_y, outer.max_x, outer.max_y);
      corners(a.x0, a.y0, a.x1, a.y1);
      state_.output.push_back(pdf::op("W*"));
      state_.output.push_back(pdf::op("n"));
    }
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

  // An ExtGState's soft mask is drawn from its group under the CTM of the gs: a group the areas
  // reach into is reported, so that what it holds under them leaves it too.
  void set_graphics_state(ContentOperation&& operation) {
    const pdf::Name* name = operation.operands.empty() ? nullptr : operation.operands[0].as_name();
    if (name && state_.resources->soft_masks) {
      if (std::optional<SoftMaskInfo> mask = state_.resources->soft_masks(name->bytes)) {
        const Matrix full = concat_matrix(mask->matrix, state_.ctm);
        const Box box = detail::box_of(full, mask->bbox.x0, mask->bbox.y0, mask->bbox.x1, mask->bbox.y1);
        const std::vector<std::size_t> over = state_.areas.overlapping(box);
        for (std::size_t i : over) {
          std::optional<Area> mapped = area_in_xobject_space(state_.areas.areas()[i], full);
          state_.soft_mask_hits.push_back({name->bytes, mapped ? *mapped : mask->bbox});
        }
        if (!over.empty()) state_.mark_spans_changed();
      }
    }
    copy(std::move(operation));
  }

  void draw_xobject(ContentOperation&& operation) {
    std::string name;
    if (!operation.operands.empty()) {
      if (const pdf::Name* n = operation.operands[0].as_name()) name = n->bytes;
    }
    const std::optional<XObjectInfo> info =
        state_.resources->xobjects ? state_.resources->xobjects(name) : std::nullopt;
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
    if (over.empty()) {
      ++state_.draws[name];
      return copy(std::move(operation));
    }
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
    for (const Area& area : inner) {
      state_.hits.push_back({name, area, form});
      state_.hit_draws.push_back(state_.draws[name]);
      state_.hit_bounds.push_back(form ? info->bbox : Area{0, 0, 1, 1});
    }
    if (info && info->kind == XObjectKind::Image) note_sample_spill(full, info->width, info->height, over, inner);
    state_.mark_spans_changed();
    ++state_.draws[name];
    copy(std::move(operation));
  }

  // An XObject is redacted in its own space, and a copy replaces it under its name: where it is
  // drawn more than once and the areas do not meet every draw in the same places of it, the
  // draws they meet are renamed, one new name for each set of places, and the others keep it.
  void give_draws_their_copies() {
    // What of the XObject each draw's areas cover: the areas cut to what it draws.
    std::map<std::string, std::map<std::size_t, std::vector<Area>>> places;  // name, draw, areas
    for (std::size_t i = 0; i < state_.hits.size(); ++i) {
      if (state_.hits[i].name.empty()) continue;
      const Area& a = state_.hits[i].area;
      const Area& b = state_.hit_bounds[i];
      places[state_.hits[i].name][state_.hit_draws[i]].push_back(
          {std::fmax(a.x0, b.x0), std::fmax(a.y0, b.y0), std::fmin(a.x1, b.x1), std::fmin(a.y1, b.y1)});
    }
    // Alike within a millionth of the XObject's size (the same place reached through two matrices).
    const auto same_places = [](const std::vector<Area>& a, const std::vector<Area>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t k = 0; k < a.size(); ++k) {
        const double tolerance =
            1e-6 * std::fmax(1.0, std::fmax(std::fabs(a[k].x1 - a[k].x0), std::fabs(a[k].y1 - a[k].y0)));
        if (!(std::fabs(a[k].x0 - b[k].x0) <= tolerance && std::fabs(a[k].y0 - b[k].y0) <= tolerance &&
              std::fabs(a[k].x1 - b[k].x1) <= tolerance && std::fabs(a[k].y1 - b[k].y1) <= tolerance))
          return false;
      }
      return true;
    };
    std::map<std::string, std::map<std::size_t, std::string>> renamed;  // name, draw, new name
    for (const auto& [name, by_draw] : places) {
      const bool alike = std::all_of(by_draw.begin(), by_draw.end(), [&](const auto& draw) {
        return same_places(draw.second, by_draw.begin()->second);
      });
      if (alike && by_draw.size() == state_.draws[name]) continue;
      std::vector<std::pair<const std::vector<Area>*, std::string>> copies;
      for (const auto& [draw, areas] : by_draw) {
        auto same =
            std::find_if(copies.begin(), copies.end(), [&](const auto& c) { return same_places(*c.first, areas); });
        if (same == copies.end()) {
          copies.emplace_back(&areas, unused_name(name));
          same = copies.end() - 1;
          state_.xobject_copies.emplace(same->second, name);
        }
        renamed[name][draw] = same->second;
      }
    }
    if (renamed.empty()) return;
    for (std::size_t i = 0; i < state_.hits.size(); ++i) {
      auto names = renamed.find(state_.hits[i].name);
      if (names == renamed.end()) continue;
      auto to = names->second.find(state_.hit_draws[i]);
      if (to != names->second.end()) state_.hits[i].name = to->second;
    }
    std::map<std::string, std::size_t> seen;
    for (ContentOperation& operation : state_.output) {
      if (operation.op != "Do" || operation.operands.empty()) continue;
      const pdf::Name* n = operation.operands[0].as_name();
      if (!n) continue;
      auto names = renamed.find(n->bytes);
      if (names == renamed.end()) continue;
      auto to = names->second.find(seen[n->bytes]++);
      if (to != names->second.end()) operation.operands[0] = pdf::Object::name(to->second);
    }
  }

  // A name the resources give no XObject and no draw has taken yet.
  std::string unused_name(const std::string& name) const {
    for (std::uint64_t n = 1;; ++n) {
      std::string candidate = name + "_" + util::format_uint(n);
      const bool known = state_.resources->xobjects && state_.resources->xobjects(candidate);
      if (!known && !state_.draws.contains(candidate) && !state_.xobject_copies.contains(candidate)) return candidate;
    }
  }

  // Reports samples of the image that the areas (over: their positions; inner: each in the
  // image's unit square) touch and that show beyond them by more than kSampleSpill.
  void note_sample_spill(const Matrix& placed, std::uint32_t width, std::uint32_t height,
                         std::span<const std::size_t> over, std::span<const Area> inner) {
    for (std::size_t k = 0; k < over.size() && k < inner.size(); ++k) {
      if (detail::samples_reach_beyond(placed, width, height, inner[k], state_.areas.areas()[over[k]], state_.clip)) {
        state_.removed_whole.push_back(WholeRemoval::ImageSamples);
        return;
      }
    }
  }

  // An inline image fills the unit square under the CTM: one inside an area goes, one the
  // areas cover in part loses its covered samples (they are in the content itself), or goes
  // whole when they cannot be overwritten.
  void draw_inline_image(ContentOperation&& operation) {
    const Box box = detail::box_of(state_.ctm, 0, 0, 1, 1);
    const std::vector<std::size_t> over = state_.areas.overlapping(box);
    if (over.empty()) return copy(std::move(operation));
    std::vector<Area> inner;
    for (std::size_t i : over) {
      const Area& area = state_.areas.areas()[i];
      std::optional<Area> mapped = area_in_xobject_space(area, state_.ctm);
      if (box.inside(area) || !mapped) return remove(std::move(operation));
      inner.push_back(*mapped);
    }
    std::optional<std::string> redacted =
        detail::redact_inline_image(operation.inline_image, inner, state_.resources->color_spaces);
    if (!redacted) {
      state_.removed_whole.push_back(WholeRemoval::Image);
      return remove(std::move(operation));
    }
    if (const auto size = detail::inline_image_size(operation.inline_image))
      note_sample_spill(state_.ctm, size->first, size->second, over, inner);
    operation.inline_image = std::move(*redacted);
    ++state_.removed;
    state_.mark_spans_changed();
    copy(std::move(operation));
  }

  // A shading fills whatever the clipping paths let through: inside an area it goes, else it
  // paints through a clip that leaves the areas out.
  void paint_shading(ContentOperation&& operation) {
    const Box& region = state_.clip;
    const std::vector<std::size_t> over = state_.areas.overlapping(region);
    if (over.empty()) return copy(std::move(operation));
    if (state_.areas.inside(region)) return remove(std::move(operation));
    const std::optional<Matrix> inverse = inverse_of(state_.ctm);
    if (!inverse) return remove(std::move(operation));
    Box outer = region;
    if (!outer.finite()) {
      outer = {};
      for (std::size_t i : over)
        outer.add_box(Box{state_.areas.areas()[i].x0, state_.areas.areas()[i].y0, state_.areas.areas()[i].x1,
                          state_.areas.areas()[i].y1});
      outer.grow(kUnboundedReach);
    }
    state_.output.push_back(pdf::op("q"));
    exclude_areas(*inverse, outer, over);
    copy(std::move(operation));
    state_.output.push_back(pdf::op("Q"));
    ++state_.removed;
    state_.mark_spans_changed();
  }

  void close_span() {
    const detail::OpenSpan span = state_.spans.back();
    state_.spans.pop_back();
    if (!span.changed) return;
    ContentOperation& open = state_.output[span.output_index];
    if (open.op != "BDC" || open.operands.size() < 2) return;
    pdf::Object& properties = open.operands[1];
    if (pdf::Dictionary* inline_list = properties.as_dict_mut()) {
      // What a reader would take for the span's text, or for a picture's description; the
      // text a running header or footer holds as Contents.
      for (const char* key : {"ActualText", "Alt", "E", "Contents"}) inline_list->remove(key);
      AlteredSpan altered;
      if (const pdf::Object* mcid = inline_list->get("MCID"); mcid && mcid->as_integer())
        altered.mcid = *mcid->as_integer();
      state_.altered.push_back(altered);
    } else if (const pdf::Name* name = properties.as_name()) {
      state_.altered.push_back({name->bytes, std::nullopt});
    }
  }

  const FontWidthsMap no_fonts_;
  FilterState state_;
  PendingPath path_;
};

}  // namespace

namespace detail {

namespace {

// The cells of a tiling pattern the box (in pattern space) reaches into, as tile offsets; an
// empty answer with too_many set when they are more than the limit.
struct Tiles {
  long i0 = 0, i1 = -1, j0 = 0, j1 = -1;  // inclusive
  long count() const { return i1 < i0 || j1 < j0 ? 0 : (i1 - i0 + 1) * (j1 - j0 + 1); }
};

Tiles tiles_over(const PatternInfo& p, const Box& box, double xs, double ys) {
  auto range = [](double lo, double hi, double cell_lo, double cell_hi, double step, long& first, long& last) {
    // Cells [cell_lo + k step, cell_hi + k step] that overlap [lo, hi].
    const double a = std::ceil((lo - cell_hi) / step), b = std::floor((hi - cell_lo) / step);
    if (!(a <= b) || !std::isfinite(a) || !std::isfinite(b) || b - a > 1e6) {
      first = 0;
      last = std::isfinite(a) && std::isfinite(b) && a <= b ? 1000000 : -1;
      return;
    }
    first = static_cast<long>(a);
    last = static_cast<long>(b);
  };
  Tiles t;
  range(box.min_x, box.max_x, p.bbox.x0, p.bbox.x1, xs, t.i0, t.i1);
  range(box.min_y, box.max_y, p.bbox.y0, p.bbox.y1, ys, t.j0, t.j1);
  return t;
}

}  // namespace

bool samples_reach_beyond(const Matrix& placed, std::uint32_t width, std::uint32_t height, const Area& unit,
                          const Area& area, const Box& clip) {
  if (width == 0 || height == 0) return false;
  // What of the area lies on the image, and the samples it touches there, as the image is
  // placed and as much of them as the clip lets show.
  const double x0 = std::clamp(unit.x0, 0.0, 1.0), x1 = std::clamp(unit.x1, 0.0, 1.0);
  const double y0 = std::clamp(unit.y0, 0.0, 1.0), y1 = std::clamp(unit.y1, 0.0, 1.0);
  if (!(x0 < x1) || !(y0 < y1)) return false;
  const double w = width, h = height;
  Box touched =
      box_of(placed, std::floor(x0 * w) / w, std::floor(y0 * h) / h, std::ceil(x1 * w) / w, std::ceil(y1 * h) / h);
  touched.intersect(clip);
  if (touched.empty()) return false;
  const double beyond = std::fmax(std::fmax(area.x0 - touched.min_x, touched.max_x - area.x1),
                                  std::fmax(area.y0 - touched.min_y, touched.max_y - area.y1));
  return beyond > kSampleSpill;
}

void note_pattern_paint(FilterState& state, const std::string& pattern, const Box& painted) {
  if (!state.resources->patterns || painted.empty()) return;
  const bool over = state.areas.overlaps(painted);
  auto found = state.pattern_paints.find(pattern);
  if (found == state.pattern_paints.end()) {
    // Patterns never painted over an area need not be looked at.
    if (!over) return;
    found = state.pattern_paints.emplace(pattern, std::vector<PatternPaint>{}).first;
  }
  found->second.push_back({painted, over});
  if (over) state.mark_spans_changed();
}

namespace {

// Whether a painting shows a whole cell of the pattern outside every area: then all the cell
// holds shows there. A painting over too many cells to try is taken to.
bool shows_whole_cell(const FilterState& state, const PatternInfo& info, const Matrix& inverse, const Box& painted) {
  const double xs = std::fabs(info.x_step), ys = std::fabs(info.y_step);
  const Box region = detail::box_of(inverse, painted.min_x, painted.min_y, painted.max_x, painted.max_y);
  const Tiles all = tiles_over(info, region, xs, ys);
  if (all.count() > kMaxTriedCells) return true;
  const Area within{painted.min_x, painted.min_y, painted.max_x, painted.max_y};
  for (long j = all.j0; j <= all.j1; ++j) {
    for (long i = all.i0; i <= all.i1; ++i) {
      const double dx = static_cast<double>(i) * xs, dy = static_cast<double>(j) * ys;
      const Box cell =
          detail::box_of(info.matrix, info.bbox.x0 + dx, info.bbox.y0 + dy, info.bbox.x1 + dx, info.bbox.y1 + dy);
      if (cell.inside(within) && !state.areas.overlaps(cell)) return true;
    }
  }
  return false;
}

}  // namespace

void resolve_pattern_paints(FilterState& state) {
  for (const auto& [pattern, paints] : state.pattern_paints) {
    const std::optional<PatternInfo> info = state.resources->patterns(pattern);
    if (!info || !info->tiling) continue;
    const double xs = std::fabs(info->x_step), ys = std::fabs(info->y_step);
    const std::optional<Matrix> inverse = inverse_of(info->matrix);
    if (!(xs > 0) || !(ys > 0) || !inverse) continue;
    if (std::any_of(paints.begin(), paints.end(),
                    [&](const PatternPaint& p) { return shows_whole_cell(state, *info, *inverse, p.painted); }))
      continue;
    // Each area folded into the one cell, tile by tile.
    for (const PatternPaint& paint : paints) {
      if (!paint.over) continue;
      const Box& painted = paint.painted;
      for (std::size_t index : state.areas.overlapping(painted)) {
        const Area& whole = state.areas.areas()[index];
        const Area a{std::fmax(whole.x0, painted.min_x), std::fmax(whole.y0, painted.min_y),
                     std::fmin(whole.x1, painted.max_x), std::fmin(whole.y1, painted.max_y)};
        const std::optional<Area> mapped = area_in_xobject_space(a, info->matrix);
        if (!mapped) continue;
        const Tiles under = tiles_over(*info, Box{mapped->x0, mapped->y0, mapped->x1, mapped->y1}, xs, ys);
        if (under.count() > kMaxFoldedTiles) {
          state.pattern_hits.push_back({pattern, info->bbox});
          continue;
        }
        for (long j = under.j0; j <= under.j1; ++j) {
          for (long i = under.i0; i <= under.i1; ++i) {
            const double dx = static_cast<double>(i) * xs, dy = static_cast<double>(j) * ys;
            state.pattern_hits.push_back(
                {pattern, {mapped->x0 - dx, mapped->y0 - dy, mapped->x1 - dx, mapped->y1 - dy}});
          }
        }
      }
    }
  }
}

}  // namespace detail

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
  FilterResources resources;
  resources.xobjects = xobject_lookup;
  resources.fonts = &font_widths;
  return filter_content(content, areas, resources);
}

std::expected<ContentFilterResult, RedactError> filter_content(std::span<const std::uint8_t> content,
                                                               std::span<const Area> areas,
                                                               const FilterResources& resources) {
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(RedactError::decode(operations.error().message()));
  Filter filter(areas, resources);
  for (ContentOperation& operation : *operations) filter.take(std::move(operation));
  return filter.finish();
}

}  // namespace vellum::redact
