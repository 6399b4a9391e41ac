// The Standard security handler at revision 6: key material, the handler's strings, and the
// encryption of a loaded document's objects.

#include "vellum/crypt/protect.hpp"

#include <algorithm>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "aes.hpp"
#include "vellum/crypt/handler.hpp"
#include "vellum/crypt/protected_files.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::crypt {
namespace {

using pdf::Object;

// Turns a plain PDF into one sealed with AES-256 that opens with a user or an owner password. The
// bytes are loaded and checked first, then a random file key is made and wrapped once under each
// password, and the key material goes into an Encrypt dictionary before the whole document is
// written through a sealing handler. The user entries must be finished before the owner entries,
// because the owner hashes take the user entry as input. Failures come back as CryptError values,
// and nothing is written to the caller's input.
constexpr std::size_t kMaxPasswordBytes = 127;
constexpr std::size_t kFileKeyBytes = 32;
constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kIdBytes = 16;
// The output is reserved at the input's length and this much more.
constexpr std::size_t kOutputSlack = 4096;

// Takes the oldest entry off OpenSSL's error queue. An empty queue gives code 0, for which there
// is no OpenSSL text, so a fixed sentence stands in.
std::string openssl_error_text() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "the system random source failed";
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Parts are joined in the order given with no separator or length between them, so the order at
// each call is part of the format. An empty span adds nothing.
Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out;
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The two Length entries use different units: 32 is bytes in the crypt filter, 256 is bits in the
// outer dictionary. EncryptMetadata must agree with the 'T' that compute_perms seals into Perms,
// and P with the number sealed there, since readers compare them.
pdf::Dictionary standard_encrypt_dict(const Bytes& u, const Bytes& ue, const Bytes& o, const Bytes& oe, std::int32_t p,
                                      const Bytes& perms) {
  auto hex = [](const Bytes& bytes) { return Object::hex(std::string(bytes.begin(), bytes.end())); };
  pdf::Dictionary crypt_filter;
  crypt_filter.set("CFM", Object::name("AESV3"));
  crypt_filter.set("AuthEvent", Object::name("DocOpen"));
  crypt_filter.set("Length", Object(32));
  pdf::Dictionary filters;
  filters.set("StdCF", Object(std::move(crypt_filter)));
  pdf::Dictionary dict;
  dict.set("Filter", Object::name("Standard"));
  dict.set("V", Object(5));
  dict.set("R", Object(6));
  dict.set("Length", Object(256));
  dict.set("CF", Object(std::move(filters)));
  dict.set("StmF", Object::name("StdCF"));
  dict.set("StrF", Object::name("StdCF"));
  dict.set("U", hex(u));
  dict.set("UE", hex(ue));
  dict.set("O", hex(o));
  dict.set("OE", hex(oe));
  dict.set("P", Object(static_cast<std::int64_t>(p)));
  dict.set("Perms", hex(perms));
  dict.set("EncryptMetadata", Object(true));
  return dict;
}

}  // namespace

// Starts from the fixed bits and only ever adds to them: print and copy together add 4 + 16 = 20.
// The sum is built unsigned and cast at the end because P is stored as a signed 32-bit number,
// negative when the top bit is set.
std::int32_t permission_value(const EncryptPermissions& permissions) {
  std::uint32_t p = kFixedPermissionBits;
  if (permissions.print) p |= 4;
  if (permissions.modify) p |= 8;
  if (permissions.copy) p |= 16;
  if (permissions.annotate) p |= 32;
  if (permissions.fill_forms) p |= 256;
  if (permissions.accessibility) p |= 512;
  if (permissions.assemble) p |= 1024;
  if (permissions.print_high_quality) p |= 2048;
  return static_cast<std::int32_t>(p);
}

bool password_is_usable(std::string_view password) {
  // Readers prepare a revision 6 password with SASLprep before they hash it: one the profile
  // refuses (U+0000, control characters, prohibited code points) no reader could ever type.
  return password.empty() || saslprep(password).has_value();
}

// An empty password is a valid result here, not an error; encrypt_pdf_bytes refuses an empty user
// password itself and lets an empty owner password through.
std::expected<SecretBytes, CryptError> prepared_password(std::string_view password) {
  if (password.empty()) return SecretBytes();
  auto prepared = saslprep(password);
  if (!prepared) return std::unexpected(CryptError::of(CryptError::Kind::UnusablePassword));
  SecretBytes out(*prepared);
  std::fill(prepared->begin(), prepared->end(), '\0');
  return out;
}

// The limit counts bytes, not characters: a 130-byte password keeps its first 127, even if that
// splits a UTF-8 sequence.
SecretBytes password_bytes(std::string_view password) {
  return SecretBytes(password.substr(0, std::min(password.size(), kMaxPasswordBytes)));
}

// A count of zero succeeds without asking OpenSSL. RAND_bytes reports success only as 1, so any
// other result is an error and the buffer must not be used.
std::expected<SecretBytes, CryptError> random_bytes(std::size_t count) {
  SecretBytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
    return std::unexpected(CryptError::randomness(openssl_error_text()));
  return out;
}

std::expected<SecretBytes, CryptError> random_salt() { return random_bytes(8); }

// The hash starts as SHA-256 of password, salt and user data, then goes through at least 64 rounds
// of AES and SHA-2, each feeding the next. The user data is empty for the user password and the
// whole U entry for the owner password.
SecretBytes r6_password_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                             std::span<const std::uint8_t> user_data) {
  password = password.first(std::min(password.size(), kMaxPasswordBytes));
  SecretBytes k = detail::sha2(256, concat({password, salt, user_data}));
  for (std::size_t rounds = 0;;) {
    SecretBytes block(concat({password, k.view(), user_data}));
    // Repeating the block 64 times makes the length a multiple of 16 whatever the password's
    // length, so no padding is needed: a 5-byte password and a 32-byte K give 37 * 64 = 2368
    // bytes, or 148 AES blocks.
    SecretBytes k1(block.size() * 64);
    for (std::size_t i = 0; i < 64; ++i)
      std::copy(block.data(), block.data() + block.size(), k1.data() + i * block.size());
    // K's first 16 bytes are the key and the next 16 the IV. K is 32, 48 or 64 bytes depending on
    // the last digest, so both are there in every round.
    auto e = detail::aes_cbc_encrypt(k.view().first(16), k.view().subspan(16, 16), k1.view(), detail::Padding::None);
    // K1 is a multiple of 16 bytes and the key 16: AES cannot refuse it but for want of memory.
    if (!e) throw std::bad_alloc();
    // The next digest depends on the first 16 bytes read as one big number modulo 3. Since 256
    // leaves remainder 1 when divided by 3, adding the bytes gives the same remainder: a sum of
    // 500 leaves 2 and picks SHA-512.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 16; ++i) sum += e->data()[i];
    static constexpr int kBits[] = {256, 384, 512};
    k = detail::sha2(kBits[sum % 3], e->view());
    ++rounds;  // a round counts once it is done
    // After round 64 the last byte must be at most 32, after round 65 at most 33, and so on, so
    // the loop ends by round 287, when the limit reaches 255. Testing for 64 first also keeps the
    // unsigned subtraction from wrapping.
    if (rounds >= 64 && e->data()[e->size() - 1] <= rounds - 32) break;
  }
  k.truncate(32);
  return k;
}

// With no padding, the 32-byte file key wraps to exactly 32 bytes, the size UE and OE need. The IV
// is zero because the format fixes it and has no place to store one.
std::expected<Bytes, CryptError> wrap_file_key(const SecretBytes& intermediate_key, const SecretBytes& file_key) {
  if (intermediate_key.size() != 32) return std::unexpected(CryptError::encrypt("intermediate key must be 32 bytes"));
  const std::uint8_t zero_iv[kIvBytes] = {};
  auto wrapped = detail::aes_cbc_encrypt(intermediate_key.view(), zero_iv, file_key.view(), detail::Padding::None);
  if (!wrapped) return std::unexpected(CryptError::encrypt("key wrapping failed"));
  return Bytes(wrapped->view().begin(), wrapped->view().end());
}

std::expected<Bytes, CryptError> compute_perms(const SecretBytes& file_key, std::int32_t p) {
  auto filler = random_bytes(4);
  if (!filler) return std::unexpected(filler.error());
  const auto value = static_cast<std::uint32_t>(p);
  SecretBytes block(16);
  // P goes in lowest byte first: -4 is 0xFFFFFFFC and becomes FC FF FF FF.
  for (std::size_t i = 0; i < 4; ++i) block.data()[i] = static_cast<std::uint8_t>(value >> (8 * i));
  for (std::size_t i = 4; i < 8; ++i) block.data()[i] = 0xFF;
  block.data()[8] = 'T';  // the metadata is encrypted too
  block.data()[9] = 'a';
  block.data()[10] = 'd';
  block.data()[11] = 'b';
  std::copy(filler->data(), filler->data() + 4, block.data() + 12);
  auto sealed = detail::aes256_block_encrypt(file_key.view(), block.view());
  if (!sealed) return std::unexpected(CryptError::encrypt("data encryption failed"));
  return Bytes(sealed->view().begin(), sealed->view().end());
}

std::expected<Bytes, CryptError> encrypt_data(std::span<const std::uint8_t> data, const SecretBytes& file_key) {
  auto iv = random_bytes(kIvBytes);
  if (!iv) return std::unexpected(iv.error());
  auto sealed = detail::aes_cbc_encrypt(file_key.view(), iv->view(), data, detail::Padding::Pkcs7);
  // PKCS#7 adds 1 to 16 bytes, a whole block when the data already fits: 0 bytes seal to 16, 16 to
  // 32, and 20 to 32. The stored result is 16 bytes longer, as the IV goes in front for the
  // reader.
  const std::size_t expected_size = 16 * (data.size() / 16 + 1);
  if (!sealed || sealed->size() != expected_size) return std::unexpected(CryptError::encrypt("data encryption failed"));
  Bytes out;
  out.reserve(32 + data.size() / 16 * 16);
  out.insert(out.end(), iv->view().begin(), iv->view().end());
  out.insert(out.end(), sealed->view().begin(), sealed->view().end());
  return out;
}

std::expected<pdf::Document, CryptError> load_for_protection(std::span<const std::uint8_t> pdf_bytes) {
  auto document = pdf::read_document(pdf_bytes);
  if (!document) return std::unexpected(CryptError::read(document.error().message()));
  if (pdf::is_encrypted(*document)) return std::unexpected(CryptError::of(CryptError::Kind::AlreadyEncrypted));
  if (pdf::page_list(*document).empty()) return std::unexpected(CryptError::of(CryptError::Kind::NoPages));
  return std::move(*document);
}

std::expected<Bytes, CryptError> encrypt_and_serialize(pdf::Document& document, const SecretBytes& file_key,
                                                       const pdf::Dictionary& encrypt_dict,
                                                       const std::optional<pdf::Object>& id, std::size_t input_length) {
  // The dictionary becomes an object of its own so the trailer can refer to it. The handler
  // carries the same reference, which identifies the one object whose strings a reader needs
  // before it has the key.
  const pdf::ObjectRef encrypt_ref = document.add(Object(encrypt_dict));
  SecurityHandler handler;
  handler.encrypt = Object(encrypt_ref);
  handler.dictionary = encrypt_dict;
  handler.file_key = file_key;
  handler.strings = handler.streams = handler.embedded_files = CryptMethod::Aes256;
  document.trailer.set("Encrypt", Object(encrypt_ref));
  // A given ID wins, then the document's own; only a document with neither gets a fresh one, with
  // both halves equal as in a newly made file. Revision 6 keys do not depend on the ID, so it can
  // be settled this late.
  if (id) {
    document.trailer.set("ID", *id);
  } else if (!document.trailer.contains("ID")) {
    auto fresh = random_bytes(kIdBytes);
    if (!fresh) return std::unexpected(fresh.error());
    const std::string bytes(fresh->text());
    document.trailer.set("ID", Object(pdf::Array{Object::hex(bytes), Object::hex(bytes)}));
  }
  document.xref_form = pdf::XrefForm::Table;
  // Written whole, as a full save writes a file: with the counts its page tree's walk finds, and
  // in a classic table, so with an object for every reference (a stream's file never needed one).
  pdf::set_page_counts(document, pdf::wrong_page_counts(document));
  pdf::add_null_for_missing(document);
  auto written = pdf::write_full(document, object_seal(handler));
  if (!written) return std::unexpected(CryptError::write(written.error().message()));
  Bytes out;
  out.reserve(input_length + kOutputSlack);
  out.insert(out.end(), written->bytes.begin(), written->bytes.end());
  return out;
}

std::expected<Bytes, CryptError> write_standard_security_v5(std::span<const std::uint8_t> pdf_bytes,
                                                            std::string_view user_password,
                                                            std::string_view owner_password, std::int32_t p) {
  auto document = load_for_protection(pdf_bytes);
  if (!document) return std::unexpected(document.error());
  const SecretBytes user = password_bytes(user_password);
  // Without an owner password the user password fills both roles, so the O and OE entries are
  // still valid.
  const SecretBytes owner = password_bytes(owner_password.empty() ? user_password : owner_password);

  auto file_key = random_bytes(kFileKeyBytes);
  if (!file_key) return std::unexpected(file_key.error());
  auto user_validation = random_salt();
  if (!user_validation) return std::unexpected(user_validation.error());
  auto user_key_salt = random_salt();
  if (!user_key_salt) return std::unexpected(user_key_salt.error());

  // U is 48 bytes: a 32-byte hash, then the 8-byte validation salt and the 8-byte key salt. The
  // first salt serves to check a password, the second to derive the key that unwraps UE.
  const Bytes u = concat({r6_password_hash(user.view(), user_validation->view(), {}).view(), user_validation->view(),
                          user_key_salt->view()});
  auto ue = wrap_file_key(r6_password_hash(user.view(), user_key_salt->view(), {}), *file_key);
  if (!ue) return std::unexpected(ue.error());

  auto owner_validation = random_salt();
  if (!owner_validation) return std::unexpected(owner_validation.error());
  auto owner_key_salt = random_salt();
  if (!owner_key_salt) return std::unexpected(owner_key_salt.error());
  // Both owner hashes take in all 48 bytes of U, so changing U afterwards would leave O and OE
  // unusable.
  const Bytes o = concat({r6_password_hash(owner.view(), owner_validation->view(), u).view(), owner_validation->view(),
                          owner_key_salt->view()});
  auto oe = wrap_file_key(r6_password_hash(owner.view(), owner_key_salt->view(), u), *file_key);
  if (!oe) return std::unexpected(oe.error());

  auto perms = compute_perms(*file_key, p);
  if (!perms) return std::unexpected(perms.error());
  return encrypt_and_serialize(*document, *file_key, standard_encrypt_dict(u, *ue, o, *oe, p, *perms), std::nullopt,
                               pdf_bytes.size());
}

std::expected<Bytes, CryptError> encrypt_pdf_bytes(std::span<const std::uint8_t> pdf_bytes,
                                                   std::string_view user_password, std::string_view owner_password,
                                                   const EncryptPermissions& permissions) {
  if (user_password.empty()) return std::unexpected(CryptError::of(CryptError::Kind::PasswordRequired));
  // Hashed as a reader that follows the handler's rule hashes what is typed to open the copy, so
  // every form that prepares to the same text opens it.
  auto user = prepared_password(user_password);
  if (!user) return std::unexpected(user.error());
  auto owner = prepared_password(owner_password);
  if (!owner) return std::unexpected(owner.error());
  return write_standard_security_v5(pdf_bytes, user->text(), owner->text(), permission_value(permissions));
}

}  // namespace vellum::crypt
