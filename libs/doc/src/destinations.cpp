/*
 * Resolves destinations, given as an array, a dictionary with D, or a name, to the array that
 * describes the view. Names are looked up in the catalog's Dests dictionary first and then in the
 * Dests name tree. Results point into the document.
 */
#include "vellum/doc/destinations.hpp"

#include "vellum/doc/limits.hpp"

namespace vellum::doc {

const pdf::Object* destination_target(const pdf::Document& doc, const pdf::Object& value) {
  const pdf::Object* target = doc.follow(value);
  if (const pdf::Dictionary* dict = target ? target->as_dict() : nullptr) return dict->resolved(doc, "D");
  return target;
}

std::optional<pdf::ObjectRef> destination_page_ref(const pdf::Document& doc, const pdf::Object& value) {
  const pdf::Object* target = destination_target(doc, value);
  const pdf::Array* array = target ? target->as_array() : nullptr;
  if (!array || array->empty()) return std::nullopt;
  // Gives no value when the first element is not a reference, such as a page number; names are not
  // looked up here.
  return array->front().as_reference();
}

Destinations::Destinations(const pdf::Document& doc)
    : doc_(&doc), dests_(Catalog(doc).dests()), tree_(doc, Catalog(doc).name_tree_root("Dests")) {}

const pdf::Object* Destinations::named(std::string_view name) const {
  if (dests_) {
    if (const pdf::Object* entry = dests_->get(name)) return destination_target(*doc_, *entry);
  }
  const pdf::Object* found = tree_.find(name);
  return found ? destination_target(*doc_, *found) : nullptr;
}

const pdf::Array* Destinations::explicit_destination(const pdf::Object& value) const {
  const pdf::Object* current = &value;
  // A name may lead to another name, so the count ends loops: A naming B and B naming A runs out
  // and answers null.
  for (int names = 0; current && names <= kMaxNamedDestinations; ++names) {
    const pdf::Object* dest = doc_->follow(*current);
    if (!dest) return nullptr;
    if (const pdf::Name* name = dest->as_name()) {
      current = named(name->bytes);
    } else if (const pdf::String* string = dest->as_string()) {
      current = named(string->bytes);
    } else {
      const pdf::Array* array = dest->as_array();
      return array && !array->empty() ? array : nullptr;
    }
  }
  return nullptr;
}

}  // namespace vellum::doc
