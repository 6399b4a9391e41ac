// Opening protected files from one authenticated load, and protecting them again on save.

#include "vellum/crypt/protected_files.hpp"

#include <algorithm>

#include "vellum/crypt/protect.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::crypt {
namespace {

using pdf::Object;

constexpr std::string_view kMarker = "/Encrypt";
constexpr std::size_t kRandomOwnerBytes = 24;

std::expected<pdf::DecryptedDocument, pdf::PdfError> authenticate(std::span<const std::uint8_t> bytes,
                                                                  std::string_view password, std::string& used) {
  used = std::string(password);
  auto read = pdf::read_decrypted_document(bytes, used);
  if (read || read.error().kind != pdf::PdfError::Kind::Password) return read;
  // Readers of revision 5 and 6 files are asked to prepare the password with SASLprep; the
  // object model's reader does not, so the prepared form gets its own try.
  auto revision = pdf::security_handler_revision(bytes);
  if (!revision || (*revision != 5 && *revision != 6)) return read;
  auto prepared = saslprep(password);
  if (!prepared || *prepared == password) return read;
  auto retried = pdf::read_decrypted_document(bytes, *prepared);
  if (retried) {
    used = std::move(*prepared);
    return retried;
  }
  return retried.error().kind == pdf::PdfError::Kind::Password ? read : retried;
}

}  // namespace

bool contains_encrypt_marker(std::span<const std::uint8_t> bytes) {
  return std::search(bytes.begin(), bytes.end(), kMarker.begin(), kMarker.end(),
                     [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); }) != bytes.end();
}

std::optional<std::string> dict_name_entry(const pdf::Dictionary& dict, std::string_view key) {
  const Object* value = dict.get(key);
  if (!value || !value->as_name()) return std::nullopt;
  return value->as_name()->bytes;
}

bool eff_matches_stream_filter(const pdf::Dictionary& encrypt) {
  if (!encrypt.contains("EFF")) return true;
  auto eff = dict_name_entry(encrypt, "EFF");
  auto stream = dict_name_entry(encrypt, "StmF");
  if (eff.has_value() != stream.has_value()) return false;
  return !eff || *eff == *stream;
}

bool crypt_filter_is_aesv3(const pdf::Dictionary& encrypt, std::string_view filter) {
  const Object* filters = encrypt.get("CF");
  if (!filters || !filters->as_dict()) return false;
  const Object* entry = filters->as_dict()->get(filter);
  if (!entry || !entry->as_dict()) return false;
  const Object* method = entry->as_dict()->get("CFM");
  return method && method->is_name("AESV3");
}

std::optional<std::int32_t> permission_entry(const pdf::Dictionary& encrypt) {
  const Object* p = encrypt.get("P");
  if (!p || !p->as_integer()) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*p->as_integer())));
}

bool is_reusable_handler(const pdf::Dictionary& encrypt, std::size_t key_length) {
  auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
    const Object* value = encrypt.get(key);
    if (!value || !value->as_integer()) return std::nullopt;
    return *value->as_integer();
  };
  if (integer("V") != 5) return false;
  if (auto r = integer("R"); r != 5 && r != 6) return false;
  if (const Object* metadata = encrypt.get("EncryptMetadata"); metadata && metadata->as_bool() && !*metadata->as_bool())
    return false;
  auto stream = dict_name_entry(encrypt, "StmF");
  if (!stream) return false;
  if (dict_name_entry(encrypt, "StrF") != stream) return false;
  if (!eff_matches_stream_filter(encrypt)) return false;
  if (!crypt_filter_is_aesv3(encrypt, *stream)) return false;
  return key_length == 32;
}

ReusableEncryption capture_reusable_encryption(const pdf::Dictionary& encrypt, const pdf::Dictionary& trailer,
                                               const SecretBytes& file_key) {
  ReusableEncryption kept;
  if (const Object* id = trailer.get("ID")) kept.id = *id;
  kept.encrypt_dict = encrypt;
  kept.file_key = file_key;
  return kept;
}

void append_hex(std::span<const std::uint8_t> bytes, std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
}

std::expected<std::pair<Bytes, std::optional<SavedProtection>>, CryptError> open_encrypted_pdf(
    std::span<const std::uint8_t> bytes, std::string_view password) {
  using Opened = std::pair<Bytes, std::optional<SavedProtection>>;
  if (!contains_encrypt_marker(bytes)) return Opened(Bytes(bytes.begin(), bytes.end()), std::nullopt);
  std::string used;
  auto read = authenticate(bytes, password, used);
  SecretBytes used_password(used);
  std::fill(used.begin(), used.end(), '\0');
  if (!read) {
    if (read.error().kind == pdf::PdfError::Kind::Password)
      return std::unexpected(CryptError::of(CryptError::Kind::WrongPassword));
    return std::unexpected(CryptError::read(read.error().message()));
  }
  pdf::Document& document = read->document;

  std::optional<SavedProtection> protection;
  if (read->decryption) {
    // Everything needed to protect the file again comes from this one load: the reader keeps
    // the handler's dictionary as stored. A file whose dictionary cannot be read is refused, so
    // that the next save never writes it unprotected.
    const Object* entry = document.trailer.get("Encrypt");
    const Object* encrypt = entry ? document.follow(*entry) : nullptr;
    const pdf::Dictionary* dict = encrypt ? encrypt->as_dict() : nullptr;
    auto permissions = dict ? permission_entry(*dict) : std::nullopt;
    if (!permissions) return std::unexpected(CryptError::read("its encryption dictionary cannot be read"));
    SavedProtection& kept = protection.emplace();
    kept.password = std::move(used_password);
    kept.permissions = *permissions;
    kept.password_is_owner = read->decryption->owner_password;
    const SecretBytes key(read->decryption->file_key);
    if (is_reusable_handler(*dict, key.size())) kept.reusable = capture_reusable_encryption(*dict, document.trailer, key);
    // The old handler's dictionary is of no use to the plain copy.
    if (auto ref = entry->as_reference()) document.objects.erase(*ref);
  }
  document.trailer.remove("Encrypt");
  document.xref_form = pdf::XrefForm::Table;
  auto written = pdf::write_full(document);
  if (!written) return std::unexpected(CryptError::write(written.error().message()));
  return Opened(std::move(written->bytes), std::move(protection));
}

std::expected<Bytes, CryptError> reencrypt_on_save(std::span<const std::uint8_t> bytes, const SavedProtection& protection) {
  if (protection.reusable) {
    auto document = load_for_protection(bytes);
    if (!document) return std::unexpected(document.error());
    const ReusableEncryption& reusable = *protection.reusable;
    return encrypt_and_serialize(*document, reusable.file_key, reusable.encrypt_dict, reusable.id, bytes.size());
  }
  SecretBytes owner = protection.password;
  if (!protection.password_is_owner) {
    auto random = random_bytes(kRandomOwnerBytes);
    if (!random) return std::unexpected(random.error());
    std::string digits;
    append_hex(random->view(), digits);
    owner = SecretBytes(digits);
    std::fill(digits.begin(), digits.end(), '\0');
  }
  const auto p = static_cast<std::int32_t>((static_cast<std::uint32_t>(protection.permissions) & kPermissionBits) |
                                           kFixedPermissionBits);
  return write_standard_security_v5(bytes, protection.password.text(), owner.text(), p);
}

}  // namespace vellum::crypt
