#pragma once
// An open PDF as the document layer holds it, its two saves, and the object access every
// operation of the layer (and the feature libraries) goes through.
//
// Ownership: a DocModel is a plain value owned by its caller; nothing here keeps a reference to
// it. Reading operations answer copies (stream data shared, never copied); doc_dict_mut answers
// a pointer into the model that stays valid until that object is replaced or removed. base and
// document (and copies of a model) share the objects none of them has changed, so a change made
// through such a pointer belongs before the model is next copied or saved, never after.
//
// A loaded model holds the file's bytes once (bytes) and reads an object only when something
// first reaches it; stream data stays a view into bytes until it is changed.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/error.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/object.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::doc {

using pdf::ObjectRef;

struct DocModel {
  pdf::Document base;      // the objects as of the last load or save; never edited; updates compare against it
  pdf::Document document;  // what every operation reads and changes
  pdf::FileBytes bytes;    // the exact bytes of the revision last loaded or saved, shared
};

// --- loading and saving --------------------------------------------------------------------

// Parses a file (a copy of the bytes is kept). Errors: Load with the reader's text.
std::expected<DocModel, DocError> doc_load(std::span<const std::uint8_t> bytes);
// The same over bytes the model may keep as they are (a mapped file, the bytes of a revision
// already held).
std::expected<DocModel, DocError> doc_load_shared(pdf::FileBytes bytes);

// Appends the objects that differ from base to bytes and answers the whole new file, which
// becomes the new base revision. When the file's startxref does not point at a usable
// cross-reference section, or its cross-reference data had to be rebuilt when it was read (so
// its sections do not say what the model holds), writes the full rewrite instead. A page-tree
// node whose Count differs from the pages the page list finds below it gets the right Count,
// written with the update (both saves). Errors: Write (also for a model
// whose trailer names Encrypt: "the document is encrypted"); on failure nothing changes.
std::expected<pdf::Bytes, DocError> doc_save_incremental(DocModel& model);

// Drops the unreachable objects from document and writes the whole file anew, which becomes the
// new base revision. Errors: Write (an encrypted model is refused); on failure only the removal
// of unreachable objects and the correction of page-tree counts have happened.
std::expected<pdf::Bytes, DocError> doc_save_full(DocModel& model);

// Where doc_save_full_into writes: the file piece by piece as it is written (false: the piece
// could not be written), then, once all is written, the written file as bytes the model may keep
// (a mapping of the file written, say; nothing when it cannot be had).
struct FullSaveTarget {
  pdf::ByteSink write;
  std::function<std::optional<pdf::FileBytes>()> written;
};
// doc_save_full through target, never holding the whole file in memory: objects the model has
// not read are only looked at as they are written, and stay unread. The bytes target.written()
// gives become model.bytes (answered shared). Errors: as doc_save_full, and Write when target
// refuses a piece or gives nothing back; on failure only the removal of unreachable objects and
// the correction of page-tree counts have happened.
std::expected<pdf::FileBytes, DocError> doc_save_full_into(DocModel& model, const FullSaveTarget& target);

// The two saves as an edit commits them: the model becomes the written revision exactly as
// doc_load of the new file would give it (base and document equal, objects as the file holds
// them, numbering from the file's highest), without reading the file again (an update's objects
// are read back from the update alone). Answers the new file, shared: it is model.bytes. The
// errors of the saves above, and Load should the written file not read back.
std::expected<pdf::FileBytes, DocError> doc_save_incremental_revision(DocModel& model);
std::expected<pdf::FileBytes, DocError> doc_save_full_revision(DocModel& model);

// The header version, or the catalog's Version name when that is the higher version.
std::string doc_pdf_version(const DocModel& model);

// --- object access on document ---------------------------------------------------------------

// Adds an object under the running highest number + 1, generation 0.
ObjectRef doc_add_object(DocModel& model, pdf::Object value);
// The stored object; a stored bare reference is followed to its target. Errors: Load.
std::expected<pdf::Object, DocError> doc_object(const DocModel& model, ObjectRef ref);
// The target when value is a reference that resolves, else value itself.
pdf::Object doc_resolve(const DocModel& model, const pdf::Object& value);
// Errors: Load; NotADictionary(ref) for another kind (a stream's dictionary is not answered here).
std::expected<pdf::Dictionary, DocError> doc_dict(const DocModel& model, ObjectRef ref);
// The dictionary of a dictionary or stream object, for change in place. Errors: Load; NotADictionary.
std::expected<pdf::Dictionary*, DocError> doc_dict_mut(DocModel& model, ObjectRef ref);
// Errors: Load; NotADictionary(ref) when the object is not an array.
std::expected<pdf::Array, DocError> doc_array(const DocModel& model, ObjectRef ref);
// The stream's data decoded through its filters, or its stored bytes when decoding fails.
// Errors: Load; NotADictionary(ref) when the object is not a stream.
std::expected<pdf::Bytes, DocError> doc_stream_content(const DocModel& model, ObjectRef ref);
// Replaces or inserts the object; the running highest number is not raised.
void doc_set_object(DocModel& model, ObjectRef ref, pdf::Object value);

// The rect when value (or the array it references) holds exactly four integers or reals;
// an entry that is a reference is followed once.
std::optional<util::Rect> read_rect(const DocModel& model, const pdf::Object& value);

// A copy of the Info dictionary (trailer reference or direct dictionary); empty otherwise.
pdf::Dictionary doc_info_dict(const DocModel& model);
// Replaces the Info object under its reference, or adds it and points the trailer's Info at it.
void doc_set_info_dict(DocModel& model, pdf::Dictionary info);
// The catalog's Metadata when it is a reference to a stream.
std::optional<ObjectRef> doc_metadata_ref(const DocModel& model);
void doc_remove_metadata(DocModel& model);
void doc_remove_acroform(DocModel& model);
// The AcroForm dictionary's reference, made indirect first when needed.
// Errors: NoPagesRoot when the trailer's Root is not a reference; Load or NotADictionary(root).
std::expected<ObjectRef, DocError> doc_acroform_ref(DocModel& model);

// The pages in page-tree order (page number i + 1 at index i).
std::vector<ObjectRef> doc_page_list(const DocModel& model);

}  // namespace vellum::doc
