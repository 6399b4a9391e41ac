/*
 * Hands out pages, dictionaries and arrays as copies, so an edit reaches the model only when the
 * caller writes it back. A slot's indirect says where: the object to replace, or, when empty, the
 * entry that held the value.
 */
#include "page_entry.hpp"

#include "vellum/doc/page_attributes.hpp"
#include "vellum/util/text.hpp"

namespace vellum::doc::detail {

std::expected<PageEntry, DocError> page_entry(const DocModel& model, std::uint32_t index) {
  // Builds a lookup for this one call; a loop over pages can build it once and use the overload
  // below.
  return page_entry(model, PageLookup(model), index);
}

std::expected<PageEntry, DocError> page_entry(const DocModel& model, const PageLookup& pages, std::uint32_t index) {
  auto ref = pages.page(index);
  if (!ref) return std::unexpected(ref.error());
  auto dict = doc_dict(model, *ref);
  if (!dict) return std::unexpected(dict.error());
  return PageEntry{*ref, std::move(*dict)};
}

void store_page(DocModel& model, PageEntry page) { doc_set_object(model, page.ref, pdf::Object(std::move(page.dict))); }

std::expected<DictSlot, DocError> read_dict_slot(const DocModel& model, const pdf::Object* entry) {
  if (!entry) return DictSlot{};
  if (auto ref = entry->as_reference()) {
    auto dict = doc_dict(model, *ref);
    if (!dict) return std::unexpected(dict.error());
    return DictSlot{std::move(*dict), *ref};
  }
  if (const pdf::Dictionary* dict = entry->as_dict()) return DictSlot{*dict, std::nullopt};
  return DictSlot{};
}

std::expected<ArraySlot, DocError> read_array_slot(const DocModel& model, const pdf::Object* entry) {
  if (!entry) return ArraySlot{};
  if (auto ref = entry->as_reference()) {
    auto array = doc_array(model, *ref);
    if (!array) return std::unexpected(array.error());
    return ArraySlot{std::move(*array), *ref, true};
  }
  if (const pdf::Array* array = entry->as_array()) return ArraySlot{*array, std::nullopt, true};
  // is_array stays false here, which tells a missing array from an empty one.
  return ArraySlot{};
}

std::size_t remove_references(pdf::Array& array, ObjectRef target) {
  const std::size_t before = array.size();
  // A direct item gives an empty optional, which never equals the wrapped target, so it stays: [5
  // 0 R, 7, 5 0 R] without 5 0 R becomes [7] and answers 2.
  std::erase_if(array, [&](const pdf::Object& item) { return item.as_reference() == std::optional(target); });
  return before - array.size();
}

std::expected<DictSlot, DocError> page_resources_slot(const DocModel& model, const PageEntry& page) {
  if (const pdf::Object* own = page.dict.get("Resources")) return read_dict_slot(model, own);
  auto inherited = inherited_page_attribute(model, page.ref, "Resources");
  // No reference is passed on, so an edit lands on this page and not in the ancestor's dictionary,
  // which sibling pages may share.
  if (inherited && inherited->as_dict()) return DictSlot{*inherited->as_dict(), std::nullopt};
  return DictSlot{};
}

std::string name_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // next_code_point advances pos itself, hence no step in the loop header.
  for (std::size_t pos = 0; pos < bytes.size();) util::append_utf8(text, util::next_code_point(bytes, pos));
  return text;
}

}  // namespace vellum::doc::detail
