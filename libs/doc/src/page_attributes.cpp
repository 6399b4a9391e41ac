#include "vellum/doc/page_attributes.hpp"

#include <set>

namespace vellum::doc {

namespace {
constexpr int kMaxTreeLevels = 64;
}

std::optional<pdf::Object> inherited_page_attribute(const DocModel& model, ObjectRef page, std::string_view key) {
  std::set<ObjectRef> visited;
  std::optional<ObjectRef> node = page;
  for (int level = 0; node && level < kMaxTreeLevels; ++level) {
    if (!visited.insert(*node).second) return std::nullopt;
    const pdf::Object* object = model.document.find(*node);
    const pdf::Dictionary* dict = object ? model.document.resolve(*object).as_dict() : nullptr;
    if (!dict) return std::nullopt;
    if (const pdf::Object* value = dict->get(key)) return doc_resolve(model, *value);
    const pdf::Object* parent = dict->get("Parent");
    node = parent ? parent->as_reference() : std::nullopt;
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
  if (changed) doc_set_object(model, page, pdf::Object(std::move(*dict)));
  return {};
}

}  // namespace vellum::doc
