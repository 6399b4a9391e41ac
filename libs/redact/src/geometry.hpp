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

}  // namespace vellum::redact::detail
