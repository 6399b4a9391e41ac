#include "protected_files.hpp"

#include "vellum/pdf/reader.hpp"

namespace vellum::session {

bool is_protected_file(std::span<const std::uint8_t> bytes) {
  if (!contains_encrypt_marker(bytes)) return false;
  auto parsed = pdf::read_document(bytes);
  if (!parsed) return parsed.error().kind == pdf::PdfError::Kind::Password;
  return pdf::is_encrypted(*parsed);
}

bool is_protected_file(std::span<const std::uint8_t> bytes, const std::expected<pdf::Document, pdf::PdfError>& read) {
  const bool parse_says = read ? pdf::is_encrypted(*read) : read.error().kind == pdf::PdfError::Kind::Password;
  return parse_says && contains_encrypt_marker(bytes);
}

// Protected files are refused until the protection layer exists, with a text that tells the
// user why instead of asking for the password again.
std::expected<std::pair<std::vector<std::uint8_t>, SavedProtection>, CryptError> open_encrypted_pdf(
    std::span<const std::uint8_t>, const std::string&) {
  return std::unexpected(
      CryptError{CryptError::Kind::Encrypt, "opening password-protected documents is not supported yet"});
}

std::expected<std::vector<std::uint8_t>, CryptError> reencrypt_on_save(std::span<const std::uint8_t>,
                                                                       const SavedProtection&) {
  return std::unexpected(
      CryptError{CryptError::Kind::Encrypt, "saving password-protected documents is not supported yet"});
}

}  // namespace vellum::session
