/*
 * Walks a PDF form's field hierarchy to list fields, build their dotted names, hand out unused
 * names and cut the form down to chosen widgets. FieldTree collects the top-level references once
 * and walks down through Kids on request, while field_full_name climbs through Parent instead.
 * FieldNames gathers the names of whole trees and then reserves new ones against them. The walks
 * carry a visited set and a depth limit, so cyclic or very deep trees still end.
 */
#include "vellum/doc/field_tree.hpp"

#include <algorithm>
#include <utility>

#include "page_helpers.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::doc {
namespace {

// Null when the reference leads to nothing or to something other than a dictionary; callers skip
// such a node or stop there.
const pdf::Dictionary* field_dict(const pdf::Document& doc, ObjectRef ref) {
  const pdf::Object* object = doc.follow(ref);
  return object ? object->as_dict() : nullptr;
}

// One field list of the cut, at the given depth below Fields.
pdf::Array kept_fields(pdf::Document& doc, const pdf::Array& fields, const std::unordered_set<ObjectRef>& widgets,
                       int depth, std::unordered_set<ObjectRef>& visited, std::unordered_set<ObjectRef>& kept) {
  pdf::Array left;
  // An empty result makes the caller drop the parent too, so branches reaching this depth vanish
  // whole.
  if (depth >= kMaxFieldFilterDepth) return left;
  for (const pdf::Object& entry : fields) {
    auto ref = entry.as_reference();
    // Entries that are not references are dropped. The visited set spans the whole walk, so a
    // field listed twice stays only where it is met first.
    if (!ref || !visited.insert(*ref).second) continue;
    const pdf::Dictionary* field = field_dict(doc, *ref);
    if (!field) continue;
    // With a Kids array the children alone decide: the field stays if at least one child does,
    // even if its own reference is not in widgets.
    if (const pdf::Array* kids = field->array_at(doc, "Kids")) {
      const pdf::Array kids_copy = *kids;  // the walk below may change the objects kids points into
      pdf::Array kids_left = kept_fields(doc, kids_copy, widgets, depth + 1, visited, kept);
      if (kids_left.empty()) continue;
      // Looked up again for writing, since the recursion may have changed objects and field may no
      // longer be current.
      doc.follow_mut(*ref)->as_dict_mut()->set("Kids", pdf::Object(std::move(kids_left)));
    } else if (!widgets.contains(*ref)) {
      continue;
    }
    // Added after its children, so kept holds surviving fields at all levels, which the
    // calculation order is later checked against.
    left.push_back(entry);
    kept.insert(*ref);
  }
  return left;
}

}  // namespace

FieldTree::FieldTree(const pdf::Document& doc) : FieldTree(doc, Catalog(doc).acroform()) {}

FieldTree::FieldTree(const pdf::Document& doc, const pdf::Dictionary* acroform) : doc_(&doc) {
  if (const pdf::Array* fields = acroform ? acroform->array_at(doc, "Fields") : nullptr) top_ = references_in(*fields);
}

// Depth first from a stack, so the last top-level field comes out first; callers should not expect
// document order. Widgets listed under Kids are included as nodes as well.
std::vector<ObjectRef> FieldTree::nodes() const {
  std::vector<ObjectRef> nodes;
  std::vector<std::pair<ObjectRef, int>> stack;
  for (ObjectRef ref : top_) stack.emplace_back(ref, 0);
  std::unordered_set<ObjectRef> visited;
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxFieldLevels || !visited.insert(node).second) continue;
    const pdf::Dictionary* dict = field_dict(*doc_, node);
    if (!dict) continue;
    nodes.push_back(node);
    if (const pdf::Array* kids = dict->array_at(*doc_, "Kids"))
      for (ObjectRef kid : references_in(*kids)) stack.emplace_back(kid, depth + 1);
  }
  return nodes;
}

// A node without its own T gets its parent's full name, and the set folds the two together.
std::unordered_set<std::string> FieldTree::full_names() const {
  std::unordered_set<std::string> names;
  for (ObjectRef node : nodes()) names.insert(field_full_name(*doc_, node));
  return names;
}

std::optional<std::string> field_partial_name(const pdf::Dictionary& field) {
  const pdf::Object* t = field.get("T");
  if (!t || !t->as_string()) return std::nullopt;
  return pdf::decode_text_string(t->as_string()->bytes);
}

// Names are gathered from the field upwards and joined in reverse: "zip" under "address" gives
// "address.zip". Ancestors without a T add no part and no dot, and a field with no named ancestor
// or name of its own gives an empty string.
std::string field_full_name(const pdf::Document& doc, ObjectRef field) {
  std::vector<std::string> parts;
  std::unordered_set<ObjectRef> visited;
  std::optional<ObjectRef> node = field;
  for (int level = 0; node && level < kMaxFieldLevels && visited.insert(*node).second; ++level) {
    const pdf::Dictionary* dict = field_dict(doc, *node);
    if (!dict) break;
    if (auto part = field_partial_name(*dict)) parts.push_back(std::move(*part));
    node = dict->ref_at("Parent");
  }
  std::string name;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (part != parts.rbegin()) name += '.';
    name += *part;
  }
  return name;
}

// A widget with its own T is itself the field; otherwise its direct parent is, provided that
// resolves to a dictionary. Falls back to the widget, so the result is never empty.
ObjectRef field_of_widget(const pdf::Document& doc, ObjectRef widget, const pdf::Dictionary& widget_dict) {
  if (widget_dict.contains("T")) return widget;
  auto parent = widget_dict.ref_at("Parent");
  return parent && field_dict(doc, *parent) ? *parent : widget;
}

void FieldNames::take_all(const FieldTree& tree) { taken_.merge(tree.full_names()); }

// False means the name was already taken, and the set is unchanged.
bool FieldNames::take(std::string full_name) { return taken_.insert(std::move(full_name)).second; }

// Counts up from 2 until a name is free: with "name_2" taken, "name" gives "name_3". The returned
// name is already reserved under its full form. The prefix is joined as it is, so a nested field's
// prefix must end with its dot.
std::string FieldNames::unique_partial_name(std::string_view prefix, std::string_view base) {
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = std::string(base) + "_" + util::format_uint(n);
    if (take(std::string(prefix) + candidate)) return candidate;
  }
}

void keep_fields_with_widgets(pdf::Document& doc, const std::unordered_set<ObjectRef>& widgets) {
  pdf::Dictionary* catalog = catalog_mut(doc);
  pdf::Dictionary* form = catalog ? catalog->dict_at_mut(doc, "AcroForm") : nullptr;
  pdf::Array* fields = form ? form->array_at_mut(doc, "Fields") : nullptr;
  if (!fields) return;
  std::unordered_set<ObjectRef> visited, kept;
  const pdf::Array fields_copy = *fields;
  // The cut changes field objects only, so form and fields still point where they did.
  *fields = kept_fields(doc, fields_copy, widgets, 0, visited, kept);
  // Runs after the cut because it needs the finished kept set; calculation order entries for
  // dropped fields, or that are not references, go.
  if (pdf::Array* order = form->array_at_mut(doc, "CO"))
    std::erase_if(*order, [&](const pdf::Object& item) {
      auto ref = item.as_reference();
      return !ref || !kept.contains(*ref);
    });
}

}  // namespace vellum::doc
