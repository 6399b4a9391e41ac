#pragma once
// Private to the document layer: a page by its zero-based index (the one lookup behind
// doc_page_lookup and every page operation), and the small readers the content, resource,
// annotation and form operations share.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"

namespace vellum::doc::detail {

// A page's reference and a copy of its dictionary, to read or to change and write back.
struct PageEntry {
  ObjectRef ref;
  pdf::Dictionary dict;
};

// Page number index + 1 of the page list. Errors: PageOutOfRange {index, page_count}; Load when
// the page object cannot be fetched; NotADictionary (the page) for another kind.
std::expected<PageEntry, DocError> page_entry(const DocModel& model, std::uint32_t index);
// The same, the page found in a lookup taken from this model.
std::expected<PageEntry, DocError> page_entry(const DocModel& model, const PageLookup& pages, std::uint32_t index);

// Writes the changed copy of a page back under its own reference.
void store_page(DocModel& model, PageEntry page);

// A dictionary entry read for change: the copy to edit and, when the entry was a reference,
// the object to write it back to.
struct DictSlot {
  pdf::Dictionary dict;
  std::optional<ObjectRef> indirect;
};

// The entry as a dictionary: a reference is read with doc_dict (its errors are answered); a
// direct dictionary is copied; absent or of another kind gives an empty dictionary.
std::expected<DictSlot, DocError> read_dict_slot(const DocModel& model, const pdf::Object* entry);

// An array entry read for change (Annots, Fields): a direct array is copied, a reference is
// read with doc_array (its errors are answered); absent or of another kind is not an array.
struct ArraySlot {
  pdf::Array array;
  std::optional<ObjectRef> indirect;
  bool is_array = false;
};
std::expected<ArraySlot, DocError> read_array_slot(const DocModel& model, const pdf::Object* entry);

// Every entry that is a reference to target removed; answers how many were.
std::size_t remove_references(pdf::Array& array, ObjectRef target);

// The page's Resources for change: its own entry as read_dict_slot reads it; when the page has
// no entry, a direct copy of the Resources it inherits (empty when there are none), so an edit
// keeps what the page draws with.
std::expected<DictSlot, DocError> page_resources_slot(const DocModel& model, const PageEntry& page);

// Name bytes as UTF-8 text, invalid sequences replaced.
std::string name_text(std::string_view bytes);

}  // namespace vellum::doc::detail
