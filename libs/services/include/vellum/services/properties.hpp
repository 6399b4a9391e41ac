#pragma once
// The document properties: reading the descriptive texts from the Info dictionary (the XMP
// packet as fallback) with a few facts about the file, and changing the four editable texts.
// Locks: "docs" while the model is read, released before the working copy is read for its size.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vellum/metadata/properties.hpp"
#include "vellum/session/state.hpp"

namespace vellum::services {

struct DocumentProperties {
  std::string title;  // empty when the document has none
  std::string author;
  std::string subject;
  std::string keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> created;   // ISO 8601 text of CreationDate
  std::optional<std::string> modified;  // of ModDate
  std::uint32_t page_count = 0;
  std::uint64_t file_size = 0;  // the working copy's
  std::string pdf_version;
  bool encrypted = false;  // opened protected: saved protected again
  bool has_xmp = false;
};

// Errors: UnknownHandle, Doc (a document without pages), Io (the working copy unreadable).
std::expected<DocumentProperties, session::SessionError> document_properties(session::SessionState& state,
                                                                             session::Handle handle);

// The four editable properties; one that is absent keeps its value, an empty or blank text
// removes it. The XMP packet is brought into line. One edit_document, saved as an incremental
// update with the ModDate stamped; the document layer's errors are Doc with their text.
using PropertiesChange = metadata::PropertiesChange;
std::expected<session::DocInfo, session::SessionError> set_properties(session::SessionState& state,
                                                                      session::Handle handle,
                                                                      const PropertiesChange& change);

}  // namespace vellum::services
