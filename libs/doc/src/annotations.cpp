#include "vellum/doc/annotations.hpp"

#include "page_entry.hpp"
#include "page_helpers.hpp"
#include "vellum/doc/limits.hpp"

namespace vellum::doc {
namespace {

// An indirect array is rewritten in place and the page left alone; a direct one goes back into
// the page.
void store_annots(DocModel& model, detail::PageEntry page, detail::ArraySlot annots) {
  // Any other page whose Annots names the same array object sees this change too, since the object
  // keeps its number.
  if (annots.indirect) {
    doc_set_object(model, *annots.indirect, pdf::Object(std::move(annots.array)));
    return;
  }
  page.dict.set("Annots", pdf::Object(std::move(annots.array)));
  detail::store_page(model, std::move(page));
}

}  // namespace

std::expected<std::vector<ObjectRef>, DocError> doc_page_annotations(const DocModel& model, std::uint32_t page_index) {
  // The lookup is built for this one call; a caller going through many pages can build one and
  // pass it to the overload below.
  return doc_page_annotations(model, PageLookup(model), page_index);
}

std::expected<std::vector<ObjectRef>, DocError> doc_page_annotations(const DocModel& model, const PageLookup& pages,
                                                                     std::uint32_t page_index) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto annots = detail::read_array_slot(model, page->dict.get("Annots"));
  if (!annots) return std::unexpected(annots.error());
  // A dictionary held directly has no reference to answer, so it is found through
  // doc_page_annotation_entries instead.
  return references_in(annots->array);
}

std::expected<std::vector<PageAnnotation>, DocError> doc_page_annotation_entries(const DocModel& model,
                                                                                 std::uint32_t page_index) {
  return doc_page_annotation_entries(model, PageLookup(model), page_index);
}

std::expected<std::vector<PageAnnotation>, DocError> doc_page_annotation_entries(const DocModel& model,
                                                                                 const PageLookup& pages,
                                                                                 std::uint32_t page_index) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto annots = detail::read_array_slot(model, page->dict.get("Annots"));
  if (!annots) return std::unexpected(annots.error());
  std::vector<PageAnnotation> out;
  // Counts dictionaries only, so references between them do not shift the numbering: in [5 0 R, A,
  // 7 0 R, B] the direct A becomes {0, 0} and B becomes {0, 1}. Number 0 never names a usable
  // object in a PDF, so these cannot clash with real references.
  std::size_t direct = 0;
  for (pdf::Object& entry : annots->array) {
    if (const auto ref = entry.as_reference()) {
      // The dictionary stays unset for a reference; the caller fetches the object itself.
      out.push_back({*ref, std::nullopt});
    } else if (pdf::Dictionary* dict = entry.as_dict_mut(); dict && direct < kMaxDirectAnnotations) {
      // The place has to fit the 16-bit generation, which is why the count is limited. The array
      // is not stored again here, so the dictionary can be moved out of it.
      out.push_back({ObjectRef{0, static_cast<std::uint16_t>(direct++)}, std::move(*dict)});
    }
  }
  return out;
}

std::expected<void, DocError> doc_add_page_annotation(DocModel& model, std::uint32_t page_index, ObjectRef annotation) {
  return doc_add_page_annotations(model, page_index, std::span<const ObjectRef>(&annotation, 1));
}

std::expected<void, DocError> doc_add_page_annotations(DocModel& model, std::uint32_t page_index,
                                                       std::span<const ObjectRef> annotations) {
  return doc_add_page_annotations(model, PageLookup(model), page_index, annotations);
}

std::expected<void, DocError> doc_add_page_annotations(DocModel& model, const PageLookup& pages,
                                                       std::uint32_t page_index,
                                                       std::span<const ObjectRef> annotations) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto annots = detail::read_array_slot(model, page->dict.get("Annots"));
  if (!annots) return std::unexpected(annots.error());
  // Annots of another kind is replaced by a fresh array.
  annots->array.reserve(annots->array.size() + annotations.size());
  // Order is kept and nothing is compared, so a reference already on the page is listed a second
  // time. An empty span still stores the array.
  for (ObjectRef annotation : annotations) annots->array.emplace_back(annotation);
  store_annots(model, std::move(*page), std::move(*annots));
  return {};
}

std::expected<void, DocError> doc_remove_page_annotation(DocModel& model, std::uint32_t page_index,
                                                         ObjectRef annotation) {
  return doc_remove_page_annotation(model, PageLookup(model), page_index, annotation);
}

std::expected<void, DocError> doc_remove_page_annotation(DocModel& model, const PageLookup& pages,
                                                         std::uint32_t page_index, ObjectRef annotation) {
  auto page = detail::page_entry(model, pages, page_index);
  if (!page) return std::unexpected(page.error());
  auto annots = detail::read_array_slot(model, page->dict.get("Annots"));
  if (!annots) return std::unexpected(annots.error());
  // Answering before store_annots leaves both page and array unwritten when the annotation is not
  // there.
  if (detail::remove_references(annots->array, annotation) == 0)
    return std::unexpected(DocError::annotation_not_on_page(annotation));
  store_annots(model, std::move(*page), std::move(*annots));
  return {};
}

std::expected<void, DocError> doc_remove_direct_page_annotation(DocModel& model, std::uint32_t page_index,
                                                                std::uint16_t place) {
  auto page = detail::page_entry(model, page_index);
  if (!page) return std::unexpected(page.error());
  auto annots = detail::read_array_slot(model, page->dict.get("Annots"));
  if (!annots) return std::unexpected(annots.error());
  // Must count exactly as doc_page_annotation_entries does, or the wrong entry goes.
  std::size_t direct = 0;
  for (auto it = annots->array.begin(); it != annots->array.end(); ++it) {
    if (!it->as_dict()) continue;
    // The count goes up on a mismatch too: for place 1 in [5 0 R, A, 7 0 R, B], A is compared as 0
    // and B as 1, so B is erased. Later places then move down by one, so a list taken earlier no
    // longer fits.
    if (direct++ != place) continue;
    annots->array.erase(it);
    store_annots(model, std::move(*page), std::move(*annots));
    return {};
  }
  return std::unexpected(DocError::annotation_not_on_page(ObjectRef{0, place}));
}

std::expected<std::size_t, DocError> doc_hoist_page_annotations(DocModel& model, std::uint32_t page_index) {
  auto page = detail::page_entry(model, page_index);
  if (!page) return std::unexpected(page.error());
  auto annots = detail::read_array_slot(model, page->dict.get("Annots"));
  if (!annots) return std::unexpected(annots.error());
  std::size_t hoisted = 0;
  for (pdf::Object& entry : annots->array) {
    if (!entry.as_dict()) continue;
    entry = pdf::Object(doc_add_object(model, std::move(entry)));
    ++hoisted;
  }
  if (hoisted > 0) store_annots(model, std::move(*page), std::move(*annots));
  return hoisted;
}

}  // namespace vellum::doc
