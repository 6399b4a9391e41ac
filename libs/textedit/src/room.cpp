// Room below a growing paragraph: which runs move down with it, and whether the grown paragraph
// and the moved text stay clear of everything else and above the page's bottom margin.

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "number_helpers.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/textedit/images.hpp"
#include "vellum/textedit/paragraph.hpp"

namespace vellum::textedit {
namespace {

using detail::kInfinity;

// A run's box starts at its baseline, so the part of the letters below it is estimated as a
// quarter of the drawn size: y0 100 at drawn size 12 gives 97. A NaN y0 stays NaN, which callers
// test for.
double bottom_of(const TextRun& run) { return run.y0 - 0.25 * drawn_size(run); }

using detail::nan_max;

bool contains(std::span<const std::size_t> list, std::size_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A NaN takes the first operand.
double first_min(double a, double b) { return b < a ? b : a; }
double first_max(double a, double b) { return b > a ? b : a; }

// Follows only the matrix and the path points, and keeps one page-space box for each painted path.
// Curves add their control points too, so a box may be larger than its curve but not smaller.
class PathBoxes {
 public:
  // The lambda n indexes without a check, so each branch tests the operand count first; an
  // operator with the wrong count changes nothing.
  void visit(const pdf::ContentOperation& operation) {
    const std::string& op = operation.op;
    const auto& v = operation.operands;
    const auto n = [&](std::size_t i) { return operand_or_zero(v[i]); };
    if (op == "q") {
      stack_.push_back(ctm_);
    } else if (op == "Q") {
      if (!stack_.empty()) {
        ctm_ = stack_.back();
        stack_.pop_back();
      }
    } else if (op == "cm") {
      // The new matrix goes on the left and so applies before the current one: with a scale of 2
      // in force, a move by 10 shifts later points by 20.
      if (v.size() == 6) ctm_ = multiply({n(0), n(1), n(2), n(3), n(4), n(5)}, ctm_);
    } else if (op == "m" || op == "l") {
      if (v.size() == 2) add(n(0), n(1));
    } else if (op == "c") {
      if (v.size() == 6) {
        add(n(0), n(1));
        add(n(2), n(3));
        add(n(4), n(5));
      }
    } else if (op == "v" || op == "y") {
      // Both forms carry two points. The control point that v leaves out is the current point,
      // which is already in the list.
      if (v.size() == 4) {
        add(n(0), n(1));
        add(n(2), n(3));
      }
    } else if (op == "re") {
      if (v.size() == 4) {
        const double x = n(0), y = n(1), w = n(2), h = n(3);
        // All four corners are needed because a rotated or skewed matrix can put the extremes at
        // any of them.
        add(x, y);
        add(x + w, y);
        add(x, y + h);
        add(x + w, y + h);
      }
    } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "B" || op == "b" || op == "f*" || op == "B*" ||
               op == "b*") {
      if (!points_.empty()) {
        // Starts inside out so that the first point sets all four sides.
        Box box{kInfinity, kInfinity, -kInfinity, -kInfinity};
        for (auto [x, y] : points_) {
          box[0] = std::min(box[0], x);
          box[1] = std::min(box[1], y);
          box[2] = std::max(box[2], x);
          box[3] = std::max(box[3], y);
        }
        boxes_.push_back(box);
      }
      points_.clear();
    } else if (op == "n") {
      // The path ends unpainted, as for a clip. Without clearing, its points would widen the box
      // of the next painted path.
      points_.clear();
    }
  }

  std::vector<Box> take() { return std::move(boxes_); }

 private:
  void add(double x, double y) {
    const Matrix& m = ctm_;
    // Points are transformed as they arrive, so a later cm does not move them.
    points_.emplace_back(m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]);
  }

  Matrix ctm_ = kIdentity;
  std::vector<Matrix> stack_;
  std::vector<std::pair<double, double>> points_;
  std::vector<Box> boxes_;
};

}  // namespace

// Takes runs whose top is under the last baseline plus half the font size, and whose width
// overlaps the paragraph's by more than half a unit. With first baseline 700, 3 lines, leading 14
// and size 12, the last baseline is 672 and tops must be below 678. line_count must be at least 1,
// as the subtraction is unsigned.
std::vector<std::size_t> runs_below(std::span<const TextRun> runs, const Paragraph& paragraph) {
  const double last = paragraph.first_baseline - static_cast<double>(paragraph.line_count - 1) * paragraph.leading;
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (contains(paragraph.run_indices, i)) continue;
    const TextRun& run = runs[i];
    if (run.y1 < last + 0.5 * paragraph.font_size && run.x1 > std::min(paragraph.left, paragraph.first_left) + 0.5 &&
        run.x0 < paragraph.left + paragraph.width - 0.5)
      found.push_back(i);
  }
  return found;
}

// Gives infinity when no run has a usable bottom, so a caller taking the minimum keeps its other
// bound.
double lowest_text_bottom(std::span<const TextRun> runs) {
  double lowest = kInfinity;
  for (const TextRun& run : runs) {
    const double bottom = bottom_of(run);
    if (!std::isnan(bottom)) lowest = std::min(lowest, bottom);
  }
  return lowest;
}

// Boxes must overlap by more than a quarter unit on both axes to block, so touching edges pass. A
// rule of no height still blocks when it lies well inside a rect. NaN sides fail the comparisons
// and block nothing.
bool placement_blocked(std::span<const Box> rects, double limit, std::span<const Box> obstacles) {
  for (const Box& r : rects) {
    if (r[1] < limit - 0.25) return true;
    for (const Box& o : obstacles) {
      if (o[2] - 0.25 > r[0] && r[2] - 0.25 > o[0] && o[3] - 0.25 > r[1] && r[3] - 0.25 > o[1]) return true;
    }
  }
  return false;
}

// Content that does not parse gives no boxes instead of an error.
std::vector<Box> drawing_boxes(std::span<const std::uint8_t> content) {
  auto operations = pdf::parse_content(content);
  if (!operations) return {};
  PathBoxes paths;
  for (const pdf::ContentOperation& operation : *operations) paths.visit(operation);
  return paths.take();
}

std::vector<Box> annotation_rects(const doc::DocModel& model, std::uint32_t page_index) {
  std::vector<Box> rects;
  auto annotations = doc::doc_page_annotations(model, page_index);
  if (!annotations) return rects;
  for (const pdf::ObjectRef ref : *annotations) {
    auto dict = doc::doc_dict(model, ref);
    if (!dict) continue;
    const pdf::Object* rect = dict->get("Rect");
    if (rect == nullptr) continue;
    const pdf::Object value = doc::doc_resolve(model, *rect);
    const pdf::Array* numbers = value.as_array();
    if (numbers == nullptr || numbers->size() != 4) continue;
    double v[4];
    // The array's elements may themselves be references, so each is resolved too.
    for (int i = 0; i < 4; ++i) v[i] = operand_or_zero(doc::doc_resolve(model, (*numbers)[i]));
    // The rectangle may name any two opposite corners: 200 50 100 80 becomes 100 50 200 80.
    rects.push_back({first_min(v[0], v[2]), first_min(v[1], v[3]), first_max(v[0], v[2]), first_max(v[1], v[3])});
  }
  return rects;
}

std::expected<RoomCheck, EditTextError> room_below(const doc::DocModel& model, std::uint32_t page_index,
                                                   std::span<const TextRun> runs, const Paragraph& paragraph,
                                                   std::size_t new_line_count) {
  const double growth =
      static_cast<double>(new_line_count > paragraph.line_count ? new_line_count - paragraph.line_count : 0) *
      paragraph.leading;
  const double last = paragraph.first_baseline - static_cast<double>(paragraph.line_count - 1) * paragraph.leading;

  std::vector<std::size_t> candidates = runs_below(runs, paragraph);
  // Highest top first, which the early stop below relies on. strong_order ranks every double, so
  // the comparison stays valid for sorting, and equal tops keep content order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::size_t a, std::size_t b) { return std::strong_order(runs[b].y1, runs[a].y1) < 0; });
  RoomCheck check;
  check.shift = growth;
  double chain_bottom = last - 0.25 * paragraph.font_size;
  const double reach = 3 * nan_max(paragraph.leading, paragraph.font_size);
  for (std::size_t index : candidates) {
    // Each moved run lowers the chain's bottom, so text spaced closely enough moves as one block.
    // With the bottom at 669 and a reach of 42, a run topped at 640 joins; if its bottom is 625,
    // one topped at 580 is 45 away and ends the search, since later tops are no higher.
    if (chain_bottom - runs[index].y1 > reach) break;
    check.moved.push_back(index);
    const double bottom = bottom_of(runs[index]);
    if (!std::isnan(bottom)) chain_bottom = std::min(chain_bottom, bottom);
  }

  auto content = doc::doc_page_content(model, page_index);
  if (!content) return std::unexpected(EditTextError::from_doc(std::move(content.error())));

  const auto& b = paragraph.bbox;
  // Only the strip from the old box's bottom down to the new last line is tested; the paragraph
  // already fills the rest.
  std::vector<Box> occupied{{b[0],
                             paragraph.first_baseline - static_cast<double>(new_line_count - 1) * paragraph.leading -
                                 0.25 * paragraph.font_size,
                             std::max(b[2], paragraph.left + paragraph.width), b[1]}};
  for (std::size_t index : check.moved) {
    const TextRun& run = runs[index];
    occupied.push_back({run.x0, bottom_of(run) - growth, run.x1, run.y1 - growth});
  }

  std::vector<Box> obstacles;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The paragraph's runs and the moved ones leave their old places, so those places must not
    // count as obstacles.
    if (contains(paragraph.run_indices, i) || contains(check.moved, i)) continue;
    obstacles.push_back({runs[i].x0, bottom_of(runs[i]), runs[i].x1, runs[i].y1});
  }
  auto placements = collect_image_placements(*content, page_index);
  if (!placements) return std::unexpected(std::move(placements.error()));
  for (const PlacedImage& image : *placements) obstacles.push_back({image.x0, image.y0, image.x1, image.y1});
  for (const Box& box : drawing_boxes(*content)) obstacles.push_back(box);
  for (const Box& box : annotation_rects(model, page_index)) obstacles.push_back(box);
  // Whatever encloses the whole paragraph, such as a panel or page background, is taken as lying
  // behind it; otherwise it would block any growth.
  std::erase_if(obstacles, [&](const Box& o) {
    return o[0] <= b[0] + 0.5 && o[1] <= b[1] + 0.5 && o[2] >= b[2] - 0.5 && o[3] >= b[3] - 0.5;
  });

  auto media = doc::doc_page_media_box(model, page_index);
  if (!media) return std::unexpected(EditTextError::from_doc(std::move(media.error())));
  // Text already lower than the 36-unit margin lowers the limit: a footer ending at 30 on a page
  // starting at 0 makes it 30.
  const double limit = std::min<double>(std::min(media->y0, media->y1) + 36.0, lowest_text_bottom(runs));
  if (placement_blocked(occupied, limit, obstacles)) return std::unexpected(EditTextError::no_room_below());
  return check;
}

}  // namespace vellum::textedit
