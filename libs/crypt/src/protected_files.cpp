// Opening protected files from one authenticated load, keeping their handler and protected bytes.

#include "vellum/crypt/protected_files.hpp"

#include <algorithm>

#include "vellum/crypt/handler.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::crypt {
namespace {

using pdf::Object;

constexpr std::string_view kMarker = "/Encrypt";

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

// Takes out of the plain copy what only the protected file needs (its Encrypt dictionary, its
// object and cross-reference streams), noting their numbers in reserved, and lets the plain
// copy's highest number be the protected file's: its next new object then takes a number the
// protected file has never used.
void keep_numbers_apart(pdf::Document& document, std::optional<pdf::ObjectRef> encrypt,
                        std::vector<std::uint32_t>& reserved) {
  std::uint32_t plain_highest = 0;
  for (const auto& [ref, object] : document.objects) {
    if ((encrypt && ref == *encrypt) || pdf::is_structural_object(object))
      reserved.push_back(ref.number);
    else
      plain_highest = std::max(plain_highest, ref.number);
  }
  if (encrypt) document.objects.erase(*encrypt);
  const std::uint32_t highest = document.max_object_number;
  if (plain_highest < highest) {
    for (pdf::ObjectRef ref : document.objects.generations_of(highest)) document.objects.erase(ref);
    document.objects.insert_or_assign(pdf::ObjectRef{highest, 0}, Object(pdf::Null{}));
  }
}

}  // namespace

bool contains_encrypt_marker(std::span<const std::uint8_t> bytes) {
  return std::search(bytes.begin(), bytes.end(), kMarker.begin(), kMarker.end(),
                     [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); }) != bytes.end();
}

std::expected<std::pair<Bytes, std::optional<SavedProtection>>, CryptError> open_encrypted_pdf(
    const pdf::FileBytes& bytes, std::string_view password) {
  using Opened = std::pair<Bytes, std::optional<SavedProtection>>;
  if (!contains_encrypt_marker(bytes.span())) return Opened(bytes.to_bytes(), std::nullopt);
  std::string used;
  auto read = authenticate(bytes.span(), password, used);
  std::fill(used.begin(), used.end(), '\0');
  if (!read) {
    if (read.error().kind == pdf::PdfError::Kind::Password)
      return std::unexpected(CryptError::of(CryptError::Kind::WrongPassword));
    return std::unexpected(CryptError::read(read.error().message()));
  }
  pdf::Document& document = read->document;

  std::optional<SavedProtection> protection;
  std::optional<SealedRevision> opened;
  if (read->decryption) {
    // Everything needed to seal the file again comes from this one load. A file whose handler
    // cannot be read is refused, so that no save ever writes it otherwise protected.
    auto handler = read_security_handler(document, read->decryption->file_key);
    if (!handler) return std::unexpected(handler.error());
    protection.emplace();
    protection->handler = std::move(*handler);
    SealedFile& sealed = protection->sealed;
    sealed.bytes = bytes;
    opened = SealedRevision{0, {}, bytes.size(), document.last_xref_offset, document.xref_form,
                            document_size(document), protection->handler.encrypt, std::nullopt};
    if (const pdf::Object* stream = document.trailer.get("XRefStm"); stream && stream->as_integer())
      opened->xref_stream = *stream->as_integer();
    keep_numbers_apart(document, protection->handler.encrypt_ref(), sealed.reserved);
  }
  document.trailer.remove("Encrypt");
  document.xref_form = pdf::XrefForm::Table;
  auto written = pdf::write_full(document);
  if (!written) return std::unexpected(CryptError::write(written.error().message()));
  if (opened) {
    opened->plain_size = written->bytes.size();
    opened->plain_digest = digest_of(written->bytes);
    protection->sealed.revisions.push_back(std::move(*opened));
  }
  return Opened(std::move(written->bytes), std::move(protection));
}

}  // namespace vellum::crypt
