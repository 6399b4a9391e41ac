/*
 * Answers whether boxes and quads overlap or lie inside a fixed list of areas. The constructor
 * sorts a large list into a uniform grid and sets areas that reach into too many cells aside in
 * wide_; a small list is left ungridded and scanned. Every query goes through visit_candidates,
 * which only picks indices, while the callback makes the exact test and ends the search by
 * returning true. Gridded queries write seen_ and query_ although they are const, so one set must
 * not be queried by two threads at once or from inside a callback.
 */
#include "area_set.hpp"

#include <algorithm>
#include <cmath>

namespace vellum::redact::detail {

namespace {

// Up to this many areas a box is tried against each; the grid pays from there on.
constexpr std::size_t kLinearAreas = 16;
// Reached at 65536 areas, as the side is the square root of their count.
constexpr int kMaxGridSide = 256;
// An area reaching into more cells than this is tried for every box instead of listed.
constexpr long kMaxCellsPerArea = 64;

Box box_of_area(const Area& a) {
  Box box;
  box.add({a.x0, a.y0});
  box.add({a.x1, a.y1});
  return box;
}

// Clamps before the cast, since converting a double outside int's range is undefined; the negated
// tests also send NaN to cell 0. With origin 0, size 10 and count 4, 25 falls in cell 2 and the
// far edge 40 in cell 3.
int cell_index(double v, double origin, double size, int count) {
  if (!(size > 0)) return 0;
  const double at = std::floor((v - origin) / size);
  if (!(at >= 0)) return 0;
  if (at >= count - 1) return count - 1;
  return static_cast<int>(at);
}

}  // namespace

AreaSet::AreaSet(std::span<const Area> areas) : areas_(areas.begin(), areas.end()) {
  seen_.assign(areas_.size(), 0);
  if (areas_.size() <= kLinearAreas) return;
  for (const Area& a : areas_) {
    const Box box = box_of_area(a);
    bounds_.add({box.min_x, box.min_y});
    bounds_.add({box.max_x, box.max_y});
  }
  // Returning here leaves columns_ at 0, which makes every query a plain scan.
  if (!(bounds_.max_x >= bounds_.min_x) || !(bounds_.max_y >= bounds_.min_y)) return;
  const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(areas_.size()))), 1, kMaxGridSide);
  columns_ = rows_ = side;
  cell_w_ = (bounds_.max_x - bounds_.min_x) / columns_;
  cell_h_ = (bounds_.max_y - bounds_.min_y) / rows_;
  cells_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    const Box box = box_of_area(areas_[i]);
    const CellRange r = cells_of(box.min_x, box.min_y, box.max_x, box.max_y);
    // Ends are inclusive: 8 by 8 cells are still listed, 9 by 9 go to wide_.
    const long spanned = static_cast<long>(r.x1 - r.x0 + 1) * static_cast<long>(r.y1 - r.y0 + 1);
    if (spanned > kMaxCellsPerArea) {
      wide_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    for (int y = r.y0; y <= r.y1; ++y)
      for (int x = r.x0; x <= r.x1; ++x)
        cells_[static_cast<std::size_t>(y) * columns_ + x].push_back(static_cast<std::uint32_t>(i));
  }
}

AreaSet::CellRange AreaSet::cells_of(double min_x, double min_y, double max_x, double max_y) const {
  return {cell_index(min_x, bounds_.min_x, cell_w_, columns_), cell_index(min_y, bounds_.min_y, cell_h_, rows_),
          cell_index(max_x, bounds_.min_x, cell_w_, columns_), cell_index(max_y, bounds_.min_y, cell_h_, rows_)};
}

template <typename Visit>
bool AreaSet::visit_candidates(const Box& box, Visit&& visit) const {
  if (areas_.empty() || !(box.min_x <= box.max_x) || !(box.min_y <= box.max_y)) return false;
  if (columns_ == 0) {
    for (std::size_t i = 0; i < areas_.size(); ++i)
      if (visit(i)) return true;
    return false;
  }
  // When the counter wraps to 0, old stamps could equal new query numbers, so they are cleared.
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  auto once = [&](std::uint32_t i) {
    if (seen_[i] == query_) return false;
    seen_[i] = query_;
    return visit(static_cast<std::size_t>(i));
  };
  for (std::uint32_t i : wide_)
    if (once(i)) return true;
  // Outside the grid's bounds no listed area can be overlapped or contain the box.
  if (box.max_x < bounds_.min_x || box.min_x > bounds_.max_x || box.max_y < bounds_.min_y || box.min_y > bounds_.max_y)
    return false;
  const CellRange r = cells_of(box.min_x, box.min_y, box.max_x, box.max_y);
  for (int y = r.y0; y <= r.y1; ++y)
    for (int x = r.x0; x <= r.x1; ++x)
      for (std::uint32_t i : cells_[static_cast<std::size_t>(y) * columns_ + x])
        if (once(i)) return true;
  return false;
}

bool AreaSet::overlaps(const Box& box) const {
  return visit_candidates(box, [&](std::size_t i) { return box.overlaps(areas_[i]); });
}

bool AreaSet::overlaps(const Quad& quad) const {
  if (quad.upright) return overlaps(quad.bounds);
  // The bounds only choose candidates; the quad's own test decides.
  return visit_candidates(quad.bounds, [&](std::size_t i) { return quad.overlaps(areas_[i]); });
}

// One area must hold the whole box; two that cover it jointly do not count.
bool AreaSet::inside(const Box& box) const {
  return visit_candidates(box, [&](std::size_t i) { return box.inside(areas_[i]); });
}

std::vector<std::size_t> AreaSet::overlapping(const Box& box) const {
  std::vector<std::size_t> found;
  visit_candidates(box, [&](std::size_t i) {
    if (box.overlaps(areas_[i])) found.push_back(i);
    return false;
  });
  // Wide areas come first and cells follow in grid order, so the indices arrive unsorted.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vellum::redact::detail
