/*
 * Lists a page's annotations as AnnotationInfo records and removes single ones. Reading takes the
 * page's entries, finds the dictionary of each and has info_of fill in the record, where a key
 * that is missing or of the wrong type leaves its field at the default. Records and removal both
 * name an annotation by ObjectRef, in which object number 0 stands for a dictionary with no object
 * of its own.
 */
#include "vellum/annot/listing.hpp"

#include <utility>

#include "vellum/doc/acroform.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/expected.hpp"
#include "vellum/util/text.hpp"

namespace vellum::annot {

namespace {

// A name's bytes as UTF-8, each bad sequence replaced.
std::string name_text(std::string_view bytes) {
  std::string out;
  // next_code_point moves pos forward itself, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < bytes.size();) util::append_utf8(out, util::next_code_point(bytes, pos));
  return out;
}

// Elements that are not numbers are skipped before the count is checked, and a count other than
// four gives the default rectangle. The numbers keep their stored order; corners are not sorted
// here.
util::Rect stored_rect(const pdf::Object* value) {
  const pdf::Array* array = value ? value->as_array() : nullptr;
  if (!array) return {};
  std::vector<float> numbers;
  for (const pdf::Object& element : *array) {
    if (const auto* i = element.as_integer()) numbers.push_back(static_cast<float>(*i));
    if (const auto* r = element.as_real()) numbers.push_back(*r);
  }
  if (numbers.size() != 4) return {};
  return util::Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

AnnotationInfo info_of(const doc::DocModel& model, const doc::PageNumbers& numbers, doc::ObjectRef id,
                       const pdf::Dictionary& dict) {
  AnnotationInfo info;
  info.id = id;
  const pdf::Object* subtype = dict.get("Subtype");
  if (const pdf::Name* name = subtype ? subtype->as_name() : nullptr) info.subtype = name_text(name->bytes);
  info.rect = stored_rect(dict.get("Rect"));
  const pdf::Object* contents = dict.get("Contents");
  if (const pdf::String* text = contents ? contents->as_string() : nullptr) {
    info.contents = decode_annotation_text(text->bytes);
  }
  if (info.subtype == "Link") info.link = doc::doc_link_target(model, numbers, dict);
  return info;
}

}  // namespace

// The order of the tests decides the result. FE FF 00 41 has the UTF-16 mark and gives "A". C3 A9
// is valid UTF-8 and stays "é", where a single-byte reading would make two characters of it. A
// lone E9 is not valid UTF-8 and goes to the PDF text string decoder.
std::string decode_annotation_text(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    return util::utf16be_to_utf8(bytes.substr(2));
  }
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  return pdf::decode_text_string(bytes);
}

std::expected<std::vector<AnnotationInfo>, AnnotError> read_page_annotations(const doc::DocModel& model,
                                                                             std::uint32_t page_index) {
  // The lookup and the page numbers are built anew on each call. A caller that reads many pages
  // can build them once and use the other overload.
  const doc::PageLookup pages(model);
  return read_page_annotations(model, pages, doc::PageNumbers(pages.pages()), page_index);
}

std::expected<std::vector<AnnotationInfo>, AnnotError> read_page_annotations(const doc::DocModel& model,
                                                                             const doc::PageLookup& pages,
                                                                             const doc::PageNumbers& numbers,
                                                                             std::uint32_t page_index) {
  auto entries = doc::doc_page_annotation_entries(model, pages, page_index);
  if (!entries) return std::unexpected(AnnotError::from_doc(std::move(entries.error())));
  std::vector<AnnotationInfo> out;
  out.reserve(entries->size());
  for (const doc::PageAnnotation& entry : *entries) {
    // A direct entry brings its dictionary along; the others are fetched by reference.
    if (entry.direct) {
      out.push_back(info_of(model, numbers, entry.id, *entry.direct));
      continue;
    }
    auto dict = doc::doc_dict(model, entry.id);
    // An entry whose dictionary cannot be fetched is left out, so the list can be shorter than the
    // page's entries.
    if (!dict) continue;
    out.push_back(info_of(model, numbers, entry.id, *dict));
  }
  return out;
}

std::expected<void, AnnotError> remove_annotation(doc::DocModel& model, std::uint32_t page_index,
                                                  doc::ObjectRef annotation) {
  // Object number 0 names a dictionary written in Annots itself: no field list holds it.
  if (annotation.number == 0) {
    // The generation is what picks the dictionary here, as the object number is 0 for each of
    // them.
    return util::transform_error(doc::doc_remove_direct_page_annotation(model, page_index, annotation.generation),
                                 [](doc::DocError e) { return AnnotError::from_doc(std::move(e)); });
  }
  if (auto removed = doc::doc_remove_page_annotation(model, page_index, annotation); !removed) {
    return std::unexpected(AnnotError::from_doc(std::move(removed.error())));
  }
  // This runs whatever the annotation's subtype is, and only once the page entry is gone. A
  // failure in the first step returns before the form fields are touched.
  if (auto field = doc::doc_remove_form_field(model, annotation); !field) {
    return std::unexpected(AnnotError::from_doc(std::move(field.error())));
  }
  return {};
}

}  // namespace vellum::annot
