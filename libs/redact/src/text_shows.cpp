// The content filter's text half: the text state and the four show operators. A glyph fills its
// advance along the line and its font's band (descent to ascent, at most one em) across it, and
// an area takes it when it reaches over the middle of the advance (or lies within it, or reaches
// more than a point into it) and over the middle of the band (or lies within the band), whatever
// the direction the pen goes (leftwards under TJ numbers, or down the line in vertical writing).
// A show whose font widths are known loses exactly its covered glyphs and is rewritten as a TJ
// whose numbers keep every other glyph, and the text after it, where they were; one whose widths
// are not known goes whole when its estimated extent, from the leftmost to the rightmost point
// the pen reached since the start of the line's run of estimated shows, is taken, and says so
// when part of it lay outside the areas.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "filter_state.hpp"
#include "vellum/metrics/font_metrics.hpp"

namespace vellum::redact::detail {

namespace {

using pdf::ContentOperation;

Matrix translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

void next_line(FilterState& state, double tx, double ty) {
  state.tlm = concat_matrix(translation(tx, ty), state.tlm);
  state.tm = state.tlm;
  state.estimated = {};
}

// One element of a show: a TJ adjustment or a string.
struct Item {
  double number = 0;
  const pdf::String* string = nullptr;
  const pdf::Object* written = nullptr;  // a number as the show gives it
};

// The text-space band a glyph fills across its line: from the font's descent to its ascent at
// the size (a negative size turns it over), moved by the rise. A reach taller than the em is
// scaled down to one em, as the line is drawn: a FontBBox or an Ascent and Descent taller than
// the lines are apart must not take the glyphs of the lines beside it.
struct Extent {
  double low = 0;
  double high = 1;
};

Extent glyph_extent(const FilterFont* font, double size, double rise) {
  double descent = font ? font->descent : kDefaultGlyphDescent;
  double ascent = font ? font->ascent : kDefaultGlyphAscent;
  if (const double tall = ascent - descent; tall > 1000) {
    descent = descent * 1000 / tall;
    ascent = ascent * 1000 / tall;
  }
  return {rise + size * descent / 1000.0, rise + size * ascent / 1000.0};
}

// A convex polygon in a glyph's text space, x along the line and y across it: an area's four
// corners, clipped to the glyph's box (each of the four sides adds at most one corner).
struct GlyphPolygon {
  std::array<Point, 8> p{};
  int n = 0;
};

// The polygon's part on one side of a line of the box: where value(point) - limit has the sign
// `keep` (+1: at or above the limit; -1: at or below it).
template <typename Value>
GlyphPolygon clipped_side(const GlyphPolygon& in, Value value, double limit, double keep) {
  GlyphPolygon out;
  for (int k = 0; k < in.n; ++k) {
    const Point a = in.p[k], b = in.p[(k + 1) % in.n];
    const double da = (value(a) - limit) * keep, db = (value(b) - limit) * keep;
    if (da >= 0 && out.n < 8) out.p[out.n++] = a;
    if (((da >= 0) != (db >= 0)) && out.n < 8) {
      const double t = da / (da - db);
      out.p[out.n++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    }
  }
  return out;
}

GlyphPolygon clipped_to_box(GlyphPolygon part, double x0, double x1, double y0, double y1) {
  const auto x = [](Point p) { return p.x; };
  const auto y = [](Point p) { return p.y; };
  part = clipped_side(part, x, x0, 1);
  part = clipped_side(part, x, x1, -1);
  part = clipped_side(part, y, y0, 1);
  return clipped_side(part, y, y1, -1);
}

// Whether the point lies strictly inside the convex polygon (either way round).
bool holds(const GlyphPolygon& part, Point q) {
  int sign = 0;
  for (int k = 0; k < part.n; ++k) {
    const Point a = part.p[k], b = part.p[(k + 1) % part.n];
    const double cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    const int side = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    if (side == 0 || (sign != 0 && side != sign)) return false;
    sign = side;
  }
  return part.n >= 3;
}

// Where the line across at height y meets the polygon: its first and last x.
std::pair<double, double> section_at(const GlyphPolygon& part, double y) {
  double start = std::numeric_limits<double>::infinity(), end = -start;
  for (int k = 0; k < part.n; ++k) {
    const Point a = part.p[k], b = part.p[(k + 1) % part.n];
    if ((a.y - y) * (b.y - y) > 0) continue;
    const double x = a.y == b.y ? a.x : a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
    start = std::fmin(start, std::fmin(x, a.y == b.y ? b.x : x));
    end = std::fmax(end, std::fmax(x, a.y == b.y ? b.x : x));
  }
  return {start, end};
}

// How an area must meet a glyph along its line: reach into its advance (an estimated show, a
// glyph of no advance, whose ink lies over its neighbours), or reach over the middle of the
// advance, lie along the line within it or reach more than kGlyphReach into it (a glyph whose
// advance is known: the box of a word beside, which ends a rounding or a kern past the glyph's
// first edge, leaves it).
enum class Along { Reach, Middle };

// Whether the areas take a glyph that fills the text-space box from (x0, y0) to (x1, y1): an
// area must meet it along the line as `along` says and, across it, reach over the middle of the
// glyph's band or lie across the line wholly within the band (a box drawn round this line's
// glyphs alone, however thin). One that comes from beyond the band and only reaches into its
// edge, as the box of a line beside it does in a font whose Ascent and Descent are taller than
// the lines are apart, leaves the glyph. across_y tells which text-space axis runs across the
// line (y; x in vertical writing).
// quad is that box through trm.
bool takes_glyph(const FilterState& state, const Matrix& trm, const Quad& quad, double x0, double y0, double x1,
                 double y1, bool across_y, Along along) {
  if (!state.glyph_areas.overlaps(quad)) return false;
  const double low = across_y ? std::fmin(y0, y1) : std::fmin(x0, x1);
  const double high = across_y ? std::fmax(y0, y1) : std::fmax(x0, x1);
  const double mid = 0.5 * (low + high), half = (high - low) * 5e-7;
  if (!std::isfinite(mid) || !(half > 0)) return true;
  const double first = across_y ? std::fmin(x0, x1) : std::fmin(y0, y1);
  const double last = across_y ? std::fmax(x0, x1) : std::fmax(y0, y1);
  const double centre = 0.5 * (first + last), half_along = (last - first) * 5e-7;
  const bool by_middle = along == Along::Middle && std::isfinite(centre) && half_along > 0;
  // The middles as slivers a millionth of the band (or the advance) wide, so that their boxes
  // are not flat.
  const Quad middle =
      across_y ? quad_of(trm, x0, mid - half, x1, mid + half) : quad_of(trm, mid - half, y0, mid + half, y1);
  if (!by_middle && state.glyph_areas.overlaps(middle)) return true;
  const Quad centre_line = across_y ? quad_of(trm, centre - half_along, y0, centre + half_along, y1)
                                    : quad_of(trm, x0, centre - half_along, x1, centre + half_along);
  const std::optional<Matrix> inverse = inverse_of(trm);
  if (!inverse) return true;
  const double slack = (high - low) * 1e-9, slack_along = (last - first) * 1e-9;
  // A unit along the line, in the areas' space.
  const double along_scale = across_y ? std::hypot(trm[0], trm[1]) : std::hypot(trm[2], trm[3]);
  for (std::size_t index : state.glyph_areas.overlapping(quad.bounds)) {
    const Area& a = state.glyph_areas.areas()[index];
    if (!quad.overlaps(a)) continue;
    double from = std::numeric_limits<double>::infinity(), to = -from, from_along = from, to_along = -from;
    GlyphPolygon part;
    for (const Point corner : {Point{a.x0, a.y0}, Point{a.x1, a.y0}, Point{a.x1, a.y1}, Point{a.x0, a.y1}}) {
      const Point p = apply(*inverse, corner.x, corner.y);
      const double across = across_y ? p.y : p.x, on_line = across_y ? p.x : p.y;
      from = std::fmin(from, across);
      to = std::fmax(to, across);
      from_along = std::fmin(from_along, on_line);
      to_along = std::fmax(to_along, on_line);
      part.p[part.n++] = {on_line, across};
    }
    const bool within_band = from >= low - slack && to <= high + slack;
    const bool within_advance = from_along >= first - slack_along && to_along <= last + slack_along;
    if (!quad.upright) {
      // A turned glyph is measured in its own direction. The area must hold the middle of the
      // advance across the middle half of the band (where the glyph's ink is), or hold the
      // glyph's whole cross-section for more than kGlyphReach along the line; an area that lies
      // within the band across must reach over the middle of the advance where it lies. Meeting
      // the band's middle line somewhere is not enough: the upright box around a turned word
      // reaches along the line beyond the word at its corners, over the glyphs beside it.
      if (!by_middle) {
        if (clipped_to_box(part, first, last, within_band ? low : mid - half, within_band ? high : mid + half).n >= 3)
          return true;
        continue;
      }
      if (within_band) {
        const GlyphPolygon inner = clipped_to_box(part, first, last, low, high);
        if (inner.n < 3) continue;
        double least = std::numeric_limits<double>::infinity(), most = -least;
        for (int k = 0; k < inner.n; ++k) {
          least = std::fmin(least, inner.p[k].y);
          most = std::fmax(most, inner.p[k].y);
        }
        const auto [start, end] = section_at(inner, std::clamp(mid, least, most));
        if ((start < centre + half_along && end > centre - half_along) || within_advance) return true;
        continue;
      }
      const double quarter = 0.25 * (high - low);
      if (holds(part, {centre, mid - quarter}) && holds(part, {centre, mid + quarter})) return true;
      const auto [low_start, low_end] = section_at(part, low);
      const auto [high_start, high_end] = section_at(part, high);
      const double held =
          std::fmin(std::fmin(low_end, high_end), last) - std::fmax(std::fmax(low_start, high_start), first);
      if (held * along_scale > kGlyphReach) return true;
      continue;
    }
    const bool across_taken = middle.overlaps(a) || within_band;
    const double reach = (std::fmin(to_along, last) - std::fmax(from_along, first)) * along_scale;
    const bool along_taken = !by_middle || centre_line.overlaps(a) || reach > kGlyphReach || within_advance;
    if (across_taken && along_taken) return true;
  }
  return false;
}

const VerticalMetrics& vertical_metrics_of(const FilterFont& font, const metrics::GlyphCode& glyph,
                                           std::string_view bytes) {
  if (font.vertical_metrics.empty() || glyph.end - glyph.start != 2) return font.vertical_default;
  const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[glyph.start]) << 8) |
                                               static_cast<unsigned char>(bytes[glyph.start + 1]));
  auto found = font.vertical_metrics.find(code);
  return found == font.vertical_metrics.end() ? font.vertical_default : found->second;
}

// The glyphs of every string of a show in turn, with what the areas took: item i's are those
// from first[i] to first[i + 1] (a number has none). Flat, so that a show of many strings costs
// a few allocations rather than a few per string.
struct Measured {
  std::vector<metrics::GlyphCode> glyphs;
  std::vector<std::size_t> first;    // per item, and one past the last
  std::vector<char> covered;         // per glyph
  std::vector<double> displacement;  // per glyph: what it moves the pen, thousandths
  bool any_covered = false;
  Box covered_box;     // of the covered glyphs, in the areas' space
  double advance = 0;  // pen at the end, in text space (along the line: x, or y when vertical)
};

// Each glyph's box in text space, as the show places it; then, when the show's whole reach meets
// an area, which of them the areas take.
std::optional<Measured> measure(const FilterState& state, const std::vector<Item>& items) {
  const TextState& text = state.text;
  const FilterFont& font = *text.font;
  const bool vertical = font.vertical;
  const Matrix trm = concat_matrix(state.tm, state.ctm);
  const Extent y = glyph_extent(text.font, text.size, text.rise);
  const double half = 0.5 * std::fabs(text.size) * (vertical ? 1.0 : text.scale);
  Measured out;
  struct Placed {
    double x0, y0, x1, y1;
    Along along = Along::Middle;
  };
  std::size_t bytes = 0;  // at least one byte a glyph
  for (const Item& item : items)
    if (item.string) bytes += item.string->bytes.size();
  std::vector<Placed> placed;
  placed.reserve(bytes);
  out.glyphs.reserve(bytes);
  out.displacement.reserve(bytes);
  out.first.reserve(items.size() + 1);
  Box reach;  // of every glyph, in text space
  bool all_finite = true;
  double pen = 0;
  for (const Item& item : items) {
    out.first.push_back(out.glyphs.size());
    if (!item.string) {
      pen += (item.number / -1000.0) * text.size * (vertical ? 1.0 : text.scale);
      continue;
    }
    auto glyphs = metrics::glyph_code_runs(*font.widths, item.string->bytes);
    if (!glyphs) return std::nullopt;
    for (const metrics::GlyphCode& glyph : *glyphs) {
      const double spacing = text.char_spacing + (glyph.is_space ? text.word_spacing : 0.0);
      Placed box{};
      if (vertical) {
        // Down the line from the pen, across it centred on the position vector.
        const VerticalMetrics& v = vertical_metrics_of(font, glyph, item.string->bytes);
        const double vx = v.vx ? *v.vx : glyph.width / 2;
        const double adv = v.w1 / 1000.0 * text.size;
        double y0 = pen + adv, y1 = pen;
        Along along = Along::Middle;
        if (!(std::fabs(adv) > 2.220446049250313e-16)) {
          y0 = pen - half;
          y1 = pen + half;
          along = Along::Reach;
        }
        box = {-vx / 1000.0 * text.size * text.scale, y0 + text.rise,
               (glyph.width - vx) / 1000.0 * text.size * text.scale, y1 + text.rise, along};
        out.displacement.push_back(v.w1);
        pen += adv + spacing;
      } else {
        const double a = glyph.width / 1000.0 * text.size;
        const double adv = a * text.scale;
        double x0 = pen, x1 = pen + adv;
        Along along = Along::Middle;
        if (!(std::fabs(adv) > 2.220446049250313e-16)) {
          x0 = pen - half;
          x1 = pen + half;
          along = Along::Reach;
        }
        box = {x0, y.low, x1, y.high, along};
        out.displacement.push_back(glyph.width);
        pen += (a + spacing) * text.scale;
      }
      placed.push_back(box);
      reach.add({box.x0, box.y0});
      reach.add({box.x1, box.y1});
      all_finite = all_finite && std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) &&
                   std::isfinite(box.y1);
    }
    out.glyphs.insert(out.glyphs.end(), glyphs->begin(), glyphs->end());
  }
  out.first.push_back(out.glyphs.size());
  out.covered.assign(out.glyphs.size(), 0);
  out.advance = pen;
  // Most shows lie far from every area: one test of their whole reach settles them.
  if (placed.empty()) return out;
  if (all_finite && !reach.empty() && reach.finite() &&
      !state.glyph_areas.overlaps(quad_of(trm, reach.min_x, reach.min_y, reach.max_x, reach.max_y)))
    return out;
  for (std::size_t g = 0; g < placed.size(); ++g) {
    const Placed& box = placed[g];
    const Quad quad = quad_of(trm, box.x0, box.y0, box.x1, box.y1);
    if (!takes_glyph(state, trm, quad, box.x0, box.y0, box.x1, box.y1, /*across_y=*/!vertical, box.along)) continue;
    out.covered[g] = 1;
    out.covered_box.add_box(quad.bounds);
    out.any_covered = true;
  }
  return out;
}

// The TJ array without the covered glyphs: each removed glyph's advance becomes an adjustment
// of its own, and the show's own adjustments stay as they were given, so that a reader adds up
// the same numbers in the same order and places every kept glyph on the very point (a sum
// merged into one number can round a glyph onto the next sub-pixel).
pdf::Array rebuilt_array(const FilterState& state, const std::vector<Item>& items, const Measured& measured) {
  const TextState& text = state.text;
  pdf::Array array;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (!item.string) {
      array.push_back(item.written ? *item.written : pdf::Object::real(item.number));
      continue;
    }
    std::string kept;
    auto flush_kept = [&] {
      if (kept.empty()) return;
      array.emplace_back(pdf::String{std::move(kept), item.string->hex});
      kept.clear();
    };
    for (std::size_t g = measured.first[i]; g < measured.first[i + 1]; ++g) {
      const metrics::GlyphCode& glyph = measured.glyphs[g];
      if (!measured.covered[g]) {
        kept += item.string->bytes.substr(glyph.start, glyph.end - glyph.start);
        continue;
      }
      flush_kept();
      const double spacing = text.char_spacing + (glyph.is_space ? text.word_spacing : 0.0);
      const double adjustment = -(measured.displacement[g] + 1000.0 * spacing / text.size);
      if (adjustment != 0 || std::isnan(adjustment)) array.push_back(pdf::Object::real(adjustment));
    }
    flush_kept();
  }
  return array;
}

enum class ShowOutcome { Unchanged, Rewritten, Removed };

// The codes a Type3 font's show keeps and loses, so that a glyph procedure nothing shows any
// more can leave with what it drew. An estimated show loses all of its codes or none.
void note_type3_codes(FilterState& state, const std::vector<Item>& items, const Measured* measured,
                      bool removed = false) {
  const TextState& text = state.text;
  if (!text.font || !text.font->type3 || !text.font_name) return;
  std::array<bool, 256>* kept = nullptr;
  std::array<bool, 256>* gone = nullptr;
  auto mark = [&](bool covered, unsigned char code) {
    std::array<bool, 256>*& set = covered ? gone : kept;
    if (!set) {
      set = &(covered ? state.type3_removed : state.type3_shown)[*text.font_name];
    }
    (*set)[code] = true;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].string) continue;
    const std::string& bytes = items[i].string->bytes;
    if (measured) {
      for (std::size_t g = measured->first[i]; g < measured->first[i + 1]; ++g) {
        const metrics::GlyphCode& glyph = measured->glyphs[g];
        if (glyph.end > glyph.start) mark(measured->covered[g] != 0, static_cast<unsigned char>(bytes[glyph.start]));
      }
    } else {
      for (char c : bytes) mark(removed, static_cast<unsigned char>(c));
    }
  }
}

}  // namespace

bool is_text_state_operator(const std::string& op) {
  return op == "BT" || op == "Tf" || op == "Tc" || op == "Tw" || op == "Tz" || op == "TL" || op == "Ts" || op == "Tm" ||
         op == "Td" || op == "TD" || op == "T*";
}

bool is_text_show_operator(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

void apply_text_state(FilterState& state, ContentOperation&& operation) {
  const std::string& op = operation.op;
  const auto& operands = operation.operands;
  const std::size_t n = operands.size();
  TextState& text = state.text;
  if (op == "BT") {
    state.tm = state.tlm = kIdentity;
    state.estimated = {};
  } else if (op == "Tf") {
    if (n >= 2) text.size = operand_number(operands[1]);
    text.font = nullptr;
    text.font_name = nullptr;
    if (n >= 1) {
      if (const pdf::Name* name = operands[0].as_name()) {
        auto found = state.fonts->find(name->bytes);
        if (found != state.fonts->end()) {
          text.font = &found->second;
          text.font_name = &found->first;
        }
      }
    }
  } else if (n >= 1 && op == "Tc") {
    text.char_spacing = operand_number(operands[0]);
  } else if (n >= 1 && op == "Tw") {
    text.word_spacing = operand_number(operands[0]);
  } else if (n >= 1 && op == "TL") {
    text.leading = operand_number(operands[0]);
  } else if (n >= 1 && op == "Ts") {
    text.rise = operand_number(operands[0]);
  } else if (n >= 1 && op == "Tz") {
    text.scale = operand_number(operands[0]) / 100.0;
  } else if (n == 6 && op == "Tm") {
    for (std::size_t i = 0; i < 6; ++i) state.tm[i] = operand_number(operands[i]);
    state.tlm = state.tm;
    state.estimated = {};
  } else if (n == 2 && (op == "Td" || op == "TD")) {
    const double tx = operand_number(operands[0]), ty = operand_number(operands[1]);
    if (op == "TD") text.leading = -ty;
    next_line(state, tx, ty);
  } else if (op == "T*") {
    next_line(state, 0, -text.leading);
  }
  state.output.push_back(std::move(operation));
}

void filter_text_show(FilterState& state, ContentOperation&& operation) {
  const std::string& op = operation.op;
  auto& operands = operation.operands;
  std::vector<ContentOperation> prefix;
  std::vector<Item> items;
  auto string_item = [&](std::size_t index) {
    if (operands.size() > index) {
      if (const pdf::String* s = operands[index].as_string()) items.push_back({0, s, nullptr});
    }
  };
  if (op == "Tj") {
    string_item(0);
  } else if (op == "TJ") {
    if (!operands.empty()) {
      if (const pdf::Array* array = operands[0].as_array()) {
        for (const pdf::Object& element : *array) {
          if (element.is_number()) {
            items.push_back({operand_number(element), nullptr, &element});
          } else if (const pdf::String* s = element.as_string()) {
            items.push_back({0, s, nullptr});
          }
        }
      }
    }
  } else if (op == "'") {
    next_line(state, 0, -state.text.leading);
    prefix.push_back(pdf::op("T*"));
    string_item(0);
  } else {  // the double quote
    if (operands.size() == 3) {
      state.text.word_spacing = operand_number(operands[0]);
      state.text.char_spacing = operand_number(operands[1]);
      prefix.push_back(pdf::op("Tw", {operands[0]}));
      prefix.push_back(pdf::op("Tc", {operands[1]}));
    }
    next_line(state, 0, -state.text.leading);
    prefix.push_back(pdf::op("T*"));
    if (operands.size() >= 3) string_item(2);
  }

  ShowOutcome outcome = ShowOutcome::Unchanged;
  pdf::Array rebuilt;
  const TextState& text = state.text;
  const bool vertical = text.font && text.font->vertical;
  std::optional<Measured> measured;
  if (!state.estimated.started && text.font && text.font->widths && text.size != 0) measured = measure(state, items);
  Box shown;  // where the covered glyphs are, for a pattern they are painted with
  if (measured) {
    if (measured->any_covered) {
      rebuilt = rebuilt_array(state, items, *measured);
      outcome = ShowOutcome::Rewritten;
    }
    if (clips_with_glyphs(text.render_mode)) {
      for (char c : measured->covered) (c ? state.text_clip.removed : state.text_clip.kept) = true;
    }
    note_type3_codes(state, items, &*measured);
    state.tm =
        concat_matrix(vertical ? translation(0, measured->advance) : translation(measured->advance, 0), state.tm);
  } else {
    std::size_t bytes = 0;
    for (const Item& item : items) {
      if (item.string) bytes += item.string->bytes.size();
    }
    if (bytes > 0) {
      // Along the line from its origin: each byte between no width and half the size, the
      // adjustments moving the pen as they do (back, for a line set right to left). The box
      // reaches from the origin, or further back, to the furthest the line may have got.
      const double size = std::fmax(std::fabs(text.size), 1.0);
      const double scale = vertical ? 1.0 : std::fabs(text.scale);
      EstimatedLine& line = state.estimated;
      line.started = true;
      for (const Item& item : items) {
        if (!item.string) {
          const double move = (item.number / -1000.0) * size * scale;
          line.pen_low += move;
          line.pen_high += move;
        } else {
          line.low = std::fmin(line.low, line.pen_low);
          line.pen_high += static_cast<double>(item.string->bytes.size()) * size * 0.5 * scale;
          line.high = std::fmax(line.high, line.pen_high);
        }
      }
      const Matrix trm = concat_matrix(state.tm, state.ctm);
      Quad quad;
      bool covered = false;
      if (vertical) {
        // Down the line, an em across centred on it.
        const double y0 = text.rise - line.high, y1 = text.rise - line.low;
        quad = quad_of(trm, -size / 2, y0, size / 2, y1);
        covered = takes_glyph(state, trm, quad, -size / 2, y0, size / 2, y1, /*across_y=*/false, Along::Reach);
      } else {
        const Extent y = glyph_extent(text.font, size, text.rise);
        const double x0 = text.scale < 0 ? -line.high : line.low, x1 = text.scale < 0 ? -line.low : line.high;
        quad = quad_of(trm, x0, y.low, x1, y.high);
        covered = takes_glyph(state, trm, quad, x0, y.low, x1, y.high, /*across_y=*/true, Along::Reach);
      }
      if (covered) {
        outcome = ShowOutcome::Removed;
        shown = quad.bounds;
        // The show's glyphs beside the area go with it.
        if (!state.areas.inside(quad.bounds)) state.removed_whole.push_back(WholeRemoval::Text);
      }
    }
    note_type3_codes(state, items, nullptr, outcome == ShowOutcome::Removed);
    if (bytes > 0 && clips_with_glyphs(text.render_mode))
      (outcome == ShowOutcome::Removed ? state.text_clip.removed : state.text_clip.kept) = true;
  }

  if (outcome == ShowOutcome::Unchanged) {
    state.output.push_back(std::move(operation));
    return;
  }
  if (outcome == ShowOutcome::Rewritten) shown = measured->covered_box;
  for (const std::string* pattern : {&state.colours.fill_pattern, &state.colours.stroke_pattern}) {
    if (!pattern->empty()) note_pattern_paint(state, *pattern, shown);
  }
  for (ContentOperation& before : prefix) state.output.push_back(std::move(before));
  if (outcome == ShowOutcome::Rewritten) state.output.push_back(pdf::op("TJ", {pdf::Object(std::move(rebuilt))}));
  ++state.removed;
  state.mark_spans_changed();
}

}  // namespace vellum::redact::detail
