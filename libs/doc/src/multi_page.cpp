/*
 * Applies single-page edits to several pages, one index at a time through each_page, and moves one
 * page by a step. The edits made before a failure stay in the model. Deleting and duplicating run
 * from the last index to the first, so they need the indices in ascending order.
 */
#include "vellum/doc/multi_page.hpp"

#include <numeric>
#include <ranges>
#include <utility>
#include <vector>

namespace vellum::doc {

namespace {

// Runs edit on each index of pages in turn, dropping what each answers; the first failure ends
// the walk.
template <typename Pages, typename Edit>
std::expected<void, DocError> each_page(Pages&& pages, Edit edit) {
  for (std::uint32_t index : pages)
    if (auto done = edit(index); !done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace

std::expected<void, DocError> doc_rotate_pages(DocModel& model, std::span<const std::uint32_t> indices,
                                               std::int32_t delta) {
  return each_page(indices, [&](std::uint32_t index) { return doc_rotate_page(model, index, delta); });
}

std::expected<void, DocError> doc_crop_pages(DocModel& model, std::span<const std::uint32_t> indices, Rect rect) {
  return each_page(indices, [&](std::uint32_t index) { return doc_crop_page(model, index, rect); });
}

std::expected<void, DocError> doc_delete_pages(DocModel& model, std::span<const std::uint32_t> indices) {
  auto count = doc_page_count(model);
  if (!count) return std::unexpected(std::move(count.error()));
  // Counts entries, not distinct pages, and runs before the first deletion, so a list that is too
  // long changes nothing.
  if (indices.size() >= *count) return std::unexpected(DocError::keeps_one_page());
  // For {1, 3}, index 3 goes first; deleting 1 first would shift the page at index 4 to index 3.
  return each_page(indices | std::views::reverse, [&](std::uint32_t index) { return doc_delete_page(model, index); });
}

std::expected<void, DocError> doc_duplicate_pages(DocModel& model, std::span<const std::uint32_t> indices) {
  return each_page(indices | std::views::reverse,
                   [&](std::uint32_t index) { return doc_duplicate_page(model, index); });
}

std::expected<void, DocError> doc_move_page(DocModel& model, std::uint32_t index, MoveDirection direction) {
  auto count = doc_page_count(model);
  if (!count) return std::unexpected(std::move(count.error()));
  if (index >= *count) return std::unexpected(DocError::page_out_of_range(index, *count));
  // At either end target equals index and the swap changes nothing. With four pages, moving index
  // 1 down gives the order 0, 2, 1, 3.
  const std::uint32_t target =
      direction == MoveDirection::Down ? (index + 1 == *count ? index : index + 1) : (index == 0 ? 0 : index - 1);
  std::vector<std::uint32_t> order(*count);
  std::iota(order.begin(), order.end(), 0u);
  std::swap(order[index], order[target]);
  return doc_reorder_pages(model, order);
}

}  // namespace vellum::doc
