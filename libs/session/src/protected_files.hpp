#pragma once
// Telling a protected file from one that merely holds the bytes "/Encrypt".

#include <cstdint>
#include <span>

namespace vellum::session {

// True when the parser finds an Encrypt entry in the file's trailer (or cannot open the file
// without a password). The byte scan runs first, so ordinary files are not parsed twice.
bool is_protected_file(std::span<const std::uint8_t> bytes);

}  // namespace vellum::session
