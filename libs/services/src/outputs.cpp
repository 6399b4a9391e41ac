#include "outputs.hpp"

#include "vellum/session/edit.hpp"

namespace vellum::session {

std::expected<fs::path, SessionError> working_path_of(SessionState& state, Handle handle, fs::path* file_path,
                                                      std::optional<crypt::SecurityHandler>* handler) {
  return read_document(state, handle, [&](const DocEntry& entry) {
    if (file_path) *file_path = entry.file_path;
    if (handler) *handler = handler_of(entry);
    return entry.working_path;
  });
}

std::optional<crypt::SecurityHandler> handler_of(const DocEntry& entry) {
  if (!entry.encryption) return std::nullopt;
  return entry.encryption->handler;
}

std::expected<DocumentOutput, SessionError> document_output(pdf::FileBytes plain,
                                                            const std::optional<crypt::SecurityHandler>& handler,
                                                            const pdf::FullLayout& layout) {
  DocumentOutput output{std::move(plain), std::nullopt};
  if (!handler) return output;
  auto sealed = crypt::seal_new_file(output.plain, *handler, layout);
  if (!sealed) return std::unexpected(from_crypt_error(sealed.error()));
  output.protection = crypt::SavedProtection{*handler, std::move(sealed->next)};
  return output;
}

}  // namespace vellum::session
