// Page organisation: the ten edits of an open document, each committed as an incremental
// update under a new handle, and extracting, merging and splitting into new files. The page
// arithmetic and every check are the session's.

#include <cstdint>
#include <string>
#include <vector>

#include "table.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/pages.hpp"

namespace vellum::commands {

namespace {

using std::int32_t;
using std::uint32_t;
using std::uint64_t;
using PageList = std::vector<uint32_t>;

auto move_page_cmd(const Invocation& in, uint64_t handle, uint32_t index, session::MoveDirection direction) {
  return session::session_move_page(in.state(), handle, index, direction);
}

auto rotate_page_cmd(const Invocation& in, uint64_t handle, uint32_t index, int32_t delta) {
  return session::session_rotate_page(in.state(), handle, index, delta);
}

auto delete_page_cmd(const Invocation& in, uint64_t handle, uint32_t index) {
  return session::session_delete_page(in.state(), handle, index);
}

auto set_crop_box_cmd(const Invocation& in, uint64_t handle, uint32_t index, session::PageRect rect) {
  return session::session_set_crop_box(in.state(), handle, index, rect);
}

auto insert_blank_page_cmd(const Invocation& in, uint64_t handle, uint32_t index, bool after) {
  return session::session_insert_blank_page(in.state(), handle, index, after);
}

auto crop_pages_cmd(const Invocation& in, uint64_t handle, PageList pages, session::PageRect rect) {
  return session::session_crop_pages_checked(in.state(), handle, pages, rect);
}

auto rotate_pages_cmd(const Invocation& in, uint64_t handle, PageList pages, int32_t delta) {
  return session::session_rotate_pages_checked(in.state(), handle, pages, delta);
}

auto delete_pages_cmd(const Invocation& in, uint64_t handle, PageList pages) {
  return session::session_delete_pages_checked(in.state(), handle, pages);
}

auto duplicate_pages_cmd(const Invocation& in, uint64_t handle, PageList pages) {
  return session::session_duplicate_pages_checked(in.state(), handle, pages);
}

auto reorder_pages_cmd(const Invocation& in, uint64_t handle, PageList order) {
  return session::session_reorder_pages(in.state(), handle, order);
}

auto extract_pages_cmd(const Invocation& in, session::ExtractRequest request) {
  return session::session_extract_pages(in.state(), request);
}

auto merge_documents_cmd(const Invocation& in, session::MergeRequest request) {
  return session::session_merge_documents(in.state(), request);
}

auto split_document_cmd(const Invocation& in, session::SplitRequest request) {
  return transformed(session::session_split_document(in.state(), request),
                     [](std::vector<std::string> files) { return records::SplitResult{std::move(files)}; });
}

// Needs no document: the groups a split would make, for the page to show before it splits.
auto plan_split_cmd(const Invocation&, uint32_t page_count, session::SplitMode mode) {
  return session::plan_split_parts(mode, page_count);
}

constexpr CommandEntry kEntries[] = {
    command<&move_page_cmd>("move_page_cmd", {"handle", "pageIndex", "direction"}),
    command<&rotate_page_cmd>("rotate_page_cmd", {"handle", "pageIndex", "deltaDegrees"}),
    command<&delete_page_cmd>("delete_page_cmd", {"handle", "pageIndex"}),
    command<&set_crop_box_cmd>("set_crop_box_cmd", {"handle", "pageIndex", "rect"}),
    command<&insert_blank_page_cmd>("insert_blank_page_cmd", {"handle", "pageIndex", "after"}),
    command<&crop_pages_cmd>("crop_pages_cmd", {"handle", "pageIndices", "rect"}),
    command<&rotate_pages_cmd>("rotate_pages_cmd", {"handle", "pageIndices", "deltaDegrees"}),
    command<&delete_pages_cmd>("delete_pages_cmd", {"handle", "pageIndices"}),
    command<&duplicate_pages_cmd>("duplicate_pages_cmd", {"handle", "pageIndices"}),
    command<&reorder_pages_cmd>("reorder_pages_cmd", {"handle", "newOrder"}),
    command<&extract_pages_cmd>("extract_pages_cmd", {"request"}),
    command<&merge_documents_cmd>("merge_documents_cmd", {"request"}),
    command<&split_document_cmd>("split_document_cmd", {"request"}),
    command<&plan_split_cmd>("plan_split_cmd", {"pageCount", "mode"}).without_state(),
};

}  // namespace

std::span<const CommandEntry> page_commands() { return kEntries; }

}  // namespace vellum::commands
