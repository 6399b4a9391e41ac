#pragma once
// The document-properties reading: descriptive texts from the Info dictionary (the XMP packet
// as fallback) and a few facts about the file. Changing the four editable texts is
// session_set_properties (page_edits.hpp). Locks: "docs" while the model is read, released
// before the working copy is read for its size.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vellum/session/state.hpp"

namespace vellum::session {

struct DocumentProperties {
  std::string title;     // empty when the document has none
  std::string author;
  std::string subject;
  std::string keywords;
  std::optional<std::string> creator;
  std::optional<std::string> producer;
  std::optional<std::string> created;   // ISO 8601 text of CreationDate
  std::optional<std::string> modified;  // of ModDate
  std::uint32_t page_count = 0;
  std::uint64_t file_size = 0;          // the working copy's
  std::string pdf_version;
  bool encrypted = false;               // opened protected: saved protected again
  bool has_xmp = false;
};

// Errors: UnknownHandle, Doc (a document without pages), Io (the working copy unreadable).
std::expected<DocumentProperties, SessionError> session_document_properties(SessionState& state, Handle handle);

}  // namespace vellum::session
