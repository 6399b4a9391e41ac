#pragma once
// The interactive form's field tree: the fields the AcroForm's Fields array lists and the kids
// below them, each field's fully qualified name, names for new fields that clash with no other,
// and cutting the tree down to the fields whose widgets stay.
//
// Fields and widgets are named by reference (a field that is its own widget is one object).
// References are followed as pdf::Document::follow follows them; a node that leads nowhere or is
// not a dictionary, and a Kids entry that is not a reference, are passed over. Every walk visits
// each node at most once and stays within kMaxFieldLevels levels (kMaxFieldFilterDepth for the
// cut), so trees whose kids repeat, loop or run absurdly deep end. Nothing here fails.
//
// Ownership: FieldTree borrows the document it is made from, which must outlive it and stay
// unchanged while it is used; every answer is a copy.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vellum/pdf/document.hpp"

namespace vellum::doc {

using pdf::ObjectRef;

class FieldTree {
 public:
  // The fields of the document's form (Catalog::acroform); none without a form or when its
  // Fields is not an array.
  explicit FieldTree(const pdf::Document& doc);
  // The fields a given AcroForm dictionary lists (none for nullptr).
  FieldTree(const pdf::Document& doc, const pdf::Dictionary* acroform);

  // The references in Fields, in order (other entries skipped).
  const std::vector<ObjectRef>& top_level() const { return top_; }
  // Every field dictionary reachable from Fields through Kids, top-level fields and widgets
  // included: a depth-first walk (the last entry of a list is walked first), each node once,
  // down to kMaxFieldLevels levels below Fields.
  std::vector<ObjectRef> nodes() const;
  // The full name (field_full_name) of every node.
  std::unordered_set<std::string> full_names() const;

 private:
  const pdf::Document* doc_;
  std::vector<ObjectRef> top_;
};

// A field's own partial name: its T, when that is a string (held directly), decoded as a text
// string; nothing otherwise.
std::optional<std::string> field_partial_name(const pdf::Dictionary& field);

// The fully qualified name of a field: the partial names of it and of its ancestors up Parent
// (at most kMaxFieldLevels nodes, each once) joined with "." from the top; a node without one
// adds nothing. An unreadable chain gives a shorter or empty name.
std::string field_full_name(const pdf::Document& doc, ObjectRef field);

// The field a widget annotation belongs to: the widget itself when it has a T, else its Parent
// when that leads to a dictionary, else the widget itself.
ObjectRef field_of_widget(const pdf::Document& doc, ObjectRef widget, const pdf::Dictionary& widget_dict);

// The full names in use and new partial names that clash with none of them.
class FieldNames {
 public:
  // Takes every full name of the tree.
  void take_all(const FieldTree& tree);
  // Takes one full name; false when it was taken already.
  bool take(std::string full_name);
  // The first "<base>_<n>" (n = 2, 3, ...) for which prefix + it is no full name in use, taken
  // from now on. prefix is the parent's full name and "." for a field below another, else empty.
  std::string unique_partial_name(std::string_view prefix, std::string_view base);

 private:
  std::unordered_set<std::string> taken_;
};

// Cuts the form's field tree down to the fields that have one of the given widgets: every field
// list from Fields down (at most kMaxFieldFilterDepth levels, each node once) keeps, in order,
// the fields that are themselves such a widget and the fields with Kids that keep at least one
// kid (their Kids become the direct list of those kids); the calculation order CO keeps only the
// fields kept. An entry that is not a reference to a dictionary is dropped. Each changed field,
// and Fields and CO, is changed where it lives (the document's own copy of an object held by
// reference, in place when direct). Nothing happens without a form or when its Fields is not an
// array.
void keep_fields_with_widgets(pdf::Document& doc, const std::unordered_set<ObjectRef>& widgets);

}  // namespace vellum::doc
