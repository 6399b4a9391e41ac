#pragma once
// Two read-only questions about a document: its outline (bookmarks) as a tree of titles with
// the page each item goes to, and where a link annotation goes. Both resolve explicit
// destination arrays, named destinations (the catalog's Dests and the Dests name tree) and
// GoTo actions. Both are tolerant: a malformed or missing structure gives fewer results,
// never an error; cycles, depth limits and an item budget bound the work on hostile files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"

namespace vellum::doc {

struct OutlineNode {
  std::string title;                        // UTF-8; empty when the item has none
  std::optional<std::uint32_t> page_index;  // zero-based; nothing when the target is no page
  std::vector<OutlineNode> children;        // in First/Next order

  friend bool operator==(const OutlineNode&, const OutlineNode&) = default;
};

// Where a link goes: a URI, or a zero-based page index.
struct LinkTarget {
  enum class Kind { Uri, Page };
  Kind kind = Kind::Page;
  std::string uri;               // Kind::Uri: the URI text, trimmed
  std::uint32_t page_index = 0;  // Kind::Page

  static LinkTarget to_uri(std::string uri) { return {Kind::Uri, std::move(uri), 0}; }
  static LinkTarget to_page(std::uint32_t index) { return {Kind::Page, {}, index}; }
  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// The top level of the outline. At most 32 levels and 20000 items are read, in document
// order; an item reached a second time (a cycle, or a child of two parents) ends its sibling
// chain. A destination array whose first entry is an integer answers that integer as the page
// index, unchecked. Never fails.
std::vector<OutlineNode> doc_read_outline(const DocModel& model);

// The target of a link annotation: its URI action (nothing when the URI is blank, even when
// the annotation also has a Dest), else the page of its Dest or GoTo action. Nothing when the
// annotation cannot be read or goes nowhere known. Never fails.
std::optional<LinkTarget> doc_link_target(const DocModel& model, ObjectRef annotation);
// The same for the annotation's dictionary (one held directly in a page's Annots).
std::optional<LinkTarget> doc_link_target(const DocModel& model, const pdf::Dictionary& annotation);
// The same with the pages' numbers taken from this model once, for the links of many pages.
std::optional<LinkTarget> doc_link_target(const DocModel& model, const PageNumbers& pages,
                                          const pdf::Dictionary& annotation);

}  // namespace vellum::doc
