// The two saves: an incremental update appended to the last revision, and the full rewrite.

#include "vellum/doc/model.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {
namespace {

DocError encrypted_refusal() { return DocError::write("the document is encrypted"); }

// Objects of document that base lacks or holds with another value, in reference order. Both
// tables are ordered alike, so one walk over the two suffices; an object the two still share
// is unchanged without comparing it.
std::map<ObjectRef, pdf::Object> changed_objects(const pdf::Document& base, const pdf::Document& document) {
  std::map<ObjectRef, pdf::Object> changed;
  auto old = base.objects.begin();
  for (auto it = document.objects.begin(); it != document.objects.end(); ++it) {
    const auto [ref, object] = *it;
    while (old != base.objects.end() && old->first < ref) ++old;
    const bool kept = old != base.objects.end() && old->first == ref;
    if (!kept || (!old.known_equal_to(it) && !(old->second == object))) changed.emplace_hint(changed.end(), ref, object);
  }
  return changed;
}

// Drops from base every object that document no longer holds.
void drop_removed_objects(pdf::Document& base, const pdf::Document& document) {
  if (base.objects.size() == document.objects.size()) return;
  // Both tables are ordered alike: the predicate sees base's objects in order.
  auto kept = document.objects.begin();
  base.objects.erase_if([&](ObjectRef ref, const pdf::Object&) {
    while (kept != document.objects.end() && kept->first < ref) ++kept;
    return kept == document.objects.end() || kept->first != ref;
  });
}

// After a full rewrite base takes document's objects, shared.
void sync_all_objects(pdf::Document& base, const pdf::Document& document) { base.objects = document.objects; }

// After an update only the changed objects differ, and base may still hold objects that
// document dropped. Once the changed ones are in, base holds every key of document, so equal
// sizes mean equal keys.
void sync_changed_objects(pdf::Document& base, const pdf::Document& document,
                          const std::map<ObjectRef, pdf::Object>& changed) {
  for (const auto& entry : changed) base.objects.share_from(document.objects, entry.first);
  drop_removed_objects(base, document);
}

// The written file becomes the model's revision: document's trailer and cross-reference data
// are what the file now holds, and base becomes equal to document. `changed` lists what
// differed when an update knows it; otherwise every object is compared.
pdf::Bytes adopt(DocModel& model, pdf::WrittenFile written, const std::map<ObjectRef, pdf::Object>* changed) {
  pdf::Document& doc = model.document;
  doc.trailer = std::move(written.trailer);
  doc.last_xref_offset = written.xref_offset;
  doc.max_object_number = std::max(doc.max_object_number, written.xref_stream_number);
  pdf::Document& base = model.base;
  if (changed)
    sync_changed_objects(base, doc, *changed);
  else
    sync_all_objects(base, doc);
  base.version = doc.version;
  base.binary_comment = doc.binary_comment;
  base.trailer = doc.trailer;
  base.xref_form = doc.xref_form;
  base.last_xref_offset = doc.last_xref_offset;
  base.max_object_number = doc.max_object_number;
  model.bytes = std::move(written.bytes);
  return model.bytes;
}

std::uint64_t base_size(const pdf::Document& base) {
  if (const pdf::Object* size = base.trailer.get("Size"); size && size->as_integer() && *size->as_integer() > 0)
    return static_cast<std::uint64_t>(*size->as_integer());
  return static_cast<std::uint64_t>(base.max_object_number) + 1;
}

}  // namespace

std::expected<pdf::Bytes, DocError> doc_save_incremental(DocModel& model) {
  if (pdf::is_encrypted(model.base) || pdf::is_encrypted(model.document)) return std::unexpected(encrypted_refusal());
  // Without a usable Prev an update would hide every object of the earlier revisions.
  if (!model.base.last_xref_offset) return doc_save_full(model);

  auto changed = changed_objects(model.base, model.document);
  pdf::UpdateLayout layout;
  layout.form = model.base.xref_form;
  layout.trailer = model.base.trailer;
  layout.trailer.set("Prev", pdf::Object(static_cast<std::int64_t>(*model.base.last_xref_offset)));
  if (const pdf::Object* info = model.document.trailer.get("Info")) layout.trailer.set("Info", *info);
  layout.highest_number = model.base.max_object_number;
  if (!changed.empty()) layout.highest_number = std::max(layout.highest_number, changed.rbegin()->first.number);
  layout.size = base_size(model.base);

  // The update goes onto the model's own bytes; a failed write leaves them as they were.
  auto written = pdf::append_incremental(model.bytes, changed, layout);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  written->bytes = std::move(model.bytes);
  return adopt(model, std::move(*written), &changed);
}

std::expected<pdf::Bytes, DocError> doc_save_full(DocModel& model) {
  if (pdf::is_encrypted(model.document)) return std::unexpected(encrypted_refusal());
  pdf::remove_unreachable(model.document);
  auto written = pdf::write_full(model.document);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  return adopt(model, std::move(*written), nullptr);
}

}  // namespace vellum::doc
