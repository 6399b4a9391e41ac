// The two saves: an incremental update appended to the last revision, and the full rewrite.

#include "vellum/doc/model.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {
namespace {

DocError encrypted_refusal() { return DocError::write("the document is encrypted"); }

// Objects of document that base lacks or holds with another value, in reference order. Both
// maps are ordered alike, so one walk over the two suffices.
std::map<ObjectRef, pdf::Object> changed_objects(const pdf::Document& base, const pdf::Document& document) {
  std::map<ObjectRef, pdf::Object> changed;
  auto old = base.objects.begin();
  for (const auto& [ref, object] : document.objects) {
    while (old != base.objects.end() && old->first < ref) ++old;
    if (old == base.objects.end() || old->first != ref || !(old->second == object))
      changed.emplace_hint(changed.end(), ref, object);
  }
  return changed;
}

// Makes base equal to document again after a save. Objects that compare equal keep base's own
// copy, so only what changed is copied.
void sync_base(pdf::Document& base, const pdf::Document& document) {
  auto old = base.objects.begin();
  for (const auto& [ref, object] : document.objects) {
    while (old != base.objects.end() && old->first < ref) old = base.objects.erase(old);
    if (old != base.objects.end() && old->first == ref) {
      if (!(old->second == object)) old->second = object;
      ++old;
    } else {
      base.objects.emplace_hint(old, ref, object);
    }
  }
  base.objects.erase(old, base.objects.end());
  base.version = document.version;
  base.binary_comment = document.binary_comment;
  base.trailer = document.trailer;
  base.xref_form = document.xref_form;
  base.last_xref_offset = document.last_xref_offset;
  base.max_object_number = document.max_object_number;
}

// The written file becomes the model's revision: document's trailer and cross-reference data
// are what the file now holds, and base becomes equal to document.
pdf::Bytes adopt(DocModel& model, pdf::WrittenFile written) {
  pdf::Document& doc = model.document;
  doc.trailer = std::move(written.trailer);
  doc.last_xref_offset = written.xref_offset;
  doc.max_object_number = std::max(doc.max_object_number, written.xref_stream_number);
  sync_base(model.base, doc);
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

  auto written = pdf::write_incremental(model.bytes, changed, layout);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  return adopt(model, std::move(*written));
}

std::expected<pdf::Bytes, DocError> doc_save_full(DocModel& model) {
  if (pdf::is_encrypted(model.document)) return std::unexpected(encrypted_refusal());
  pdf::remove_unreachable(model.document);
  auto written = pdf::write_full(model.document);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  return adopt(model, std::move(*written));
}

}  // namespace vellum::doc
