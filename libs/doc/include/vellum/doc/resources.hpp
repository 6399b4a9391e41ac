#pragma once
// The resources a page's content names (Font, XObject, ExtGState, ...): reading them, setting
// one entry, adding one under a free name, and the standard Type1 font that stamps draw with.
//
// Pages are named by zero-based index. Every operation answers PageOutOfRange {index,
// page_count} for an index with no page, Load for an object it needs that cannot be fetched,
// and NotADictionary (the page) for a page that is not a dictionary. The changing operations
// write only at their end, so a failure leaves the page and its resources as they were (a font
// object already added stays in the model, unreferenced). A page that has no Resources of its
// own starts from the ones it inherits, so it keeps them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/page_lookup.hpp"

namespace vellum::doc {

// A copy of the page's effective Resources: its own, else the nearest ancestor's (at most 64
// nodes); an empty dictionary when there are none or they are of another kind.
// Errors: PageOutOfRange; Load; NotADictionary (the page, or its Resources reference).
std::expected<pdf::Dictionary, DocError> doc_page_resources(const DocModel& model, std::uint32_t page_index);
// The same, the page found in a lookup taken from this model.
std::expected<pdf::Dictionary, DocError> doc_page_resources(const DocModel& model, const PageLookup& pages,
                                                            std::uint32_t page_index);

// Sets category[name] = reference in the page's own Resources, which become a direct copy of
// the effective ones with a direct copy of the category (shared objects are not changed).
// Errors: PageOutOfRange; Load; NotADictionary (the page, its Resources or the category).
std::expected<void, DocError> doc_set_page_resource(DocModel& model, std::uint32_t page_index,
                                                    std::string_view category, std::string_view name, ObjectRef object);
std::expected<void, DocError> doc_set_page_resource(DocModel& model, const PageLookup& pages, std::uint32_t page_index,
                                                    std::string_view category, std::string_view name, ObjectRef object);

// Adds the object under the first free name of wanted, wanted1, wanted2, ... and answers the
// name used; a name that already references the same object is answered without a change.
// A category or Resources held as a reference is changed in place, so every page sharing it
// sees the entry. Errors: PageOutOfRange; Load; NotADictionary (the page, its Resources or
// the category).
std::expected<std::string, DocError> doc_add_page_resource(DocModel& model, std::uint32_t page_index,
                                                           std::string_view category, std::string_view wanted,
                                                           ObjectRef object);

// A Type1 font dictionary of a standard face in WinAnsiEncoding, with no embedded program:
// Type, Subtype, BaseFont, Encoding, in that order.
pdf::Dictionary standard_font_dict(std::string_view base_font);

// The resource name of a font on the page that shows WinAnsiEncoding bytes in the standard face
// base_font: a simple font of that BaseFont, Encoding exactly WinAnsiEncoding, no embedded
// program. When there is none, adds a Type1 font dictionary with WinAnsiEncoding under the
// first free name of VCXHelv, VCXHelv1, ... (whatever the base font). Stores back as
// doc_add_page_resource does.
// Errors: PageOutOfRange; Load; NotADictionary (the page, its Resources or its Font).
std::expected<std::string, DocError> doc_ensure_page_font(DocModel& model, std::uint32_t page_index,
                                                          std::string_view base_font);

// One font of a page: its resource name (invalid UTF-8 replaced) and a copy of its dictionary.
struct PageFont {
  std::string name;
  pdf::Dictionary dict;
};

// The fonts of the page's own Resources, in their order (fonts it only inherits are not
// listed; entries that are not dictionaries are skipped). Errors: PageOutOfRange; Load or
// NotADictionary for the page only.
std::expected<std::vector<PageFont>, DocError> doc_page_fonts(const DocModel& model, std::uint32_t page_index);

}  // namespace vellum::doc
