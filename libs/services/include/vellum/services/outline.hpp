#pragma once
// The document outline (bookmarks) as one flat list in reading order: each item before its
// children, children in order, every item with its nesting depth.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/outline.hpp"
#include "vellum/session/state.hpp"

namespace vellum::services {

struct OutlineEntry {
  std::string title;                        // "(untitled)" for an item whose title is blank
  std::optional<std::uint32_t> page_index;  // none when the item leads to no page
  std::uint64_t depth = 0;                  // 0 for top-level items
  bool has_children = false;

  friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

inline constexpr const char* kUntitledOutlineItem = "(untitled)";

// The tree flattened depth first.
std::vector<OutlineEntry> flatten_outline(std::span<const doc::OutlineNode> items);

// The outline of an open document, read from its model under "docs". Errors: UnknownHandle.
std::expected<std::vector<OutlineEntry>, session::SessionError> document_outline(session::SessionState& state,
                                                                                 session::Handle handle);

}  // namespace vellum::services
