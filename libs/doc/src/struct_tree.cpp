/*
 * Walks the structure tree under the catalog's StructTreeRoot, to find the elements that hold
 * given marked content and to change the kids that point at objects or content streams. One
 * stack-based walk hands each element to a callback with the page in force there, its own Pg or
 * else the one passed down from above. The two editing functions run that walk to its end and
 * collect references before they touch K, because the walk holds pointers into the document.
 * Elements held directly, without a reference, are walked through but neither reported nor edited.
 */
#include "vellum/doc/struct_tree.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "vellum/doc/catalog.hpp"
#include "vellum/doc/limits.hpp"

namespace vellum::doc {

namespace {

// A dictionary without a Type answers false, so the walk takes an untyped kid for an element.
bool has_type(const pdf::Dictionary& dict, std::string_view type) {
  const pdf::Object* t = dict.get("Type");
  return t && t->is_name(type);
}

// One element met by the walk: its reference when it is held by one, its dictionary, the page
// its integer kids are on.
struct Element {
  std::optional<ObjectRef> ref;
  const pdf::Dictionary* dict = nullptr;
  std::optional<ObjectRef> page;
};

// Calls visit for every element of the tree, parents before their kids.
void walk_elements(const pdf::Document& doc, const std::function<void(const Element&)>& visit) {
  const Catalog catalog(doc);
  if (!catalog) return;
  const pdf::Dictionary* root = catalog.dict()->dict_at(doc, "StructTreeRoot");
  if (!root) return;
  // Ends loops, and has an element reachable by two paths visited once, with the page of the path
  // walked first.
  std::unordered_set<ObjectRef> visited;
  struct Pending {
    const pdf::Object* kid;
    std::optional<ObjectRef> page;
    int depth;
  };
  std::vector<Pending> stack;
  auto push_kids = [&](const pdf::Dictionary& dict, std::optional<ObjectRef> page, int depth) {
    const pdf::Object* k = dict.get("K");
    if (!k) return;
    const pdf::Object* followed = doc.follow(*k);
    if (followed && followed->as_array()) {
      const pdf::Array& kids = *followed->as_array();
      // Pushed last to first because the stack pops from its end: for kids [A B], A and everything
      // below it come before B.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({&*it, page, depth});
    } else {
      // The value of K itself is pushed, not what it leads to, so a single kid held by reference
      // keeps the reference that becomes Element::ref.
      stack.push_back({k, page, depth});
    }
  };
  push_kids(*root, std::nullopt, 0);
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    // The root's kids have depth 0, so elements at depths 0 to kMaxStructTreeDepth - 1 are visited
    // and anything deeper is dropped.
    if (pending.depth >= kMaxStructTreeDepth) continue;
    std::optional<ObjectRef> ref = pending.kid->as_reference();
    if (ref && !visited.insert(*ref).second) continue;
    const pdf::Object* target = doc.follow(*pending.kid);
    const pdf::Dictionary* dict = target ? target->as_dict() : nullptr;
    // Integer kids, MCR and OBJR are content of an element, not elements; the callers read them
    // from K themselves.
    if (!dict || has_type(*dict, "MCR") || has_type(*dict, "OBJR")) continue;
    Element element{ref, dict, pending.page};
    if (auto pg = dict->ref_at("Pg")) element.page = pg;
    visit(element);
    push_kids(*dict, element.page, pending.depth + 1);
  }
}

// The kids of an element as a list (K as one value or an array), each followed.
std::vector<const pdf::Object*> structure_kids(const pdf::Document& doc, const pdf::Dictionary& dict) {
  std::vector<const pdf::Object*> kids;
  const pdf::Object* k = dict.get("K");
  if (!k) return kids;
  // K alone is followed here. The entries are returned as they stand, so a caller has to follow a
  // kid that is a reference.
  const pdf::Object* followed = doc.follow(*k);
  if (followed && followed->as_array()) {
    for (const pdf::Object& kid : *followed->as_array()) kids.push_back(&kid);
  } else {
    kids.push_back(k);
  }
  return kids;
}

}  // namespace

std::vector<ObjectRef> struct_elements_owning(const pdf::Document& doc, std::span<const MarkedContent> marks) {
  std::vector<ObjectRef> owners;
  if (marks.empty()) return owners;
  walk_elements(doc, [&](const Element& element) {
    if (!element.ref) return;
    for (const pdf::Object* kid : structure_kids(doc, *element.dict)) {
      MarkedContent mark;
      if (const std::int64_t* integer = kid->as_integer()) {
        // A bare integer names a mark in the page's own content, so without a page from the
        // element or its ancestors it can match nothing.
        if (!element.page) continue;
        mark = {*element.page, std::nullopt, *integer};
      } else {
        const pdf::Object* target = doc.follow(*kid);
        const pdf::Dictionary* mcr = target ? target->as_dict() : nullptr;
        if (!mcr || !has_type(*mcr, "MCR")) continue;
        auto mcid = mcr->integer_at(doc, "MCID");
        // The MCR's own Pg wins over the element's page. On page 3 0 R, an MCR with MCID 2 and Stm
        // 8 0 R gives {3 0 R, 8 0 R, 2}; without Stm the middle part is empty, as for an integer
        // kid.
        auto page = mcr->ref_at("Pg") ? mcr->ref_at("Pg") : element.page;
        if (!mcid || !page) continue;
        mark = {*page, mcr->ref_at("Stm"), *mcid};
      }
      if (std::find(marks.begin(), marks.end(), mark) != marks.end()) {
        owners.push_back(*element.ref);
        // Leaves the callback, not the walk: an element with several matching marks is listed
        // once, and its kids are still visited.
        return;
      }
    }
  });
  return owners;
}

namespace {

// The elements held by reference, found before any is changed.
std::vector<ObjectRef> element_refs(const pdf::Document& doc) {
  std::vector<ObjectRef> refs;
  walk_elements(doc, [&](const Element& element) {
    if (element.ref) refs.push_back(*element.ref);
  });
  return refs;
}

// Edits an element's kids in place: K held directly in the element, or an array object of its own.
template <typename Edit>
void edit_kids(pdf::Document& doc, ObjectRef element, Edit edit) {
  pdf::Object* object = doc.follow_mut(element);
  pdf::Dictionary* dict = object ? object->as_dict_mut() : nullptr;
  if (!dict) return;
  pdf::Object* k = dict->get_mut("K");
  if (!k) return;
  // The array is edited in its own object, so the element's reference to it stays valid, even when
  // the edit empties the array.
  if (auto ref = k->as_reference()) {
    pdf::Object* target = doc.follow_mut(*ref);
    if (pdf::Array* kids = target ? target->as_array_mut() : nullptr) {
      edit(*kids);
      return;
    }
  }
  if (pdf::Array* kids = k->as_array_mut()) {
    edit(*kids);
    if (kids->empty()) dict->remove("K");
    return;
  }
  // Covers a single kid, direct or by reference. The edit works on a copy in a one-entry array, so
  // the result must be written back to K; an edit may drop or change the entry, but one it added
  // would be lost.
  pdf::Array single{*k};
  edit(single);
  if (single.empty()) {
    dict->remove("K");
  } else {
    dict->set("K", single.front());
  }
}

}  // namespace

std::size_t remove_struct_object_references(pdf::Document& doc, const std::unordered_set<ObjectRef>& objects) {
  if (objects.empty()) return 0;
  std::size_t removed = 0;
  for (ObjectRef element : element_refs(doc)) {
    edit_kids(doc, element, [&](pdf::Array& kids) {
      // Counts the entries dropped from K, not the elements changed. An OBJR held by reference
      // loses its entry here while its object stays in the document.
      removed += std::erase_if(kids, [&](const pdf::Object& kid) {
        const pdf::Object* target = doc.follow(kid);
        const pdf::Dictionary* objr = target ? target->as_dict() : nullptr;
        if (!objr || !has_type(*objr, "OBJR")) return false;
        auto obj = objr->ref_at("Obj");
        return obj && objects.contains(*obj);
      });
    });
  }
  return removed;
}

void repoint_struct_streams(pdf::Document& doc, ObjectRef page, const std::map<ObjectRef, ObjectRef>& streams) {
  if (streams.empty()) return;
  // The page is kept beside each reference because it may come from an ancestor, which the
  // element's dictionary alone cannot tell.
  std::vector<std::pair<ObjectRef, std::optional<ObjectRef>>> elements;
  walk_elements(doc, [&](const Element& element) {
    if (element.ref) elements.emplace_back(*element.ref, element.page);
  });
  for (const auto& [element, element_page] : elements) {
    edit_kids(doc, element, [&](pdf::Array& kids) {
      for (pdf::Object& kid : kids) {
        pdf::Dictionary* mcr = nullptr;
        if (auto ref = kid.as_reference()) {
          pdf::Object* target = doc.follow_mut(*ref);
          mcr = target ? target->as_dict_mut() : nullptr;
        } else {
          mcr = kid.as_dict_mut();
        }
        if (!mcr || !has_type(*mcr, "MCR")) continue;
        auto stm = mcr->ref_at("Stm");
        // The same order as in struct_elements_owning: the mark's own Pg first, then the element's
        // page. Marks on other pages keep their Stm even when the map has that stream.
        auto on = mcr->ref_at("Pg") ? mcr->ref_at("Pg") : element_page;
        if (!stm || on != std::optional<ObjectRef>(page)) continue;
        auto found = streams.find(*stm);
        if (found != streams.end()) mcr->set("Stm", pdf::Object(found->second));
      }
    });
  }
}

}  // namespace vellum::doc
