#pragma once
// Page edits over a list of pages, and moving one page a place, built from the single-page edits
// of page_tree.hpp. What the edit commands of several pages run, so their loops live here once.
//
// Like the single-page edits, these work on the caller's model in memory and save nothing. Each
// applies its edit page by page and stops at the first page that fails, answering that error;
// the pages done before it stay changed (the caller restores the model, as for any failed edit).

#include <cstdint>
#include <expected>
#include <span>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"

namespace vellum::doc {

// doc_rotate_page for each index in the given order with the one delta.
std::expected<void, DocError> doc_rotate_pages(DocModel& model, std::span<const std::uint32_t> indices,
                                               std::int32_t delta);

// doc_crop_page for each index in the given order with the one rectangle.
std::expected<void, DocError> doc_crop_pages(DocModel& model, std::span<const std::uint32_t> indices, Rect rect);

// doc_delete_page for each index from the last of the list to the first, so that the earlier
// indices still name the pages they named at the call. Errors: KeepsOnePage when the list holds
// at least as many indices as the document has pages (checked first; nothing changes); those of
// doc_page_count and doc_delete_page.
std::expected<void, DocError> doc_delete_pages(DocModel& model, std::span<const std::uint32_t> indices);

// doc_duplicate_page for each index from the last of the list to the first, so that each copy
// lands right after its page and the earlier indices still hold.
std::expected<void, DocError> doc_duplicate_pages(DocModel& model, std::span<const std::uint32_t> indices);

enum class MoveDirection { Up, Down };

// Swaps the page with its neighbour above (Up) or below (Down) through doc_reorder_pages. The
// first page moved Up and the last moved Down keep the order, and the tree is still rewritten as
// a reorder rewrites it. Errors: PageOutOfRange when index is not below the page count; those of
// doc_page_count and doc_reorder_pages.
std::expected<void, DocError> doc_move_page(DocModel& model, std::uint32_t index, MoveDirection direction);

}  // namespace vellum::doc
