/*
 * Gathers what a new file needs from an open document and builds its bytes. The handler found in
 * the look-up decides later, in document_output, whether the plain bytes are sealed or go out as
 * they are.
 */
#include "outputs.hpp"

#include "vellum/session/edit.hpp"

namespace vellum::services {

namespace fs = std::filesystem;

std::expected<fs::path, session::SessionError> working_path_of(session::SessionState& state, session::Handle handle,
                                                               fs::path* file_path,
                                                               std::optional<crypt::SecurityHandler>* handler) {
  // Path and handler are taken in one look-up, so they describe the same entry.
  return session::read_document(state, handle, [&](const session::DocEntry& entry) {
    if (file_path) *file_path = entry.file_path;
    if (handler) *handler = handler_of(entry);
    return entry.working_path;
  });
}

std::optional<crypt::SecurityHandler> handler_of(const session::DocEntry& entry) {
  if (!entry.encryption) return std::nullopt;
  return entry.encryption->handler;
}

std::expected<DocumentOutput, session::SessionError> document_output(
    pdf::FileBytes plain, const std::optional<crypt::SecurityHandler>& handler, const pdf::FullLayout& layout) {
  DocumentOutput output{std::move(plain), std::nullopt};
  if (!handler) return output;
  // Sealing reads output.plain because plain was moved from above; the plain bytes stay in the
  // output beside the sealed ones.
  auto sealed = crypt::seal_new_file(output.plain, *handler, layout);
  if (!sealed) return std::unexpected(session::from_crypt_error(sealed.error()));
  output.protection = crypt::SavedProtection{*handler, std::move(sealed->next)};
  return output;
}

}  // namespace vellum::services
