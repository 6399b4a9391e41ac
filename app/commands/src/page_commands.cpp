// Page organisation: the ten edits of an open document, each committed as an incremental
// update under a new handle, and extracting, merging and splitting into new files. The page
// arithmetic and every check are the session's: most commands are its operations as they are.

#include <cstdint>
#include <string>
#include <vector>

#include "table.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/services/page_edits.hpp"
#include "vellum/services/pages.hpp"

namespace vellum::commands {

namespace {

using std::uint32_t;

auto split_document_cmd(const Invocation& in, session::SplitRequest request) {
  return transformed(session::session_split_document(in.state(), request),
                     [](std::vector<std::string> files) { return records::SplitResult{std::move(files)}; });
}

// Needs no document: the groups a split would make, for the page to show before it splits.
auto plan_split_cmd(const Invocation&, uint32_t page_count, session::SplitMode mode) {
  return session::plan_split_parts(mode, page_count);
}

constexpr CommandEntry kEntries[] = {
    command<&session::session_move_page>("move_page_cmd", {"handle", "pageIndex", "direction"}),
    command<&session::session_rotate_page>("rotate_page_cmd", {"handle", "pageIndex", "deltaDegrees"}),
    command<&session::session_delete_page>("delete_page_cmd", {"handle", "pageIndex"}),
    command<&session::session_set_crop_box>("set_crop_box_cmd", {"handle", "pageIndex", "rect"}),
    command<&session::session_insert_blank_page>("insert_blank_page_cmd", {"handle", "pageIndex", "after"}),
    command<&session::session_crop_pages_checked>("crop_pages_cmd", {"handle", "pageIndices", "rect"}),
    command<&session::session_rotate_pages_checked>("rotate_pages_cmd", {"handle", "pageIndices", "deltaDegrees"}),
    command<&session::session_delete_pages_checked>("delete_pages_cmd", {"handle", "pageIndices"}),
    command<&session::session_duplicate_pages_checked>("duplicate_pages_cmd", {"handle", "pageIndices"}),
    command<&session::session_reorder_pages>("reorder_pages_cmd", {"handle", "newOrder"}),
    command<&session::session_extract_pages>("extract_pages_cmd", {"request"}),
    command<&session::session_merge_documents>("merge_documents_cmd", {"request"}),
    command<&split_document_cmd>("split_document_cmd", {"request"}),
    command<&plan_split_cmd>("plan_split_cmd", {"pageCount", "mode"}).without_state(),
};

}  // namespace

std::span<const CommandEntry> page_commands() { return kEntries; }

}  // namespace vellum::commands
