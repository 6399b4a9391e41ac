#pragma once
// Points, boxes and matrices of the filter, in double precision.

#include <cmath>
#include <limits>

#include "vellum/redact/filter.hpp"

namespace vellum::redact::detail {

struct Point {
  double x = 0;
  double y = 0;
};

inline Point apply(const Matrix& m, double x, double y) { return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; }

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
