#include "vellum/services/properties.hpp"

#include "vellum/doc/page_tree.hpp"
#include "vellum/metadata/info.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::session {

std::expected<DocumentProperties, SessionError> session_document_properties(SessionState& state, Handle handle) {
  DocumentProperties properties;
  fs::path working;
  auto read_from = read_document(state, handle, [&](const DocEntry& entry) -> std::expected<void, SessionError> {
    const doc::DocModel& model = entry.document;
    metadata::DocProperties read = metadata::doc_read_properties(model);
    auto count = doc::doc_page_count(model);
    if (!count) return std::unexpected(from_doc_error(count.error()));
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
    working = entry.working_path;
    return {};
  });
  if (!read_from) return std::unexpected(read_from.error());
  auto bytes = state.store->read_file(working);
  if (!bytes) return std::unexpected(bytes.error());
  properties.file_size = bytes->size();
  return properties;
}

}  // namespace vellum::session
