/*
 * Builds the errors of extract, split and merge, and words them when asked. Each factory sets the
 * kind and just the fields that message() reads for that kind, so the two must change together.
 * The text is put together in message(), not when the error is made.
 */
#include "vellum/doc/pages_error.hpp"

#include "vellum/util/numbers.hpp"

namespace vellum::doc {

std::string PagesError::message() const {
  switch (kind) {
    case Kind::Load: return "failed to load PDF: " + text;
    case Kind::Write: return "failed to write PDF: " + text;
    case Kind::NoMergeSources: return "merge requires at least one source document";
    case Kind::NoPagesSelected: return "extract requires at least one selected page";
    // The index is printed zero-based, as stored: in a 3-page document the first bad one reads
    // "page index 3".
    case Kind::PageOutOfRange:
      return "page index " + util::format_uint(index) + " out of range (document has " + util::format_uint(page_count) +
             " pages)";
    case Kind::NoPagesRoot: return "document has no root Pages object";
    case Kind::NoCatalogInMerge: return "no Catalog object found while merging";
    case Kind::NoPagesInMerge: return "no Pages object found while merging";
    case Kind::Message: return text;
  }
  // Reached only if kind holds none of the listed values. The switch has no default, so compilers
  // can warn about a new kind left out.
  return text;
}

PagesError PagesError::load(std::string text) { return PagesError{.kind = Kind::Load, .text = std::move(text)}; }
PagesError PagesError::write(std::string text) { return PagesError{.kind = Kind::Write, .text = std::move(text)}; }
PagesError PagesError::no_merge_sources() { return PagesError{.kind = Kind::NoMergeSources}; }
PagesError PagesError::no_pages_selected() { return PagesError{.kind = Kind::NoPagesSelected}; }
PagesError PagesError::page_out_of_range(std::uint32_t index, std::uint32_t page_count) {
  return PagesError{.kind = Kind::PageOutOfRange, .index = index, .page_count = page_count};
}
PagesError PagesError::no_pages_root() { return PagesError{.kind = Kind::NoPagesRoot}; }
PagesError PagesError::no_catalog_in_merge() { return PagesError{.kind = Kind::NoCatalogInMerge}; }
PagesError PagesError::no_pages_in_merge() { return PagesError{.kind = Kind::NoPagesInMerge}; }
// Shown as it is, without a prefix like those of load and write.
PagesError PagesError::message_text(std::string text) {
  return PagesError{.kind = Kind::Message, .text = std::move(text)};
}

}  // namespace vellum::doc
