#pragma once
// Telling a protected file from one that merely holds the bytes "/Encrypt".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vellum/crypt/protected_files.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/error.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/session/error.hpp"

namespace vellum::session {

// True when the parser finds an Encrypt entry in the file's trailer (or cannot open the file
// without a password). The byte scan runs first, so ordinary files are not parsed twice.
bool is_protected_file(std::span<const std::uint8_t> bytes);
// The same answer for a file already read without a password (read: what the reader answered):
// the parse's verdict comes first, so the byte scan runs only for a file it finds protected.
bool is_protected_file(std::span<const std::uint8_t> bytes, const std::expected<pdf::Document, pdf::PdfError>& read);

// A protected file's plain bytes and protection, unlocked the way opening a document unlocks
// it: without a password the empty one is tried (a file with an empty user password opens
// without asking) and its refusal is PasswordRequired; a given password the file refuses
// answers the crypt error ("that password didn't open the document"), as do files that cannot
// be unlocked at all.
using UnlockedFile = std::pair<crypt::Bytes, std::optional<crypt::SavedProtection>>;
std::expected<UnlockedFile, SessionError> unlock_protected_file(const pdf::FileBytes& bytes,
                                                                const std::optional<std::string>& password);

// What of a file's end is looked at for its trailer's Encrypt entry before the file is read
// whole: the last part of the file, where the newest trailer of a classic table stands, and the
// start of the object that startxref (read as pdf::startxref_offset reads it, within that last
// part) points at, where a cross-reference stream's dictionary stands.
inline constexpr std::size_t kTrailerTailBytes = std::size_t{64} << 10;
static_assert(kTrailerTailBytes >= pdf::kStartxrefTailBytes, "the tail read holds where startxref is looked for");
inline constexpr std::size_t kXrefStreamHeadBytes = std::size_t{4} << 10;

// A protected file at path unlocked as unlock_protected_file does, straight from the file, so
// that its working copy is written once, as the plain side, and nothing of the protected bytes
// is copied or opened in the engine first. Nothing, having read only the file's end, when that
// names no Encrypt (the open reads the file as any other, and still finds a protection this
// look missed), and nothing for a file that is not protected or that cannot be read here (the
// open answers why). Errors: those of unlock_protected_file.
std::expected<std::optional<UnlockedFile>, SessionError> unlock_protected_source(
    const std::filesystem::path& path, const std::optional<std::string>& password);

}  // namespace vellum::session
