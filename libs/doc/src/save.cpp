// The two saves: an incremental update appended to the last revision, and the full rewrite.
// Either way the model becomes what loading the written file gives, without loading it again
// where it need not: an update's own objects are read back from the update, every other object
// stays as it was (read or not).

#include <span>
#include <utility>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/doc/save_layout.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::doc {
namespace {

DocError encrypted_refusal() { return DocError::write("the document is encrypted"); }

// Objects of document that base lacks or holds with another value, in reference order. Both
// tables are ordered alike, so one walk over the two suffices; an object the two still share
// is unchanged without reading it.
std::map<ObjectRef, pdf::Object> changed_objects(const pdf::Document& base, const pdf::Document& document) {
  std::map<ObjectRef, pdf::Object> changed;
  auto old = base.objects.begin();
  for (auto it = document.objects.begin(); it != document.objects.end(); ++it) {
    const ObjectRef ref = it.ref();
    while (old != base.objects.end() && old.ref() < ref) ++old;
    const bool kept = old != base.objects.end() && old.ref() == ref;
    if (kept && old.known_equal_to(it)) continue;
    const pdf::Object& object = (*it).second;
    if (!kept || !((*old).second == object)) changed.emplace_hint(changed.end(), ref, object);
  }
  return changed;
}

std::uint64_t base_size(const pdf::Document& base) {
  if (const pdf::Object* size = base.trailer.get("Size"); size && size->as_integer() && *size->as_integer() > 0)
    return static_cast<std::uint64_t>(*size->as_integer());
  return static_cast<std::uint64_t>(base.max_object_number) + 1;
}

// Drops from base every object that document no longer holds.
void drop_removed_objects(pdf::Document& base, const pdf::Document& document) {
  if (base.objects.size() == document.objects.size()) return;
  // Both tables are ordered alike: the predicate sees base's objects in order.
  auto kept = document.objects.begin();
  base.objects.erase_if_ref([&](ObjectRef ref) {
    while (kept != document.objects.end() && kept.ref() < ref) ++kept;
    return kept == document.objects.end() || kept.ref() != ref;
  });
}

// The written file becomes the model's revision while document keeps its objects as they are:
// its trailer and cross-reference data are what the file now holds, and base becomes equal to
// document. `changed` lists what differed when an update knows it; otherwise base takes every
// object of document.
void keep_as_edited(DocModel& model, const pdf::WrittenFile& written, const std::map<ObjectRef, pdf::Object>* changed,
                    pdf::FileBytes file) {
  pdf::Document& doc = model.document;
  doc.trailer = written.trailer;
  doc.last_xref_offset = written.xref_offset;
  doc.max_object_number = std::max(doc.max_object_number, written.xref_stream_number);
  pdf::Document& base = model.base;
  if (changed) {
    for (const auto& entry : *changed) base.objects.share_from(doc.objects, entry.first);
    // Once the changed ones are in, base holds every key of document: equal sizes, equal keys.
    drop_removed_objects(base, doc);
  } else {
    base.objects = doc.objects;
  }
  base.version = doc.version;
  base.binary_comment = doc.binary_comment;
  base.trailer = doc.trailer;
  base.xref_form = doc.xref_form;
  base.last_xref_offset = doc.last_xref_offset;
  base.max_object_number = doc.max_object_number;
  model.bytes = std::move(file);
}

// The written file becomes the model's revision as loading it gives it: base and document both
// are the file as read.
void become_as_read(DocModel& model, pdf::Document read, pdf::FileBytes file) {
  model.base = std::move(read);
  model.document = model.base;
  model.bytes = std::move(file);
}

struct Update {
  pdf::WrittenFile written;  // the update's bytes alone
  std::map<ObjectRef, pdf::Object> changed;
  pdf::FileBytes file;  // the whole new file
};

// The update of every object that differs from base, written after the model's bytes. Errors:
// Write; nothing changes.
std::expected<Update, DocError> write_update(const DocModel& model) {
  Update update;
  update.changed = changed_objects(model.base, model.document);
  pdf::UpdateLayout layout;
  layout.form = model.base.xref_form;
  layout.trailer = model.base.trailer;
  layout.trailer.set("Prev", pdf::Object(static_cast<std::int64_t>(*model.base.last_xref_offset)));
  if (const pdf::Object* info = model.document.trailer.get("Info")) layout.trailer.set("Info", *info);
  layout.highest_number = model.base.max_object_number;
  if (!update.changed.empty())
    layout.highest_number = std::max(layout.highest_number, update.changed.rbegin()->first.number);
  layout.size = base_size(model.base);
  // Only the update is written; the revision before it stays shared with the new one.
  auto written = pdf::write_update(model.bytes.span(), update.changed, layout);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  update.file = model.bytes.appended(written->bytes);
  update.written = std::move(*written);
  return update;
}

// Whether the first update of a file of one classic table gives every reference to nothing an
// object (pdf::add_null_for_missing): poppler rebuilds its table on the first reference to a
// free entry, and once the file has two sections it then finds no entry for a free number at
// all and calls every later such reference invalid. A file whose numbers have no gap can hold
// no such reference below its highest; a later update follows one that already filled them.
bool fills_missing(const DocModel& model) {
  const pdf::Document& base = model.base;
  return base.xref_form == pdf::XrefForm::Table && !base.trailer.contains("Prev") &&
         model.document.objects.size() < model.document.max_object_number;
}

// write_update with the page tree's counts corrected first (and the references to nothing
// filled, see fills_missing); on failure the model is as it was.
std::expected<Update, DocError> write_corrected_update(DocModel& model) {
  const auto wrong = pdf::wrong_page_counts(model.document);
  const bool fill = fills_missing(model);
  if (wrong.empty() && !fill) return write_update(model);
  pdf::Document before = model.document;
  pdf::set_page_counts(model.document, wrong);
  if (fill)
    // Only numbers the file itself frees: an object the edit removed stays in the file as the
    // update leaves it.
    for (ObjectRef added : pdf::add_null_for_missing(model.document))
      if (model.base.objects.count(added)) model.document.objects.erase(added);
  auto update = write_update(model);
  if (!update) model.document = std::move(before);
  return update;
}

// What a full rewrite changes in the document before it is written.
void prepare_whole(DocModel& model, const pdf::FullLayout& layout) {
  // The counts first: their walk only looks at the pages, as every walk of the page list does,
  // and the walk for what is reachable looks at each object once. Neither changes what the other
  // finds: a Count names no object.
  pdf::set_page_counts(model.document, pdf::wrong_page_counts(model.document));
  pdf::remove_unreachable(model.document);
  if (layout.object_streams) {
    // The document says what its file now is: a header that allows object streams, and a
    // cross-reference stream for the next update to follow.
    model.document.version = pdf::version_with_object_streams(model.document.version);
    model.document.xref_form = pdf::XrefForm::Stream;
  }
}

// The whole file in memory of its own. Objects the model has not read stay unread.
std::expected<pdf::FullFile, DocError> write_whole(DocModel& model, const pdf::FullLayout& layout) {
  prepare_whole(model, layout);
  auto written = pdf::write_full_file(model.document, {}, layout);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  return std::move(*written);
}

bool refuses_update(const DocModel& model) {
  return pdf::is_encrypted(model.base) || pdf::is_encrypted(model.document);
}

}  // namespace

std::expected<pdf::Bytes, DocError> doc_save_incremental(DocModel& model) {
  if (refuses_update(model)) return std::unexpected(encrypted_refusal());
  // Without a usable Prev an update would hide every object of the earlier revisions.
  if (!model.base.last_xref_offset) return doc_save_full(model);
  auto update = write_corrected_update(model);
  if (!update) return std::unexpected(update.error());
  keep_as_edited(model, update->written, &update->changed, update->file);
  return model.bytes.to_bytes();
}

namespace {

// The whole file written in a layout; it becomes the model's bytes, answered shared.
std::expected<pdf::FileBytes, DocError> save_full_in(DocModel& model, const pdf::FullLayout& layout) {
  if (pdf::is_encrypted(model.document)) return std::unexpected(encrypted_refusal());
  auto written = write_whole(model, layout);
  if (!written) return std::unexpected(written.error());
  keep_as_edited(model, written->written, nullptr, written->file);
  return model.bytes;
}

}  // namespace

std::expected<pdf::Bytes, DocError> doc_save_full(DocModel& model) { return doc_save_full_as(model, {}); }

std::expected<pdf::Bytes, DocError> doc_save_full_as(DocModel& model, const pdf::FullLayout& layout) {
  auto saved = save_full_in(model, layout);
  if (!saved) return std::unexpected(saved.error());
  return saved->to_bytes();
}

std::expected<pdf::FileBytes, DocError> doc_save_full_into(DocModel& model, const FullSaveTarget& target) {
  if (pdf::is_encrypted(model.document)) return std::unexpected(encrypted_refusal());
  prepare_whole(model, {});
  auto written = pdf::write_full_to(model.document, target.write);
  if (!written) return std::unexpected(DocError::write(written.error().message()));
  std::optional<pdf::FileBytes> file = target.written ? target.written() : std::nullopt;
  if (!file) return std::unexpected(DocError::write("the written file could not be read back"));
  keep_as_edited(model, *written, nullptr, std::move(*file));
  return model.bytes;
}

std::expected<pdf::FileBytes, DocError> doc_save_incremental_revision(DocModel& model) {
  if (refuses_update(model)) return std::unexpected(encrypted_refusal());
  if (!model.base.last_xref_offset) return doc_save_full_revision(model);
  auto update = write_corrected_update(model);
  if (!update) return std::unexpected(update.error());
  // Read back from the update alone: every other object is the same in the new file.
  auto read = pdf::read_appended_update(model.base, update->file, update->written.objects);
  if (!read) return std::unexpected(DocError::load(read.error()));
  become_as_read(model, std::move(*read), update->file);
  return model.bytes;
}

std::expected<pdf::FileBytes, DocError> doc_save_full_revision(DocModel& model) {
  if (pdf::is_encrypted(model.document)) return std::unexpected(encrypted_refusal());
  auto written = write_whole(model, {});
  if (!written) return std::unexpected(written.error());
  // Every object moved: the new file is read anew (lazily, so only its cross-reference data now).
  auto read = pdf::read_document_lazily(written->file);
  if (!read) return std::unexpected(DocError::load(read.error()));
  become_as_read(model, std::move(*read), written->file);
  return model.bytes;
}

}  // namespace vellum::doc
