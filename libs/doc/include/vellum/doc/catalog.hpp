#pragma once
// The document catalog (the dictionary the trailer's Root references) and the entries the other
// views start from: the form, the named destinations, the name trees.
//
// Ownership: a Catalog borrows the document it is made from and answers pointers into that
// document; they stay valid until the document is next changed (a change may copy the objects
// it touches), so a view is made, read and dropped within one step of an operation.
// Nothing here fails: an entry that is missing, leads nowhere or is of another kind reads as
// absent (references are followed as pdf::Document::follow follows them).

#include <string_view>

#include "vellum/pdf/document.hpp"

namespace vellum::doc {

class Catalog {
 public:
  explicit Catalog(const pdf::Document& doc);

  // The catalog dictionary, or nullptr when the trailer's Root is not a reference to one.
  const pdf::Dictionary* dict() const { return dict_; }
  explicit operator bool() const { return dict_ != nullptr; }

  // The interactive form's dictionary (AcroForm), or nullptr.
  const pdf::Dictionary* acroform() const;
  // The named destinations of the Dests dictionary (the older form of the Dests name tree).
  const pdf::Dictionary* dests() const;
  // The root of one name tree of the Names dictionary ("Dests", "EmbeddedFiles", ...) as
  // stored there (a dictionary or a reference to one), for NameTree; nullptr without one.
  const pdf::Object* name_tree_root(std::string_view category) const;

 private:
  const pdf::Document* doc_;
  const pdf::Dictionary* dict_ = nullptr;
};

// The catalog dictionary for change (the document's own copy, see pdf::ObjectTable::get_mut),
// or nullptr where Catalog::dict answers nullptr.
pdf::Dictionary* catalog_mut(pdf::Document& doc);

}  // namespace vellum::doc
