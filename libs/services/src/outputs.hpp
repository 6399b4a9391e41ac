#pragma once
// What the operations that write new files from an open document share: finding its working
// copy and its protection, and sealing an output of a protected document with that document's
// own handler (so the same passwords open it). Writing the file the user chose is write_output,
// in the core's state.hpp.

#include <cstdint>
#include <expected>
#include <span>

#include "vellum/crypt/sealed_file.hpp"
#include "vellum/session/state.hpp"

namespace vellum::services {

// The working copy's path (and, when asked, the user's file path and the security handler of a
// protected document, nothing for one that is not) of an open document; "docs" is held only for
// the look-up. Errors: UnknownHandle.
std::expected<std::filesystem::path, session::SessionError> working_path_of(
    session::SessionState& state, session::Handle handle, std::filesystem::path* file_path = nullptr,
    std::optional<crypt::SecurityHandler>* handler = nullptr);

// The security handler of a protected document's entry; nothing for one that is not.
std::optional<crypt::SecurityHandler> handler_of(const session::DocEntry& entry);

// A file written from a document: its plain bytes, and for a protected document the same file
// sealed with the document's handler, which is what is written, and the protection a document
// opened from it keeps.
struct DocumentOutput {
  pdf::FileBytes plain;
  std::optional<crypt::SavedProtection> protection;  // with the sealed file, when sealed
  std::span<const std::uint8_t> bytes() const { return protection ? protection->sealed.bytes.span() : plain.span(); }
};

// The output of plain bytes from a document with the handler (sealed, in the layout given) or
// without one (as it is). Errors: Doc with the protection's text.
std::expected<DocumentOutput, session::SessionError> document_output(
    pdf::FileBytes plain, const std::optional<crypt::SecurityHandler>& handler, const pdf::FullLayout& layout = {});

}  // namespace vellum::services
