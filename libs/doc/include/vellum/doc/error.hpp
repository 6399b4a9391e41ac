#pragma once
// The document layer's one error type: what loading, page edits and saving answer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vellum/pdf/error.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::doc {

struct DocError {
  enum class Kind {
    Load,  // text: the object model's error text (also for failed lookups)
    NoPages,
    PageOutOfRange,  // index, page_count
    NotADictionary,  // ref
    Write,           // text: the writer's error text
    BadPermutation,  // got, pages
    NoPagesRoot,
    AnnotationNotOnPage,  // ref
    CropOutsidePage,
    BadRotation,   // degrees: a rotation delta that is not a multiple of 90
    KeepsOnePage,  // a deletion that would remove every page
  };

  Kind kind = Kind::Load;
  std::string text;
  std::uint32_t index = 0;
  std::uint32_t page_count = 0;
  pdf::ObjectRef ref;
  std::size_t got = 0;
  std::size_t pages = 0;
  std::int64_t degrees = 0;

  // The sentence the user sees, e.g. "failed to load PDF: object (12, 0) is missing".
  std::string message() const;

  static DocError load(std::string text);
  static DocError load(const pdf::PdfError& error) { return load(error.message()); }
  static DocError no_pages();
  static DocError page_out_of_range(std::uint32_t index, std::uint32_t page_count);
  static DocError not_a_dictionary(pdf::ObjectRef ref);
  static DocError write(std::string text);
  static DocError bad_permutation(std::size_t got, std::size_t pages);
  static DocError no_pages_root();
  static DocError annotation_not_on_page(pdf::ObjectRef ref);
  static DocError crop_outside_page();
  static DocError bad_rotation(std::int64_t degrees);
  static DocError keeps_one_page();
};

}  // namespace vellum::doc
