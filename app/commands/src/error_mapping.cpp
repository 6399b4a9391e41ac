#include "error_mapping.hpp"

#include <utility>

namespace vellum::commands {

records::CommandError command_error_from_session_error(session::SessionError error) {
  using Kind = session::SessionError::Kind;
  using records::CommandError;
  switch (error.kind) {
    case Kind::Engine: return CommandError::engine(std::move(error.text));
    case Kind::Doc: return CommandError::doc(std::move(error.text));
    case Kind::PasswordRequired: return CommandError::password_required();
    case Kind::Annot: return CommandError::annot(std::move(error.text));
    case Kind::UnknownHandle: return CommandError::unknown_handle(error.handle);
    case Kind::Io: return CommandError::io(std::move(error.text));
  }
  return CommandError::doc(std::move(error.text));
}

records::CommandError command_error_from_engine_error(const engine::EngineError& error) {
  return records::CommandError::engine(error.message());
}

records::CommandError ocr_cmd_ocr_error(const ocr::OcrError& error) {
  return records::CommandError::ocr(ocr::display_ocr_error(error));
}

records::CommandError ocr_cmd_doc_error(const doc::DocError& error) { return records::CommandError::doc(error.message()); }

}  // namespace vellum::commands
