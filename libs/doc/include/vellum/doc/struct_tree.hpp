#pragma once
// The logical structure tree (the catalog's StructTreeRoot): which structure elements own a
// piece of marked content, and the references its elements hold to annotations and streams.
//
// Elements are dictionaries reached through K from the root, held by reference (an element held
// directly is read but never changed); a K entry is an element, an integer MCID of the element's
// page (Pg, inherited from the nearest element that has one), a marked-content reference (Type
// MCR: MCID, its own Pg or the element's, and Stm for content of a stream such as a form
// XObject), or an object reference (Type OBJR: Obj). Every walk visits each element once and
// goes at most kMaxStructTreeDepth levels down, so trees that repeat or loop end. Nothing fails:
// a document without a tree has no elements.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "vellum/pdf/document.hpp"

namespace vellum::doc {

using pdf::ObjectRef;

// A piece of marked content: MCID mcid of the page's own content, or of stream's content when
// stream is set.
struct MarkedContent {
  ObjectRef page;
  std::optional<ObjectRef> stream;
  std::int64_t mcid = 0;
  friend bool operator==(const MarkedContent&, const MarkedContent&) = default;
};

// The elements (by reference) with one of the marks among their kids, in walk order, each once.
std::vector<ObjectRef> struct_elements_owning(const pdf::Document& doc, std::span<const MarkedContent> marks);

// Takes every OBJR kid whose Obj is one of objects out of its element's K (a K left empty goes);
// answers how many went.
std::size_t remove_struct_object_references(pdf::Document& doc, const std::unordered_set<ObjectRef>& objects);

// Marked-content references on page whose Stm is a key of streams name its value instead.
void repoint_struct_streams(pdf::Document& doc, ObjectRef page, const std::map<ObjectRef, ObjectRef>& streams);

}  // namespace vellum::doc
