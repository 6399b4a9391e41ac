// Annotations over a redaction area: appearances paint above the cover box and Contents, URI
// and field values are text of their own, so they leave the page with what hangs on them.
#include <algorithm>
#include <unordered_set>

#include "internal.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/struct_tree.hpp"
#include "vellum/metadata/xmp.hpp"

namespace vellum::redact::detail {

namespace {

using pdf::ObjectRef;

const pdf::Dictionary* dict_of(const pdf::Document& doc, ObjectRef ref) {
  const pdf::Object* object = doc.follow(ref);
  return object ? object->as_dict() : nullptr;
}

bool is_subtype(const pdf::Dictionary& dict, std::string_view subtype) {
  const pdf::Object* value = dict.get("Subtype");
  return value && value->is_name(subtype);
}

bool over_areas(const doc::DocModel& model, const pdf::Dictionary& annotation, std::span<const Area> areas) {
  const pdf::Object* rect = annotation.get("Rect");
  if (!rect) return false;
  auto read = doc::read_rect(model, *rect);
  if (!read) return false;
  const util::Rect r = read->normalised();
  return std::any_of(areas.begin(), areas.end(), [&](const Area& area) {
    return r.x0 < area.x1 && area.x0 < r.x1 && r.y0 < area.y1 && area.y0 < r.y1;
  });
}

// The annotations of every page, by page index.
std::vector<std::vector<ObjectRef>> all_annotations(const doc::DocModel& model, const doc::PageLookup& pages) {
  std::vector<std::vector<ObjectRef>> out(pages.count());
  for (std::uint32_t i = 0; i < pages.count(); ++i) {
    if (auto annots = doc::doc_page_annotations(model, pages, i)) out[i] = std::move(*annots);
  }
  return out;
}

// Leaf nodes of the field tree (fields and widgets without Kids) that stay.
std::unordered_set<ObjectRef> remaining_widgets(const pdf::Document& doc, const std::unordered_set<ObjectRef>& gone) {
  std::unordered_set<ObjectRef> widgets;
  for (ObjectRef node : doc::FieldTree(doc).nodes()) {
    const pdf::Dictionary* dict = dict_of(doc, node);
    if (dict && !dict->get("Kids") && !gone.contains(node)) widgets.insert(node);
  }
  return widgets;
}

}  // namespace

std::expected<void, RedactError> remove_annotations_over(doc::DocModel& model, const doc::PageLookup& pages,
                                                         std::span<const AnnotationAreas> over) {
  const pdf::Document& doc = model.document;
  std::unordered_set<ObjectRef> gone;
  for (const AnnotationAreas& page : over) {
    auto annots = doc::doc_page_annotations(model, pages, page.page_index);
    if (!annots) return std::unexpected(RedactError::from_doc(annots.error()));
    for (ObjectRef ref : *annots) {
      const pdf::Dictionary* dict = dict_of(doc, ref);
      if (dict && over_areas(model, *dict, page.areas)) gone.insert(ref);
    }
  }
  if (gone.empty()) return {};

  // A note goes with its popup window, and a popup window with the note it shows.
  const auto every = all_annotations(model, pages);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& list : every) {
      for (ObjectRef ref : list) {
        const pdf::Dictionary* dict = dict_of(doc, ref);
        if (!dict) continue;
        const auto popup = dict->ref_at("Popup");
        const auto parent = is_subtype(*dict, "Popup") ? dict->ref_at("Parent") : std::nullopt;
        const bool here = gone.contains(ref);
        if (here && popup && gone.insert(*popup).second) grew = true;
        if (here && parent && gone.insert(*parent).second) grew = true;
        if (!here && parent && gone.contains(*parent)) grew = gone.insert(ref).second || grew;
      }
    }
  }

  bool widget_gone = false;
  for (ObjectRef ref : gone) {
    const pdf::Dictionary* dict = dict_of(doc, ref);
    widget_gone = widget_gone || (dict && is_subtype(*dict, "Widget"));
  }
  for (std::uint32_t i = 0; i < every.size(); ++i) {
    for (ObjectRef ref : every[i]) {
      if (!gone.contains(ref)) continue;
      auto removed = doc::doc_remove_page_annotation(model, pages, i, ref);
      if (!removed && removed.error().kind != doc::DocError::Kind::AnnotationNotOnPage)
        return std::unexpected(RedactError::from_doc(removed.error()));
    }
  }
  // What the annotations that stay say of those that went.
  for (const auto& list : every) {
    for (ObjectRef ref : list) {
      if (gone.contains(ref)) continue;
      const pdf::Dictionary* dict = dict_of(model.document, ref);
      if (!dict) continue;
      const auto popup = dict->ref_at("Popup");
      const auto reply_to = dict->ref_at("IRT");
      const bool drop_popup = popup && gone.contains(*popup);
      const bool drop_irt = reply_to && gone.contains(*reply_to);
      if (!drop_popup && !drop_irt) continue;
      auto mutable_dict = doc::doc_dict_mut(model, ref);
      if (!mutable_dict) continue;
      if (drop_popup) (*mutable_dict)->remove("Popup");
      if (drop_irt) (*mutable_dict)->remove("IRT");
    }
  }
  doc::remove_struct_object_references(model.document, gone);

  if (widget_gone) {
    const std::size_t before = doc::FieldTree(model.document).nodes().size();
    doc::keep_fields_with_widgets(model.document, remaining_widgets(model.document, gone));
    if (doc::FieldTree(model.document).nodes().size() < before) {
      // The XFA form holds every field's value again, the ones that just left the tree too.
      if (pdf::Dictionary* catalog = doc::catalog_mut(model.document)) {
        if (pdf::Dictionary* form = catalog->dict_at_mut(model.document, "AcroForm")) form->remove("XFA");
      }
    }
  }
  return {};
}

void remove_page_pictures(doc::DocModel& model, pdf::ObjectRef page) {
  if (auto dict = doc::doc_dict_mut(model, page)) {
    (*dict)->remove("Thumb");
    (*dict)->remove("PieceInfo");
  }
}

void remove_packet_thumbnails(doc::DocModel& model) {
  const auto metadata = doc::doc_metadata_ref(model);
  if (!metadata) return;
  auto data = doc::doc_stream_content(model, *metadata);
  if (!data) return;
  const std::string_view packet(reinterpret_cast<const char*>(data->data()), data->size());
  if (packet.find("Thumbnails") == std::string_view::npos) return;
  auto cleaned = metadata::remove_xmp_thumbnails(packet);
  if (!cleaned) {
    // Pictures of the old pages may hide in a packet that cannot be read: it goes whole.
    doc::doc_remove_metadata(model);
    return;
  }
  const pdf::Object* stored = model.document.follow(*metadata);
  if (!stored || !stored->as_stream()) return;
  pdf::Stream stream = *stored->as_stream();
  stream.dict.remove("Filter");
  stream.dict.remove("DecodeParms");
  stream.set_bytes(pdf::Bytes(cleaned->begin(), cleaned->end()));
  stream.compress = false;
  doc::doc_set_object(model, *metadata, pdf::Object(std::move(stream)));
}

}  // namespace vellum::redact::detail
