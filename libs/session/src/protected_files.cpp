#include "vellum/session/protected_files.hpp"

#include "vellum/crypt/protected_files.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::session {

bool is_protected_file(std::span<const std::uint8_t> bytes) {
  if (!crypt::contains_encrypt_marker(bytes)) return false;
  auto parsed = pdf::read_document(bytes);
  if (!parsed) return parsed.error().kind == pdf::PdfError::Kind::Password;
  return pdf::is_encrypted(*parsed);
}

bool is_protected_file(std::span<const std::uint8_t> bytes, const std::expected<pdf::Document, pdf::PdfError>& read) {
  const bool parse_says = read ? pdf::is_encrypted(*read) : read.error().kind == pdf::PdfError::Kind::Password;
  return parse_says && crypt::contains_encrypt_marker(bytes);
}

std::expected<UnlockedFile, SessionError> unlock_protected_file(const pdf::FileBytes& bytes,
                                                                const std::optional<std::string>& password) {
  auto opened = crypt::open_encrypted_pdf(bytes, password.value_or(""));
  if (opened) return std::move(*opened);
  if (!password && opened.error().kind == crypt::CryptError::Kind::WrongPassword)
    return std::unexpected(SessionError::password_required());
  return std::unexpected(from_crypt_error(opened.error()));
}

}  // namespace vellum::session
