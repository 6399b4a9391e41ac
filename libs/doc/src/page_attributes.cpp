/*
 * Looks up a page attribute by climbing Parent references from the page, and can copy inherited
 * values onto the page so that it no longer depends on its ancestors for them.
 */
#include "vellum/doc/page_attributes.hpp"

#include <set>

#include "page_helpers.hpp"
#include "vellum/doc/limits.hpp"

namespace vellum::doc {

std::optional<pdf::Object> inherited_page_attribute(const DocModel& model, ObjectRef page, std::string_view key) {
  std::set<ObjectRef> visited;
  std::optional<ObjectRef> node = page;
  for (int level = 0; node && level < kMaxPageTreeLevels; ++level) {
    // A node met twice means a Parent loop, so no value will turn up.
    if (!visited.insert(*node).second) return std::nullopt;
    const pdf::Object* object = model.document.follow(*node);
    const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
    if (!dict) return std::nullopt;
    // The nearest node wins, the page itself first.
    if (const pdf::Object* value = dict->get(key)) return doc_resolve(model, *value);
    node = dict->ref_at("Parent");
  }
  return std::nullopt;
}

std::expected<void, DocError> copy_inherited_attributes_onto_page(DocModel& model, ObjectRef page) {
  auto dict = doc_dict(model, page);
  if (!dict) return std::unexpected(dict.error());
  bool changed = false;
  for (std::string_view key : kInheritablePageKeys) {
    if (dict->contains(key)) continue;
    if (auto value = inherited_page_attribute(model, page, key)) {
      dict->set(key, std::move(*value));
      changed = true;
    }
  }
  // Written once at the end, and not at all when nothing was inherited.
  if (changed) doc_set_object(model, page, pdf::Object(std::move(*dict)));
  return {};
}

}  // namespace vellum::doc
