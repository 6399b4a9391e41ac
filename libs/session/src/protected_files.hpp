#pragma once
// Telling a protected file from one that merely holds the bytes "/Encrypt".

#include <cstdint>
#include <expected>
#include <span>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"

namespace vellum::session {

// True when the parser finds an Encrypt entry in the file's trailer (or cannot open the file
// without a password). The byte scan runs first, so ordinary files are not parsed twice.
bool is_protected_file(std::span<const std::uint8_t> bytes);
// The same answer for a file already read without a password (read: what the reader answered):
// the parse's verdict comes first, so the byte scan runs only for a file it finds protected.
bool is_protected_file(std::span<const std::uint8_t> bytes, const std::expected<pdf::Document, pdf::PdfError>& read);

}  // namespace vellum::session
