/*
 * Loads a PDF into a DocModel and reads, adds and replaces its objects by reference. Lookups go
 * through stored, or stored_mut for editing in place. doc_object, doc_dict, doc_array and
 * doc_info_dict hand out copies: a change to one reaches the document only when it is written
 * back, while the pointer from doc_dict_mut edits the document directly. Version, Info, Metadata
 * and AcroForm are reached through the trailer or the catalog. The helpers at the end serve page
 * removal and duplication.
 */
#include "vellum/doc/model.hpp"

#include "page_helpers.hpp"
#include "vellum/doc/catalog.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::doc {
namespace {

// The stored object, a stored bare reference followed on (pdf::Document::chain_end).
std::expected<const pdf::Object*, DocError> stored(const DocModel& model, ObjectRef ref) {
  auto end = model.document.chain_end(ref);
  if (!end) return std::unexpected(DocError::load(end.error()));
  return model.document.find(*end);
}

// Like stored, but the object is the document's own copy, ready for change.
std::expected<pdf::Object*, DocError> stored_mut(DocModel& model, ObjectRef ref) {
  auto end = model.document.chain_end(ref);
  if (!end) return std::unexpected(DocError::load(end.error()));
  return model.document.objects.get_mut(*end);
}

// (major, minor) of a version text; a missing or unreadable part counts as 0.
std::pair<std::uint32_t, std::uint32_t> version_numbers(std::string_view text) {
  // Trims the piece, drops one leading plus and refuses any further sign, so "+7" is 7 while "-7"
  // and "++7" are 0. A number past 32 bits is 0 too.
  auto part = [](std::string_view piece) -> std::uint32_t {
    const std::string_view space = " \t\r\n\f\v";
    std::size_t first = piece.find_first_not_of(space);
    if (first == std::string_view::npos) return 0;
    piece = piece.substr(first, piece.find_last_not_of(space) - first + 1);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '-' || piece.front() == '+') return 0;
    auto value = util::parse_u64(piece);
    return value && *value <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*value) : 0;
  };
  std::size_t dot = text.find('.');
  std::string_view major = text.substr(0, dot);
  std::string_view minor;
  if (dot != std::string_view::npos) {
    minor = text.substr(dot + 1);
    // Cut at a second dot, so "1.7.3" gives (1, 7).
    minor = minor.substr(0, minor.find('.'));
  }
  return {part(major), part(minor)};
}

// Copies a value so that a duplicate can hold it without sharing the arrays and streams it
// reaches. An array is rebuilt entry by entry, a reference to an array becomes a direct array, and
// a reference to a stream becomes a reference to a new stream object. A dictionary is copied as it
// stands, so references inside it still lead to the shared objects. Streams added before a failure
// stay in the model.
std::expected<pdf::Object, DocError> copy_for_duplicate(DocModel& model, const pdf::Object& value, int depth) {
  if (const pdf::Array* array = value.as_array()) {
    if (depth >= kMaxCopyDepth) return value;
    pdf::Array copy;
    copy.reserve(array->size());
    for (const pdf::Object& item : *array) {
      auto entry = copy_for_duplicate(model, item, depth + 1);
      if (!entry) return entry;
      copy.push_back(std::move(*entry));
    }
    return pdf::Object(std::move(copy));
  }
  if (auto ref = value.as_reference()) {
    // The depth bound also ends arrays that contain themselves by reference; at the bound the
    // original reference is kept, so what lies below stays shared.
    if (depth >= kMaxCopyDepth) return value;
    auto found = model.document.lookup(*ref);
    if (!found) return std::unexpected(DocError::load(found.error()));
    const pdf::Object& target = **found;
    if (target.as_array()) return copy_for_duplicate(model, target, depth + 1);
    if (target.as_stream()) {
      pdf::Object copy = target;  // the copy shares the data buffer, which is immutable
      return pdf::Object(doc_add_object(model, std::move(copy)));
    }
    return target;
  }
  return value;
}

}  // namespace

std::expected<DocModel, DocError> doc_load(std::span<const std::uint8_t> bytes) {
  return doc_load_shared(pdf::FileBytes::copy_of(bytes));
}

std::expected<DocModel, DocError> doc_load_shared(pdf::FileBytes bytes) {
  auto document = pdf::read_document_lazily(bytes);
  if (!document) return std::unexpected(DocError::load(document.error()));
  DocModel model;
  // base keeps the document as read; it has to be copied before the next line moves the document
  // out.
  model.base = *document;
  model.document = std::move(*document);
  model.bytes = std::move(bytes);
  return model;
}

std::string doc_pdf_version(const DocModel& model) {
  const std::string& header = model.document.version;
  const pdf::Dictionary* cat = Catalog(model.document).dict();
  const pdf::Name* name = cat ? cat->name_at(model.document, "Version") : nullptr;
  if (!name) return header;
  // Through the UTF-8 decoder, so invalid sequences are replaced.
  std::string text = pdf::decode_text_string("\xEF\xBB\xBF" + name->bytes);
  // Compared as number pairs, not as text: 1.10 beats 1.7, since (1, 10) > (1, 7). On a tie, or
  // for an unreadable catalog version, which counts as (0, 0), the header stands.
  return version_numbers(text) > version_numbers(header) ? text : header;
}

ObjectRef doc_add_object(DocModel& model, pdf::Object value) { return model.document.add(std::move(value)); }

std::expected<pdf::Object, DocError> doc_object(const DocModel& model, ObjectRef ref) {
  auto object = stored(model, ref);
  if (!object) return std::unexpected(object.error());
  return **object;
}

pdf::Object doc_resolve(const DocModel& model, const pdf::Object& value) { return model.document.resolve(value); }

std::expected<pdf::Dictionary, DocError> doc_dict(const DocModel& model, ObjectRef ref) {
  auto object = stored(model, ref);
  if (!object) return std::unexpected(object.error());
  const pdf::Dictionary* dict = (*object)->as_dict();
  if (!dict) return std::unexpected(DocError::not_a_dictionary(ref));
  return *dict;
}

// The pointer leads into the model's own object, so edits need no write back. Unlike doc_dict it
// also accepts a stream, giving the stream's dictionary.
std::expected<pdf::Dictionary*, DocError> doc_dict_mut(DocModel& model, ObjectRef ref) {
  auto object = stored_mut(model, ref);
  if (!object) return std::unexpected(object.error());
  pdf::Dictionary* dict = (*object)->dict_or_stream_dict_mut();
  if (!dict) return std::unexpected(DocError::not_a_dictionary(ref));
  return dict;
}

std::expected<pdf::Array, DocError> doc_array(const DocModel& model, ObjectRef ref) {
  auto object = stored(model, ref);
  if (!object) return std::unexpected(object.error());
  const pdf::Array* array = (*object)->as_array();
  if (!array) return std::unexpected(DocError::not_a_dictionary(ref));
  return *array;
}

std::expected<pdf::Bytes, DocError> doc_stream_content(const DocModel& model, ObjectRef ref) {
  auto object = stored(model, ref);
  if (!object) return std::unexpected(object.error());
  const pdf::Stream* stream = (*object)->as_stream();
  if (!stream) return std::unexpected(DocError::not_a_dictionary(ref));
  auto decoded = pdf::decode_stream(model.document, *stream);
  // Data that cannot be decoded is answered as stored, still encoded, so a success does not prove
  // that the filters were applied.
  if (!decoded) return pdf::Bytes(stream->view().begin(), stream->view().end());
  return std::move(*decoded);
}

// Stores under ref itself, adding or replacing; a bare reference held there is overwritten, not
// followed as in stored_mut.
void doc_set_object(DocModel& model, ObjectRef ref, pdf::Object value) {
  model.document.objects.insert_or_assign(ref, std::move(value));
}

std::optional<util::Rect> read_rect(const DocModel& model, const pdf::Object& value) {
  const pdf::Array* array = model.document.resolve(value).as_array();
  if (!array || array->size() != 4) return std::nullopt;
  std::array<float, 4> numbers{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each entry may itself be a reference; one that is not a number voids the whole rectangle.
    auto number = model.document.resolve((*array)[i]).as_number();
    if (!number) return std::nullopt;
    numbers[i] = static_cast<float>(*number);
  }
  return util::Rect::from_array(numbers);
}

pdf::Dictionary doc_info_dict(const DocModel& model) {
  const pdf::Dictionary* info = model.document.trailer.dict_at(model.document, "Info");
  return info ? *info : pdf::Dictionary{};
}

void doc_set_info_dict(DocModel& model, pdf::Dictionary info) {
  if (const pdf::Object* entry = model.document.trailer.get("Info")) {
    if (auto ref = entry->as_reference()) {
      const pdf::Object* target = model.document.find(*ref);
      // Overwriting in place keeps the trailer's reference valid. In the other cases, such as a
      // direct Info dictionary, info has not been moved yet and goes into a new object below.
      if (target && target->as_dict()) {
        doc_set_object(model, *ref, pdf::Object(std::move(info)));
        return;
      }
    }
  }
  ObjectRef ref = doc_add_object(model, pdf::Object(std::move(info)));
  model.document.trailer.set("Info", pdf::Object(ref));
}

std::optional<ObjectRef> doc_metadata_ref(const DocModel& model) {
  const pdf::Dictionary* cat = Catalog(model.document).dict();
  auto ref = cat ? cat->ref_at("Metadata") : std::nullopt;
  if (!ref) return std::nullopt;
  const pdf::Object* target = model.document.find(*ref);
  if (!target || !target->as_stream()) return std::nullopt;
  return ref;
}

void doc_remove_metadata(DocModel& model) {
  // Only the catalog's entry goes; the stream object itself stays in the object table.
  if (pdf::Dictionary* cat = catalog_mut(model.document)) cat->remove("Metadata");
}

void doc_remove_acroform(DocModel& model) {
  if (pdf::Dictionary* cat = catalog_mut(model.document)) cat->remove("AcroForm");
}

// Makes sure the form has a reference of its own. An existing reference is answered without a look
// at its target; a direct dictionary moves into a new object, and a missing or unusable entry gets
// an empty one, so the call can change the document.
std::expected<ObjectRef, DocError> doc_acroform_ref(DocModel& model) {
  auto root = model.document.root_ref();
  if (!root) return std::unexpected(DocError::no_pages_root());
  auto cat = doc_dict(model, *root);
  if (!cat) return std::unexpected(cat.error());
  const pdf::Object* entry = cat->get("AcroForm");
  if (entry) {
    if (auto ref = entry->as_reference()) return *ref;
  }
  pdf::Dictionary form;
  if (entry && entry->as_dict()) form = *entry->as_dict();
  ObjectRef ref = doc_add_object(model, pdf::Object(std::move(form)));
  // cat is a copy, so the new entry reaches the document only through the write below.
  cat->set("AcroForm", pdf::Object(ref));
  // Written back under the reference the lookup ended at (a stored bare reference is followed).
  auto target = stored_mut(model, *root);
  if (target) **target = pdf::Object(std::move(*cat));
  return ref;
}

std::vector<ObjectRef> doc_page_list(const DocModel& model) { return pdf::page_list(model.document); }

// A Count of 5 becomes 4 and 0 stays 0; a missing one, or one not held as a direct integer,
// becomes 0.
void decrement_page_count(pdf::Dictionary& pages) {
  std::int64_t count = 0;
  if (const pdf::Object* value = pages.get("Count"); value && value->as_integer())
    count = std::max<std::int64_t>(*value->as_integer() - 1, 0);
  pages.set("Count", pdf::Object(count));
}

// Drops every entry that refers to page, duplicates included; entries that are not references are
// kept.
pdf::Array kids_without_page(const pdf::Array& kids, ObjectRef page) {
  pdf::Array out;
  out.reserve(kids.size());
  for (const pdf::Object& kid : kids)
    if (kid.as_reference() != std::optional<ObjectRef>(page)) out.push_back(kid);
  return out;
}

std::vector<ObjectRef> references_in(const pdf::Array& array) {
  std::vector<ObjectRef> refs;
  for (const pdf::Object& item : array)
    if (auto ref = item.as_reference()) refs.push_back(*ref);
  return refs;
}

pdf::Array references_as_objects(std::span<const ObjectRef> refs) {
  pdf::Array array;
  array.reserve(refs.size());
  for (ObjectRef ref : refs) array.emplace_back(ref);
  return array;
}

std::expected<pdf::Object, DocError> copy_value_for_duplicate(DocModel& model, const pdf::Object& value) {
  return copy_for_duplicate(model, value, 0);
}

}  // namespace vellum::doc
