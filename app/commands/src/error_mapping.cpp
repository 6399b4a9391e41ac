/*
 * Turns errors of the session, engine, OCR and document layers into the CommandError a call
 * rejects with. A session error is sorted by its kind first; a Doc one then goes through
 * doc_error, which inspects the lower error it carries and falls back to plain Doc text. The other
 * converters wrap the lower error's text in one fixed kind.
 */
#include "error_mapping.hpp"

#include <optional>
#include <utility>

#include "vellum/crypt/error.hpp"
#include "vellum/textedit/error.hpp"
#include "vellum/util/text.hpp"

namespace vellum::commands {

namespace {

using records::CommandError;

// The refusals of a text edit that the page words by their reason; the others (a content stream
// that does not decode, the document layer's) stay Doc.
std::optional<CommandError> text_edit_error(const textedit::EditTextError& lower, std::string text) {
  using Kind = textedit::EditTextError::Kind;
  using Reason = CommandError::TextEditReason;
  // With no default label, a kind that has no case here ends at the nullopt below and so stays
  // Doc.
  switch (lower.kind) {
    case Kind::MissingStandardGlyphs: {
      std::string characters;
      // Code points are joined as UTF-8 with no separator: U+00E9 and U+4E2D give one string of 2
      // + 3 = 5 bytes.
      for (char32_t c : lower.characters) util::append_utf8(characters, c);
      return CommandError::text_edit(Reason::MissingCharacters, std::move(text), std::move(characters));
    }
    case Kind::LineTooLong: return CommandError::text_edit(Reason::LineTooLong, std::move(text));
    case Kind::NoRoomBelow: return CommandError::text_edit(Reason::NoRoomBelow, std::move(text));
    case Kind::RunMoved: return CommandError::text_edit(Reason::RunMoved, std::move(text));
    case Kind::UnknownWidths: return CommandError::text_edit(Reason::UnknownWidths, std::move(text));
    case Kind::Decode:
    case Kind::Encode:
    case Kind::Doc: break;
  }
  return std::nullopt;
}

// A Doc error whose cause the page tells apart by kind.
CommandError doc_error(session::SessionError error) {
  // Any other CryptError kind falls through and ends as Doc with its text.
  if (const auto* crypt = error.lower<crypt::CryptError>();
      crypt && crypt->kind == crypt::CryptError::Kind::WrongPassword)
    return CommandError::wrong_password(std::move(error.text));
  if (const auto* edit = error.lower<textedit::EditTextError>()) {
    // The text is copied, not moved: on nullopt the last return still needs it.
    if (auto refused = text_edit_error(*edit, error.text)) return std::move(*refused);
  }
  return CommandError::doc(std::move(error.text));
}

}  // namespace

records::CommandError command_error_from_session_error(session::SessionError error) {
  using Kind = session::SessionError::Kind;
  switch (error.kind) {
    case Kind::Engine: return CommandError::engine(std::move(error.text));
    // The whole error is handed over, since doc_error needs the lower error as well as the text.
    case Kind::Doc: return doc_error(std::move(error));
    case Kind::PasswordRequired: return CommandError::password_required();
    case Kind::Annot: return CommandError::annot(std::move(error.text));
    case Kind::UnknownHandle: return CommandError::unknown_handle(error.handle);
    case Kind::Io: return CommandError::io(std::move(error.text));
  }
  // Reached only by a kind without a case above; its text still goes out, as Doc.
  return CommandError::doc(std::move(error.text));
}

records::CommandError command_error_from_engine_error(const engine::EngineError& error) {
  return records::CommandError::engine(error.message());
}

records::CommandError ocr_cmd_ocr_error(const ocr::OcrError& error) {
  return records::CommandError::ocr(ocr::display_ocr_error(error));
}

// Answers Doc whatever the cause: doc_error's sorting applies to session errors only.
records::CommandError ocr_cmd_doc_error(const doc::DocError& error) {
  return records::CommandError::doc(error.message());
}

}  // namespace vellum::commands
