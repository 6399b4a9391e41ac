// Entries that read as nothing, left out of compressed copies.

#include "vellum/compress/compress.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::compress {
namespace {

using pdf::Object;

// A value a reader takes as null: null itself, or a reference to a null object or to none.
bool reads_as_null(const pdf::Document& doc, const Object& value) {
  if (value.is_null()) return true;
  const std::optional<ObjectRef> ref = value.as_reference();
  if (!ref) return false;
  if (const Object* target = doc.follow(*ref)) return target->is_null();
  return !doc.chain_end(*ref).has_value();  // dangling; a loop of references is left alone
}

// Whether value holds, at any depth, a dictionary entry or array item that reads as null and
// is not written as null already.
bool holds_null_entries(const pdf::Document& doc, const Object& value) {
  if (const pdf::Dictionary* dict = value.dict_or_stream_dict()) {
    for (std::size_t i = 0; i < dict->size(); ++i) {
      const Object& entry = dict->value_at(i);
      if (reads_as_null(doc, entry) || holds_null_entries(doc, entry)) return true;
    }
  } else if (const pdf::Array* array = value.as_array()) {
    for (const Object& item : *array)
      if ((!item.is_null() && reads_as_null(doc, item)) || holds_null_entries(doc, item)) return true;
  }
  return false;
}

// Drops the dictionary entries that read as null (the same as absent) and writes array items
// that do as null (an array keeps its positions).
void drop_null_entries(const pdf::Document& doc, Object& value) {
  if (pdf::Dictionary* dict = value.dict_or_stream_dict_mut()) {
    for (std::size_t i = dict->size(); i-- > 0;) {
      if (reads_as_null(doc, dict->value_at(i)))
        dict->remove(std::string(dict->keys()[i]));
      else
        drop_null_entries(doc, dict->value_at_mut(i));
    }
  } else if (pdf::Array* array = value.as_array_mut()) {
    for (Object& item : *array) {
      if (reads_as_null(doc, item))
        item = Object();
      else
        drop_null_entries(doc, item);
    }
  }
}

}  // namespace

std::size_t drop_null_references(doc::DocModel& model) {
  const pdf::Document& doc = model.document;
  std::vector<std::pair<ObjectRef, Object>> changed;
  for (const auto& [ref, object] : doc.objects) {
    if (pdf::is_structural_object(object) || !holds_null_entries(doc, object)) continue;
    Object copy = object;
    drop_null_entries(doc, copy);
    changed.emplace_back(ref, std::move(copy));
  }
  for (auto& [ref, object] : changed) doc::doc_set_object(model, ref, std::move(object));
  return changed.size();
}

}  // namespace vellum::compress
