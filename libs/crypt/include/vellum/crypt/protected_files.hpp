#pragma once
// Opening password-protected files and protecting them again on save. A protected file is
// edited as a decrypted working copy; on save it is written back protected. Where its handler
// is a revision 5 or 6 AES-256 one, the saved file carries the same Encrypt dictionary, ID and
// file key, so both its passwords keep working; otherwise it is protected afresh (revision 6)
// with the password it was opened with.
//
// What is kept lives in memory only; the password and the key reach no file except as the
// protection of a saved output, and are wiped when the value goes.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/crypt/error.hpp"
#include "vellum/crypt/secret.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::crypt {

using Bytes = std::vector<std::uint8_t>;

// A file's protection as it can be written again unchanged.
struct ReusableEncryption {
  std::optional<pdf::Object> id;  // the trailer's ID as the file had it
  pdf::Dictionary encrypt_dict;   // every entry as stored (its strings are never encrypted)
  SecretBytes file_key;           // 32 bytes
};

// What is kept for a document opened with its password.
struct SavedProtection {
  std::optional<ReusableEncryption> reusable;  // present when the protection can be reproduced
  SecretBytes password;                        // the password that opened the file, as UTF-8
  std::int32_t permissions = 0;                // the file's P (its low 32 bits)
  bool password_is_owner = false;              // that password is the file's owner password
};

// True when the eight bytes "/Encrypt" occur anywhere in the file (a plain scan, no parsing:
// they may stand inside a stream or a string).
bool contains_encrypt_marker(std::span<const std::uint8_t> bytes);

// The decrypted file (written anew, with a classic cross-reference table and no Encrypt) and
// the protection to keep, from one authenticated load. Without the marker: a copy of the bytes
// and no protection. A password the file refuses is tried once more in its SASLprep form
// (RFC 4013) when the file's handler is revision 5 or 6, as ISO 32000-2 asks of readers.
// Errors: WrongPassword; Read (a file that does not load, or whose handler dictionary or P
// cannot be read: such a file is refused rather than opened unprotected); Write.
std::expected<std::pair<Bytes, std::optional<SavedProtection>>, CryptError> open_encrypted_pdf(
    std::span<const std::uint8_t> bytes, std::string_view password);

// The working copy's bytes protected again: with the file's own Encrypt dictionary, ID and key
// when reusable; otherwise afresh with the password as user password, the same password as
// owner password when it was the owner's (else 24 random bytes as 48 hexadecimal digits, kept
// nowhere) and P put in order ((P AND 0xF3C) OR 0xFFFFF0C0). Errors: those of
// load_for_protection, Randomness, Encrypt, Write.
std::expected<Bytes, CryptError> reencrypt_on_save(std::span<const std::uint8_t> bytes, const SavedProtection& protection);

// --- helpers of the reusability test ---------------------------------------------------------

// The bytes of the name under key, or nothing when absent or not a name.
std::optional<std::string> dict_name_entry(const pdf::Dictionary& dict, std::string_view key);
// True without EFF; else true when EFF and StmF are both names with the same bytes, or neither
// is a name.
bool eff_matches_stream_filter(const pdf::Dictionary& encrypt);
// True when CF is a direct dictionary holding, under filter, a direct dictionary whose CFM is
// the name AESV3.
bool crypt_filter_is_aesv3(const pdf::Dictionary& encrypt, std::string_view filter);
// The P of a stored handler dictionary: its integer's low 32 bits, or nothing.
std::optional<std::int32_t> permission_entry(const pdf::Dictionary& encrypt);
// Whether the handler can be written again as it is: V 5, R 5 or 6, EncryptMetadata not false,
// StmF a name that StrF (and EFF, when given) repeats, its crypt filter AESV3, a 32-byte key.
bool is_reusable_handler(const pdf::Dictionary& encrypt, std::size_t key_length);
ReusableEncryption capture_reusable_encryption(const pdf::Dictionary& encrypt, const pdf::Dictionary& trailer,
                                               const SecretBytes& file_key);
// Appends each byte as two lower-case hexadecimal digits.
void append_hex(std::span<const std::uint8_t> bytes, std::string& text);

// The SASLprep form (RFC 4013) of a password, or nothing when the profile refuses it (for
// instance for an unassigned or prohibited character).
std::optional<std::string> saslprep(std::string_view password);

}  // namespace vellum::crypt
