/*
 * Turns a document's nested outline into a flat list, each parent directly before its children,
 * with the nesting kept as a depth number on every entry.
 */
#include "vellum/services/outline.hpp"

#include "vellum/session/edit.hpp"
#include "vellum/util/text.hpp"

namespace vellum::services {

namespace {

void append_items(std::span<const doc::OutlineNode> items, std::uint64_t depth, std::vector<OutlineEntry>& out) {
  // The document layer bounds the depth, so this recursion is shallow.
  for (const doc::OutlineNode& item : items) {
    out.push_back(OutlineEntry{util::is_blank(item.title) ? kUntitledOutlineItem : item.title, item.page_index, depth,
                               !item.children.empty()});
    // Descending right after the push keeps the order: A with a child B, followed by C, comes out
    // as A at depth 0, B at 1 and C at 0.
    append_items(item.children, depth + 1, out);
  }
}

}  // namespace

std::vector<OutlineEntry> flatten_outline(std::span<const doc::OutlineNode> items) {
  std::vector<OutlineEntry> out;
  append_items(items, 0, out);
  return out;
}

std::expected<std::vector<OutlineEntry>, session::SessionError> document_outline(session::SessionState& state,
                                                                                 session::Handle handle) {
  return session::read_document(
      state, handle, [](const doc::DocModel& model) { return flatten_outline(doc::doc_read_outline(model)); });
}

}  // namespace vellum::services
