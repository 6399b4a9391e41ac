// Page organisation: the ten edits of an open document, each one operation of the document layer
// committed as an incremental update under a new handle (the edits of several pages check the
// selection first), and extracting, merging and splitting into new files, the session's.

#include <cstdint>
#include <string>
#include <vector>

#include "table.hpp"
#include "vellum/doc/multi_page.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/records/pages.hpp"
#include "vellum/services/pages.hpp"

namespace vellum::commands {

namespace {

using std::uint32_t;

auto split_document_cmd(const Invocation& in, services::SplitRequest request) {
  return transformed(services::split_document(in.state(), request),
                     [](std::vector<std::string> files) { return records::SplitResult{std::move(files)}; });
}

// Needs no document: the groups a split would make, for the page to show before it splits.
auto plan_split_cmd(const Invocation&, uint32_t page_count, services::SplitMode mode) {
  return services::plan_split_parts(mode, page_count);
}

constexpr CommandEntry kPageCommands[] = {
    edit<&doc::doc_move_page>("move_page_cmd", {"handle", "pageIndex", "direction"}),
    edit<&doc::doc_rotate_page>("rotate_page_cmd", {"handle", "pageIndex", "deltaDegrees"}),
    edit<&doc::doc_delete_page>("delete_page_cmd", {"handle", "pageIndex"}),
    edit<&doc::doc_set_crop_box>("set_crop_box_cmd", {"handle", "pageIndex", "rect"}),
    edit<&doc::doc_insert_blank_page>("insert_blank_page_cmd", {"handle", "pageIndex", "after"}),
    edit<&doc::doc_crop_pages, &services::check_page_selection>("crop_pages_cmd", {"handle", "pageIndices", "rect"}),
    edit<&doc::doc_rotate_pages, &services::check_page_selection>("rotate_pages_cmd",
                                                                  {"handle", "pageIndices", "deltaDegrees"}),
    edit<&doc::doc_delete_pages, &services::check_page_selection>("delete_pages_cmd", {"handle", "pageIndices"}),
    edit<&doc::doc_duplicate_pages, &services::check_page_selection>("duplicate_pages_cmd", {"handle", "pageIndices"}),
    edit<&doc::doc_reorder_pages>("reorder_pages_cmd", {"handle", "newOrder"}),
    command<&services::extract_pages>("extract_pages_cmd", {"request"}),
    command<&services::merge_documents>("merge_documents_cmd", {"request"}),
    command<&split_document_cmd>("split_document_cmd", {"request"}),
    command<&plan_split_cmd>("plan_split_cmd", {"pageCount", "mode"}).without_state(),
};

}  // namespace

std::span<const CommandEntry> page_commands() { return kPageCommands; }

}  // namespace vellum::commands
