#pragma once
// The error of splitting, extracting and merging whole documents, and of planning a split.

#include <cstdint>
#include <string>

namespace vellum::doc {

struct PagesError {
  enum class Kind {
    Load,   // text: the object model's error text
    Write,  // text: the writer's error text
    NoMergeSources,
    NoPagesSelected,
    PageOutOfRange,  // index, page_count
    NoPagesRoot,
    NoCatalogInMerge,
    NoPagesInMerge,
    Message,  // text: the whole sentence (range texts, split planning)
  };

  Kind kind = Kind::Message;
  std::string text;
  std::uint32_t index = 0;
  std::uint32_t page_count = 0;

  // The sentence the user sees, e.g. "page index 9 out of range (document has 5 pages)".
  std::string message() const;

  static PagesError load(std::string text);
  static PagesError write(std::string text);
  static PagesError no_merge_sources();
  static PagesError no_pages_selected();
  static PagesError page_out_of_range(std::uint32_t index, std::uint32_t page_count);
  static PagesError no_pages_root();
  static PagesError no_catalog_in_merge();
  static PagesError no_pages_in_merge();
  static PagesError message_text(std::string text);
};

}  // namespace vellum::doc
