#pragma once
// Opening password-protected files. A protected file is edited as a decrypted working copy; its
// Standard security handler (Encrypt dictionary, ID and file key, whatever its revision) and the
// protected file itself are kept beside it for as long as the document is open, so every save
// and every file written from it is sealed with that same handler (sealed_file.hpp) and opens
// with the same passwords.
//
// What is kept lives in memory only; the key reaches no file except as the protection of a
// written output, and is wiped when the value goes. The password itself is not kept.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/crypt/error.hpp"
#include "vellum/crypt/sealed_file.hpp"
#include "vellum/crypt/secret.hpp"
#include "vellum/pdf/object.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::crypt {

using Bytes = std::vector<std::uint8_t>;

// True when the eight bytes "/Encrypt" occur anywhere in the file (a plain scan, no parsing:
// they may stand inside a stream or a string).
bool contains_encrypt_marker(std::span<const std::uint8_t> bytes);

// The decrypted file (written anew with the same object numbers, a classic cross-reference
// table and no Encrypt) and the protection to keep, from one authenticated load. Without the
// marker: a copy of the bytes and no protection. The plain copy never hands a new object a
// number the protected file already uses (a null object holds its highest number where the
// plain copy would end below it), so its updates can be sealed onto the protected file as they
// are. A password the file refuses is tried once more in its SASLprep form (RFC 4013) when the
// file's handler is revision 5 or 6, as ISO 32000-2 asks of readers. A file whose handler seals
// only its embedded files (attachments_only_handler) opens without a password as other readers
// open it: with an empty password that does not authenticate, its objects are read as they are
// stored and the handler is kept without a key, so every save writes the embedded files' sealed
// bytes again as they were. Errors: WrongPassword;
// Read (a file that does not load, or whose handler cannot be read or written again: such a
// file is refused rather than opened with another protection than its own); Write.
std::expected<std::pair<Bytes, std::optional<SavedProtection>>, CryptError> open_encrypted_pdf(
    const pdf::FileBytes& bytes, std::string_view password);

// The SASLprep form (RFC 4013) of a password, the one preparation of both ways a password is
// used: protecting hashes it, opening tries it after the password as typed. Soft hyphens and
// the like go, other spaces become U+0020, compatibility forms fold under NFKC (full-width
// letters, the ligature U+FB01 as "fi", the numeral U+2163 as "IV", a decomposed e and U+0301
// as U+00E9). It is prepared as a query, so code points that Unicode 3.2 left unassigned (emoji)
// pass as they are. Nothing when the profile refuses the password: a prohibited character (a
// control character, U+0000, private use, a non-character, ...), right-to-left text that breaks
// the bidi rule, text that is not UTF-8, or more than 4096 bytes.
std::optional<std::string> saslprep(std::string_view password);

}  // namespace vellum::crypt
