#pragma once
// Protecting a PDF held in memory with the Standard security handler of ISO 32000-2 at
// revision 6: AES-256 for every string and stream, a fresh random file key, user and owner
// passwords and the permission value P. Bytes in, bytes out; no file is touched, no state kept.
// Keys, salts and passwords live only for one call and are wiped afterwards.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/crypt/error.hpp"
#include "vellum/crypt/secret.hpp"
#include "vellum/pdf/document.hpp"

namespace vellum::crypt {

using Bytes = std::vector<std::uint8_t>;

// What a reader of the protected file is allowed. Value-initialised, everything is refused.
struct EncryptPermissions {
  bool print = false;
  bool modify = false;
  bool copy = false;
  bool annotate = false;
  bool fill_forms = false;
  bool accessibility = false;
  bool assemble = false;
  bool print_high_quality = false;
};

// The bits that are always set (7, 8 and 13 to 32); bits 1 and 2 stay clear.
inline constexpr std::uint32_t kFixedPermissionBits = 0xFFFFF0C0;
// The eight permission bits (3 to 6 and 9 to 12).
inline constexpr std::uint32_t kPermissionBits = 0x00000F3C;

// P of the permissions: the fixed bits and one bit per allowed permission (print 4, modify 8,
// copy 16, annotate 32, fill forms 256, accessibility 512, assemble 1024, high-quality print
// 2048). All allowed: -4; none: -3904.
std::int32_t permission_value(const EncryptPermissions& permissions);

// Protects a PDF with P from the permissions, each password hashed in its prepared form
// (prepared_password), so the copy opens with any form a reader's preparation turns into the
// same text. Errors: PasswordRequired for an empty user password, UnusablePassword for a
// password that fails password_is_usable (both before anything is read), and those of
// write_standard_security_v5.
std::expected<Bytes, CryptError> encrypt_pdf_bytes(std::span<const std::uint8_t> pdf, std::string_view user_password,
                                                   std::string_view owner_password,
                                                   const EncryptPermissions& permissions);

// Protects a PDF with the given P (written as it is, so callers pass a value they have put in
// order). Passwords count by their UTF-8 bytes as given (the caller prepares them), at most their
// first 127; an empty owner password is the user password. A new file key, salts, Perms filler and
// initialisation vectors each call, so two protections of one file differ. Errors: Read,
// AlreadyEncrypted, NoPages (load_for_protection), Randomness, Encrypt, Write.
std::expected<Bytes, CryptError> write_standard_security_v5(std::span<const std::uint8_t> pdf,
                                                            std::string_view user_password,
                                                            std::string_view owner_password, std::int32_t p);

// Loads a file to be protected: Read when it does not load (with the reader's text),
// AlreadyEncrypted when its trailer names Encrypt, NoPages when it has no pages.
std::expected<pdf::Document, CryptError> load_for_protection(std::span<const std::uint8_t> pdf);

// Encrypts every string and stream of every object of the document with the file key (32
// bytes, AES-256 as the handler's sealing does it, signature Contents kept in the clear) as it
// is written, adds the Encrypt dictionary as a new object (one above the highest number) that the
// trailer names, sets the trailer's ID (the given one; else the document's own; else a new
// random one, the same 16 bytes twice), sets each Pages node's Count to the pages found below it
// and writes the whole file with a classic cross-reference table. The Encrypt dictionary and the
// trailer's strings stay clear. Errors: Randomness, Encrypt, Write. The document gets the
// Encrypt dictionary, ID and counts.
std::expected<Bytes, CryptError> encrypt_and_serialize(pdf::Document& document, const SecretBytes& file_key,
                                                       const pdf::Dictionary& encrypt_dict,
                                                       const std::optional<pdf::Object>& id, std::size_t input_length);

// The revision 6 password hash (ISO 32000-2, algorithm 2.B) of a password of at most 127 bytes
// with an 8-byte salt and 0 or 48 bytes of user data: 32 bytes.
SecretBytes r6_password_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                             std::span<const std::uint8_t> user_data);

// The file key encrypted with AES-256-CBC under the intermediate key, zero IV, no padding.
// Errors: Encrypt "intermediate key must be 32 bytes".
std::expected<Bytes, CryptError> wrap_file_key(const SecretBytes& intermediate_key, const SecretBytes& file_key);

// The Perms block: P (four bytes, least significant first), four 0xFF, "T", "adb" and four
// random bytes, encrypted as one AES-256 block under the file key. Errors: Randomness.
std::expected<Bytes, CryptError> compute_perms(const SecretBytes& file_key, std::int32_t p);

// A fresh 16-byte IV followed by the AES-256-CBC ciphertext of the data with PKCS#7 padding:
// 16 + 16 × (n / 16 + 1) bytes. Errors: Randomness, Encrypt "data encryption failed".
std::expected<Bytes, CryptError> encrypt_data(std::span<const std::uint8_t> data, const SecretBytes& file_key);

// Cryptographically strong random bytes. Errors: Randomness with the source's description.
std::expected<SecretBytes, CryptError> random_bytes(std::size_t count);
std::expected<SecretBytes, CryptError> random_salt();  // 8 bytes

// Whether a password can protect a file: empty, or one that SASLprep (RFC 4013), which readers
// apply to a revision 6 password, does not refuse.
bool password_is_usable(std::string_view password);

// The bytes a password is hashed as: its SASLprep form (saslprep in protected_files.hpp, the
// same that opening tries); empty for an empty password. Errors: UnusablePassword.
std::expected<SecretBytes, CryptError> prepared_password(std::string_view password);

// A password's bytes as the revision 6 hash takes them: UTF-8 as given, cut to 127 bytes.
SecretBytes password_bytes(std::string_view password);

}  // namespace vellum::crypt
