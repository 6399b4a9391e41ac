/*
 * Turns the run lists of one page pair into the changes between them. diff_text_page chains the
 * work: align_text_items yields steps that hold only indexes, text_changes copies the runs those
 * indexes name, and group_text_changes joins what lies on one line. The steps are therefore only
 * meaningful together with the same two lists that were aligned.
 */
#include "vellum/compare/text.hpp"

#include <algorithm>
#include <optional>

namespace vellum::compare {
namespace {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double height() const { return y1 - y0; }
};

// The smallest box around all items. The list must not be empty, as its first item seeds the box.
Box box_of(const std::vector<TextRect>& items) {
  Box box{items[0].x0, items[0].y0, items[0].x1, items[0].y1};
  for (const TextRect& item : items) {
    box.x0 = std::min(box.x0, item.x0);
    box.y0 = std::min(box.y0, item.y0);
    box.x1 = std::max(box.x1, item.x1);
    box.y1 = std::max(box.y1, item.y1);
  }
  return box;
}

std::vector<DiffOp> unaligned(std::size_t n, std::size_t m) {
  std::vector<DiffOp> steps;
  steps.reserve(n + m);
  for (std::size_t i = 0; i < n; ++i) steps.push_back({DiffOp::Kind::Removed, i});
  for (std::size_t j = 0; j < m; ++j) steps.push_back({DiffOp::Kind::Added, j});
  return steps;
}

}  // namespace

std::vector<DiffOp> align_text_items(std::span<const TextRect> a, std::span<const TextRect> b) {
  // The walk takes equal runs at once, so a common beginning aligns as Equal steps without a
  // table (and two long pages that agree are never taken for one change).
  std::size_t same = 0;
  while (same < a.size() && same < b.size() && a[same].text == b[same].text) ++same;
  std::vector<DiffOp> steps;
  for (std::size_t k = 0; k < same; ++k) steps.push_back({DiffOp::Kind::Equal, k});
  a = a.subspan(same);
  b = b.subspan(same);
  // From here a and b start after the common beginning; this puts the indexes back in terms of the
  // caller's lists.
  auto shifted = [same](DiffOp step) {
    step.index += same;
    return step;
  };

  const std::size_t n = a.size(), m = b.size();
  // Two lists of 1999 runs need 2000 x 2000 = 4,000,000 cells and are still aligned; one more run
  // on either side is not.
  const std::uint64_t cells = (std::uint64_t{n} + 1) * (std::uint64_t{m} + 1);
  if (cells > kMaxAlignmentCells) {
    for (const DiffOp& step : unaligned(n, m)) steps.push_back(shifted(step));
    return steps;
  }
  const std::size_t width = m + 1;
  std::vector<std::uint32_t> table(static_cast<std::size_t>(cells), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  // at(i, j) is the length of the longest common subsequence of a from i and b from j. Each cell
  // reads the ones below and to the right, so filling goes from the end; the extra last row and
  // column stay 0 for a list that is used up.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = a[i].text == b[j].text ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[i].text == b[j].text) {
      steps.push_back(shifted({DiffOp::Kind::Equal, i}));
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      // Skipping a[i] leaves at least as long a common rest as skipping b[j]. For p q against q p
      // r both leave 1, so p is removed, q is equal, then p and r are added.
      steps.push_back(shifted({DiffOp::Kind::Removed, i++}));
    } else {
      steps.push_back(shifted({DiffOp::Kind::Added, j++}));
    }
  }
  for (; i < n; ++i) steps.push_back(shifted({DiffOp::Kind::Removed, i}));
  for (; j < m; ++j) steps.push_back(shifted({DiffOp::Kind::Added, j}));
  return steps;
}

std::vector<TextChange> text_changes(std::span<const DiffOp> steps, std::span<const TextRect> a,
                                     std::span<const TextRect> b) {
  std::vector<TextChange> changes;
  TextChange open;
  auto close = [&] {
    if (!open.removed.empty() || !open.added.empty()) changes.push_back(std::move(open));
    open = {};
  };
  for (const DiffOp& step : steps) {
    switch (step.kind) {
      case DiffOp::Kind::Removed: open.removed.push_back(a[step.index]); break;
      case DiffOp::Kind::Added: open.added.push_back(b[step.index]); break;
      case DiffOp::Kind::Equal: close(); break;
    }
  }
  // A passage that reaches the end of the lists has no Equal step after it to close it.
  close();
  return changes;
}

std::vector<TextChange> group_text_changes(std::vector<TextChange> changes) {
  std::vector<bool> present(changes.size(), true);
  for (std::size_t r = 0; r < changes.size(); ++r) {
    if (!present[r] || !changes[r].added.empty()) continue;
    const Box removal = box_of(changes[r].removed);
    std::optional<std::size_t> best;
    double best_gap = 0;
    // The search covers the whole list, so an addition that comes before its removal can be joined
    // too.
    for (std::size_t c = 0; c < changes.size(); ++c) {
      if (!present[c] || !changes[c].removed.empty()) continue;
      const Box addition = box_of(changes[c].added);
      const double lower = std::min(addition.height(), removal.height());
      // Without this, boxes of no height would need an overlap of only 0 and would join.
      if (!(lower > 0)) continue;
      const double overlap = std::min(addition.y1, removal.y1) - std::max(addition.y0, removal.y0);
      if (!(overlap >= lower * 0.5)) continue;
      // Boxes that overlap across have gap 0; on equal gaps the earlier addition stays the best.
      const double gap = std::max(0.0, std::max(removal.x0, addition.x0) - std::min(removal.x1, addition.x1));
      if (!best || gap < best_gap) {
        best = c;
        best_gap = gap;
      }
    }
    if (!best) continue;
    changes[r].added = std::move(changes[*best].added);
    // The added list was just moved out; left present, this entry could pass for a pure removal
    // and box_of would read the first item of an empty list.
    present[*best] = false;
  }
  std::vector<TextChange> kept;
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (present[i]) kept.push_back(std::move(changes[i]));
  return kept;
}

TextPageDiff diff_text_page(std::uint32_t page_index, std::span<const TextRect> a, std::span<const TextRect> b) {
  // The text lists are filled after grouping, so they follow the order of the joined changes.
  TextPageDiff page{page_index, {}, {}, group_text_changes(text_changes(align_text_items(a, b), a, b))};
  for (const TextChange& change : page.changes) {
    for (const TextRect& item : change.added) page.added.push_back(item.text);
    for (const TextRect& item : change.removed) page.removed.push_back(item.text);
  }
  return page;
}

}  // namespace vellum::compare
