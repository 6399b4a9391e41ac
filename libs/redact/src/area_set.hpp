#pragma once
// The redaction areas of one filter run, asked box by box: does a box overlap one of them
// (strictly), does it lie inside one (edges included), which ones does it overlap. A page may
// carry thousands of areas, so boxes are looked up through a grid over the areas instead of
// tried against every area.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry.hpp"

namespace vellum::redact::detail {

class AreaSet {
 public:
  AreaSet() = default;
  explicit AreaSet(std::span<const Area> areas);

  std::span<const Area> areas() const { return areas_; }
  bool empty() const { return areas_.empty(); }

  bool overlaps(const Box& box) const;
  bool overlaps(const Quad& quad) const;
  bool inside(const Box& box) const;
  // The indices of the areas the box overlaps, ascending.
  std::vector<std::size_t> overlapping(const Box& box) const;

 private:
  // Calls visit(index) for every area that may overlap the box, each once, until it answers
  // true; answers whether one did.
  template <typename Visit>
  bool visit_candidates(const Box& box, Visit&& visit) const;
  struct CellRange {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  };
  CellRange cells_of(double min_x, double min_y, double max_x, double max_y) const;

  std::vector<Area> areas_;
  // Few areas are tried one by one; more go into a grid of columns × rows cells over their
  // bounds, each cell listing the areas that reach into it.
  int columns_ = 0;
  int rows_ = 0;
  Box bounds_;
  double cell_w_ = 0, cell_h_ = 0;
  std::vector<std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> wide_;          // areas over too many cells to list: always tried
  mutable std::vector<std::uint32_t> seen_;  // per area, the query that last tried it
  mutable std::uint32_t query_ = 0;
};

}  // namespace vellum::redact::detail
