#pragma once
// The session's side of protected files: telling a protected file from one that merely holds
// the bytes "/Encrypt", and the two calls into the protection layer.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"
#include "vellum/session/protection.hpp"

namespace vellum::session {

// True when the parser finds an Encrypt entry in the file's trailer (or cannot open the file
// without a password). The byte scan runs first, so ordinary files are not parsed twice.
bool is_protected_file(std::span<const std::uint8_t> bytes);
// The same answer for a file already read without a password (read: what the reader answered):
// the parse's verdict comes first, so the byte scan runs only for a file it finds protected.
bool is_protected_file(std::span<const std::uint8_t> bytes, const std::expected<pdf::Document, pdf::PdfError>& read);

// The decrypted file and the protection to keep.
std::expected<std::pair<std::vector<std::uint8_t>, SavedProtection>, CryptError> open_encrypted_pdf(
    std::span<const std::uint8_t> bytes, const std::string& password);

// The plain bytes protected again as the file was when it was opened.
std::expected<std::vector<std::uint8_t>, CryptError> reencrypt_on_save(std::span<const std::uint8_t> bytes,
                                                                       const SavedProtection& protection);

}  // namespace vellum::session
