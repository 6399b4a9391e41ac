#include "vellum/pdf/document.hpp"

namespace vellum::pdf {

const Object* Document::find(ObjectRef ref) const {
  auto it = objects.find(ref);
  return it == objects.end() ? nullptr : &it->second;
}

const Object& Document::resolve(const Object& value) const {
  if (auto ref = value.as_reference()) {
    if (const Object* target = find(*ref)) return *target;
  }
  return value;
}

ObjectRef Document::add(Object value) {
  ObjectRef ref{++max_object_number, 0};
  objects[ref] = std::move(value);
  return ref;
}

std::optional<ObjectRef> Document::root_ref() const {
  if (const Object* root = trailer.get("Root")) return root->as_reference();
  return std::nullopt;
}

Document empty_document(std::string_view version) {
  Document doc;
  doc.version = std::string(version);
  return doc;
}

std::optional<std::string> type_name(const Object& object) {
  const Dictionary* dict = object.dict_or_stream_dict();
  if (!dict) return std::nullopt;
  const Object* type = dict->get("Type");
  if (!type || !type->as_name()) return std::nullopt;
  return type->as_name()->bytes;
}

}  // namespace vellum::pdf
