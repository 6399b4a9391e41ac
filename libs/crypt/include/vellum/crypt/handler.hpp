#pragma once
// A protected file's Standard security handler (revisions 2 to 6) as it is kept while the
// document is open, and the sealing of objects written into a file under it (ISO 32000-2, 7.6):
// RC4 and AES-128 with a key per object (from the file key and the object's number and
// generation), AES-256 with the file key itself. What readers take in the clear stays so: the
// Encrypt dictionary, a signature's Contents, the metadata stream of a handler that leaves
// metadata plain, and whatever an Identity crypt filter names.
//
// The key is held as SecretBytes, wiped when the value goes.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vellum/crypt/error.hpp"
#include "vellum/crypt/secret.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::crypt {

enum class CryptMethod { None, Rc4, Aes128, Aes256 };

struct SecurityHandler {
  pdf::Object encrypt;  // the trailer's Encrypt entry as the file holds it: a reference or the dictionary
  pdf::Dictionary
      dictionary;  // the Encrypt dictionary, every entry as stored (never encrypted), references inside followed
  std::optional<pdf::Object> id;  // the trailer's ID; none when the file has none (the older key derivations use it)
  SecretBytes file_key;
  CryptMethod strings = CryptMethod::None;
  CryptMethod streams = CryptMethod::None;
  CryptMethod embedded_files = CryptMethod::None;
  bool encrypt_metadata = true;
  std::vector<std::pair<std::string, CryptMethod>> filters;  // the named crypt filters, for a stream's own Crypt filter
  // A handler without its key (attachments_only_handler): the SHA-256 of each embedded file's
  // sealed bytes as read. Only those are written again; an embedded file it cannot seal (a new
  // one, one from another file) makes the write fail rather than be written unreadable.
  std::optional<std::vector<std::array<std::uint8_t, 32>>> sealed_as_read;

  // The Encrypt dictionary's own object, when the trailer names it by reference.
  std::optional<pdf::ObjectRef> encrypt_ref() const { return encrypt.as_reference(); }
};

// The handler of a file from its authenticated load (the document as read, its trailer still
// naming Encrypt) and the file key the load found. Errors: Read "its encryption dictionary
// cannot be read" (no dictionary, or no P), Read "its security handler ... cannot be written
// again" (a handler other than Standard, a V or crypt filter method this module does not know,
// a key whose length does not fit the method): such a file is refused rather than saved with
// another protection than its own.
std::expected<SecurityHandler, CryptError> read_security_handler(const pdf::Document& document,
                                                                 std::span<const std::uint8_t> file_key);

// The crypt filter a stream's dictionary names of its own: its first filter Crypt, with the
// name its DecodeParms give (Identity when they give none). Nothing when its first filter is
// not Crypt. The view points into dict.
std::optional<std::string_view> own_crypt_filter(const pdf::Dictionary& dict);

// The handler of a file whose Standard handler (V 5) seals nothing but its embedded files: its
// strings and streams are plain (StmF and StrF Identity, no stream naming a crypt filter of its
// own) and its embedded files are sealed with AES-256 under a key only a password gives. Such a
// file reads as plain for its pages; the embedded files keep the bytes they were read with,
// which this handler writes again as they are (no key, every method None), so a file written
// under it opens with the password as the original does. entry is the trailer's Encrypt entry
// as the file holds it. Nothing when the handler seals anything else, or is not one this
// module writes again. The embedded files' sealed bytes are noted from the document's streams.
std::optional<SecurityHandler> attachments_only_handler(const pdf::Document& document, const pdf::Object& entry);

// The object as it stands in a file under the handler as object ref: every string and stream
// sealed with the method of its kind (the Encrypt dictionary's own object answered as it is).
// Errors: Randomness (an AES initialisation vector), Encrypt.
std::expected<pdf::Object, CryptError> seal_object(const SecurityHandler& handler, pdf::ObjectRef ref,
                                                   const pdf::Object& object);

// seal_object as the writers' stage for a file under handler, which must outlive it.
pdf::ObjectSeal object_seal(const SecurityHandler& handler);

// The key the older handlers seal one object with (algorithm 1 of ISO 32000-2, 7.6.3.2): MD5 of
// the file key, the number's low three and the generation's two bytes, least significant
// first, and "sAlT" for AES; its first min(n + 5, 16) bytes.
SecretBytes object_key(const SecretBytes& file_key, pdf::ObjectRef ref, bool aes);

}  // namespace vellum::crypt
