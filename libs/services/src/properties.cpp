/*
 * Fills one record with a document's metadata, page count, PDF version, encryption flag and file
 * size, and applies metadata changes as a document edit. Reading goes through
 * session::read_document and a separate read of the working file; changing goes through
 * session::edit_document. Failures of either come back as a SessionError.
 */
#include "vellum/services/properties.hpp"

#include "vellum/doc/page_tree.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/dates.hpp"

namespace vellum::services {

namespace fs = std::filesystem;

std::expected<DocumentProperties, session::SessionError> document_properties(session::SessionState& state,
                                                                             session::Handle handle) {
  DocumentProperties properties;
  fs::path working;
  // The callback writes to properties and working by reference, so neither may be used until
  // read_from has been checked.
  auto read_from = session::read_document(
      state, handle, [&](const session::DocEntry& entry) -> std::expected<void, session::SessionError> {
        const doc::DocModel& model = entry.document;
        metadata::DocProperties read = metadata::doc_read_properties(model);
        auto count = doc::doc_page_count(model);
        if (!count) return std::unexpected(session::from_doc_error(count.error()));
        // An absent title, author, subject or keywords entry becomes an empty string, so the
        // caller cannot tell it from one that is present but empty.
        properties.title = read.title.value_or("");
        properties.author = read.author.value_or("");
        properties.subject = read.subject.value_or("");
        properties.keywords = read.keywords.value_or("");
        properties.creator = std::move(read.creator);
        properties.producer = std::move(read.producer);
        properties.created = std::move(read.created);
        properties.modified = std::move(read.modified);
        properties.has_xmp = read.has_xmp;
        properties.page_count = *count;
        properties.pdf_version = doc::doc_pdf_version(model);
        properties.encrypted = entry.encryption.has_value();
        // Copied out so that the file is read after read_document has returned, not inside its
        // callback.
        working = entry.working_path;
        return {};
      });
  if (!read_from) return std::unexpected(read_from.error());
  // The size is found by reading the whole file, and a failed read fails the call although the
  // metadata was already at hand.
  auto bytes = state.store->read_file(working);
  if (!bytes) return std::unexpected(bytes.error());
  properties.file_size = bytes->size();
  return properties;
}

std::expected<session::DocInfo, session::SessionError> set_properties(session::SessionState& state,
                                                                      session::Handle handle,
                                                                      const PropertiesChange& change) {
  // A second reading of the clock: the write stamps ModDate itself.
  return session::edit_document(state, handle, [&](doc::DocModel& model) {
    return metadata::doc_change_properties(model, change, static_cast<std::int64_t>(util::unix_now()));
  });
}

}  // namespace vellum::services
