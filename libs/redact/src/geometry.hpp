#pragma once
// Points, boxes and matrices of the filter, in double precision.

#include <cmath>
#include <limits>
#include <optional>

#include "vellum/redact/filter.hpp"

namespace vellum::redact::detail {

struct Point {
  double x = 0;
  double y = 0;
};

inline Point apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// A bounding box grown point by point; a coordinate that is not a number leaves it as it was.
struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();

  void add(Point p) {
    if (!std::isnan(p.x)) {
      min_x = std::fmin(min_x, p.x);
      max_x = std::fmax(max_x, p.x);
    }
    if (!std::isnan(p.y)) {
      min_y = std::fmin(min_y, p.y);
      max_y = std::fmax(max_y, p.y);
    }
  }
  void add(const Matrix& m, double x, double y) { add(apply(m, x, y)); }
  void add_box(const Box& other) {
    if (other.empty()) return;
    add({other.min_x, other.min_y});
    add({other.max_x, other.max_y});
  }
  bool empty() const { return !(min_x <= max_x) || !(min_y <= max_y); }
  bool finite() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  }
  void grow(double by) {
    min_x -= by;
    min_y -= by;
    max_x += by;
    max_y += by;
  }

  // The box that holds every point (nothing clipped yet).
  static Box everywhere() {
    const double inf = std::numeric_limits<double>::infinity();
    return {-inf, -inf, inf, inf};
  }
  // What this box and the other share; empty (min above max) when nothing.
  void intersect(const Box& other) {
    min_x = std::fmax(min_x, other.min_x);
    min_y = std::fmax(min_y, other.min_y);
    max_x = std::fmin(max_x, other.max_x);
    max_y = std::fmin(max_y, other.max_y);
  }

  // Strictly on both axes: touching edges do not count.
  bool overlaps(const Area& a) const { return min_x < a.x1 && a.x0 < max_x && min_y < a.y1 && a.y0 < max_y; }
  // Edges included.
  bool inside(const Area& a) const { return a.x0 <= min_x && max_x <= a.x1 && a.y0 <= min_y && max_y <= a.y1; }
};

// How far the clip that leaves the areas out reaches beyond what it clips (in the areas'
// space): beyond a painted path's box, by this much and ten line widths (a stroke's joins); and
// around the areas, where what is painted has no known bounds (a shading without a clip).
inline constexpr double kExclusionMargin = 10;
inline constexpr double kUnboundedReach = 20000;

// A matrix's inverse; nothing when it cannot be inverted.
inline std::optional<Matrix> inverse_of(const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  return Matrix{m[3] / det,
                -m[1] / det,
                -m[2] / det,
                m[0] / det,
                (m[2] * m[5] - m[3] * m[4]) / det,
                (m[1] * m[4] - m[0] * m[5]) / det};
}

// The share of a box that an area covers, side by side: the product of the covered parts of
// its width and its height (a side of no length counts whole when it lies strictly inside).
inline double covered_share(const Box& box, const Area& a) {
  auto axis = [](double lo, double hi, double a0, double a1) {
    if (!(hi > lo)) return (a0 < lo && lo < a1) ? 1.0 : 0.0;
    return std::fmax(0.0, std::fmin(hi, a1) - std::fmax(lo, a0)) / (hi - lo);
  };
  return axis(box.min_x, box.max_x, a.x0, a.x1) * axis(box.min_y, box.max_y, a.y0, a.y1);
}

// The corners of a rectangle through a matrix.
inline Box box_of(const Matrix& m, double x0, double y0, double x1, double y1) {
  Box box;
  box.add(m, x0, y0);
  box.add(m, x1, y0);
  box.add(m, x0, y1);
  box.add(m, x1, y1);
  return box;
}

// A rectangle of some space mapped into the area's space: a parallelogram, which a rotation
// or a shear turns away from the axes. A glyph is tested by its own outline, not the upright box
// around it, so a turned line does not reach into the lines beside it.
struct Quad {
  Point p[4];  // corners in order around
  Box bounds;
  bool upright = true;  // sides along the axes: the bounds are the quad

  // Strictly: the quad's and the area's insides meet (for an upright quad, its bounds overlap
  // the area strictly on both axes).
  bool overlaps(const Area& a) const {
    if (upright || !bounds.overlaps(a)) return bounds.overlaps(a);
    // Separating axes: the area's two (its bounds passed above) and the quad's two side normals.
    for (int side = 0; side < 2; ++side) {
      const double nx = -(p[side + 1].y - p[side].y), ny = p[side + 1].x - p[side].x;
      if (nx == 0 && ny == 0) continue;
      double qmin = std::numeric_limits<double>::infinity(), qmax = -qmin, amin = qmin, amax = -qmin;
      for (const Point& c : p) {
        const double v = nx * c.x + ny * c.y;
        qmin = std::fmin(qmin, v);
        qmax = std::fmax(qmax, v);
      }
      for (const Point c : {Point{a.x0, a.y0}, Point{a.x1, a.y0}, Point{a.x0, a.y1}, Point{a.x1, a.y1}}) {
        const double v = nx * c.x + ny * c.y;
        amin = std::fmin(amin, v);
        amax = std::fmax(amax, v);
      }
      if (!(qmin < amax && amin < qmax)) return false;
    }
    return true;
  }
};

inline Quad quad_of(const Matrix& m, double x0, double y0, double x1, double y1) {
  Quad q;
  q.p[0] = apply(m, x0, y0);
  q.p[1] = apply(m, x1, y0);
  q.p[2] = apply(m, x1, y1);
  q.p[3] = apply(m, x0, y1);
  for (const Point& c : q.p) q.bounds.add(c);
  const bool axes = (m[1] == 0 && m[2] == 0) || (m[0] == 0 && m[3] == 0);
  bool finite = true;
  for (const Point& c : q.p) finite = finite && std::isfinite(c.x) && std::isfinite(c.y);
  // Not finite: only the bounds can be told.
  q.upright = axes || !finite;
  return q;
}

}  // namespace vellum::redact::detail
