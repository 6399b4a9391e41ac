/*
 * Finds the catalog through the trailer's Root and answers pointers into the document, not copies,
 * with null for what is absent.
 */
#include "vellum/doc/catalog.hpp"

namespace vellum::doc {

Catalog::Catalog(const pdf::Document& doc) : doc_(&doc) {
  if (auto root = doc.root_ref()) {
    const pdf::Object* object = doc.follow(*root);
    dict_ = object ? object->as_dict() : nullptr;
  }
}

const pdf::Dictionary* Catalog::acroform() const { return dict_ ? dict_->dict_at(*doc_, "AcroForm") : nullptr; }

const pdf::Dictionary* Catalog::dests() const { return dict_ ? dict_->dict_at(*doc_, "Dests") : nullptr; }

const pdf::Object* Catalog::name_tree_root(std::string_view category) const {
  const pdf::Dictionary* names = dict_ ? dict_->dict_at(*doc_, "Names") : nullptr;
  return names ? names->get(category) : nullptr;
}

// Looks the catalog up afresh on each call, giving null when Root is missing or leads to no
// dictionary.
pdf::Dictionary* catalog_mut(pdf::Document& doc) {
  auto root = doc.root_ref();
  pdf::Object* object = root ? doc.follow_mut(*root) : nullptr;
  return object ? object->as_dict_mut() : nullptr;
}

}  // namespace vellum::doc
