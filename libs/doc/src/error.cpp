/*
 * Turns the failures of document operations into values and then into readable text. Each factory
 * function fixes a kind and fills just the fields which that kind's message needs; the rest keep
 * their defaults. message() later switches on the kind and builds the sentence from those same
 * fields, so a factory and its case have to change together.
 */
#include "vellum/doc/error.hpp"

#include "vellum/util/numbers.hpp"

namespace vellum::doc {

std::string DocError::message() const {
  using util::format_uint;
  // There is no default case, so compilers that check switches over enums can warn when a new kind
  // has no text here.
  switch (kind) {
    case Kind::Load: return "failed to load PDF: " + text;
    case Kind::NoPages: return "document has no pages";
    case Kind::PageOutOfRange:
      // page_out_of_range(7, 3) reads "page index 7 out of range (document has 3 pages)"; the
      // index is printed as passed, counted from zero.
      return "page index " + format_uint(index) + " out of range (document has " + format_uint(page_count) + " pages)";
    case Kind::NotADictionary: return "object " + pdf::to_string(ref) + " is not a dictionary";
    case Kind::Write: return "failed to write incremental update: " + text;
    case Kind::BadPermutation:
      return "reorder must be a permutation of every page index (got " + format_uint(got) + " indices for " +
             format_uint(pages) + " pages)";
    case Kind::NoPagesRoot: return "document has no root Pages object";
    case Kind::AnnotationNotOnPage:
      return "annotation " + pdf::to_string(ref) + " is not on the given page's /Annots array";
    case Kind::CropOutsidePage: return "the crop rectangle does not overlap the visible page";
    case Kind::BadRotation:
      return "page rotation must be a multiple of 90 degrees (got " + util::format_int(degrees) + ")";
    case Kind::KeepsOnePage: return "a document has to keep at least one page";
  }
  // Reached only when kind matches none of the cases; the function must still return a string
  // then.
  return text;
}

DocError DocError::load(std::string text) { return DocError{.kind = Kind::Load, .text = std::move(text)}; }
DocError DocError::no_pages() { return DocError{.kind = Kind::NoPages}; }
DocError DocError::page_out_of_range(std::uint32_t index, std::uint32_t page_count) {
  return DocError{.kind = Kind::PageOutOfRange, .index = index, .page_count = page_count};
}
DocError DocError::not_a_dictionary(pdf::ObjectRef ref) { return DocError{.kind = Kind::NotADictionary, .ref = ref}; }
DocError DocError::write(std::string text) { return DocError{.kind = Kind::Write, .text = std::move(text)}; }
// Fills got and pages, not the index and page_count pair that page_out_of_range uses; the message
// reads the same two.
DocError DocError::bad_permutation(std::size_t got, std::size_t pages) {
  return DocError{.kind = Kind::BadPermutation, .got = got, .pages = pages};
}
DocError DocError::no_pages_root() { return DocError{.kind = Kind::NoPagesRoot}; }
DocError DocError::annotation_not_on_page(pdf::ObjectRef ref) {
  return DocError{.kind = Kind::AnnotationNotOnPage, .ref = ref};
}
DocError DocError::crop_outside_page() { return DocError{.kind = Kind::CropOutsidePage}; }
DocError DocError::bad_rotation(std::int64_t degrees) {
  return DocError{.kind = Kind::BadRotation, .degrees = degrees};
}
DocError DocError::keeps_one_page() { return DocError{.kind = Kind::KeepsOnePage}; }

}  // namespace vellum::doc
