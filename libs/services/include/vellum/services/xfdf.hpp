#pragma once
// XFDF exchange of an open document's annotations: the export reads the model under "docs" and
// writes the text without the lock; the import parses before any lock and adds the annotations
// as one edit (an incremental update under a new handle), even when nothing was imported.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "vellum/session/state.hpp"
#include "vellum/xfdf/import.hpp"

namespace vellum::services {

struct XfdfExport {
  std::string text;            // the XFDF document
  std::uint64_t exported = 0;  // the annotations it holds
  std::string suggested_name;  // the user file's name with ".xfdf" for ".pdf", or "annotations.xfdf"
};

// The document's annotations as XFDF, naming the user's file (its last component) as the source.
// Nothing changes. Errors: UnknownHandle; Doc with the XFDF error's text.
std::expected<XfdfExport, session::SessionError> export_xfdf(session::SessionState& state, session::Handle handle);

// The file's highlights, underlines, strike-outs, ink and notes added to the document. A file that
// does not parse is refused before the document is touched. Errors: Doc "this doesn't look like an
// XFDF file: ..." and Doc with the XFDF error's text (a page count that cannot be read, a record
// the builder refuses); UnknownHandle; and those of the edit sequence.
std::expected<std::pair<session::DocInfo, xfdf::XfdfImportSummary>, session::SessionError> import_xfdf(
    session::SessionState& state, session::Handle handle, std::span<const std::uint8_t> text);

}  // namespace vellum::services
