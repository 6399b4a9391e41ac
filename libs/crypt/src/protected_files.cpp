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

// The trailers' Encrypt keys renamed (same length, so every offset stays) for a read that
// takes the file as plain. A key is renamed only where the name ends there (EncryptMetadata
// stays).
constexpr std::string_view kRenamedMarker = "/Encrypx";

bool ends_name(std::uint8_t byte) {
  return std::string_view(" \t\r\n\f").find(static_cast<char>(byte)) != std::string_view::npos ||
         std::string_view("/<>[]()%{}").find(static_cast<char>(byte)) != std::string_view::npos;
}

Bytes with_encrypt_renamed(std::span<const std::uint8_t> bytes) {
  Bytes out(bytes.begin(), bytes.end());
  auto at = out.begin();
  while ((at = std::search(at, out.end(), kMarker.begin(), kMarker.end(), [](std::uint8_t byte, char c) {
            return byte == static_cast<std::uint8_t>(c);
          })) != out.end()) {
    at += static_cast<std::ptrdiff_t>(kMarker.size());
    if (at != out.end() && ends_name(*at)) *(at - 1) = static_cast<std::uint8_t>(kRenamedMarker.back());
  }
  return out;
}

bool holds_renamed(std::string_view text) { return text.find(kRenamedMarker.substr(1)) != std::string_view::npos; }

// Every object a file specification's EF dictionary names: the embedded files.
void collect_embedded_files(const Object& object, std::vector<pdf::ObjectRef>& out, int depth = 0) {
  if (depth > 64) return;
  if (const pdf::Array* items = object.as_array()) {
    for (const Object& item : *items) collect_embedded_files(item, out, depth + 1);
    return;
  }
  const pdf::Dictionary* dict = object.as_dict();
  if (!dict) return;
  if (const Object* ef = dict->get("EF"); ef && ef->as_dict())
    for (std::size_t i = 0; i < ef->as_dict()->size(); ++i)
      if (auto ref = ef->as_dict()->value_at(i).as_reference()) out.push_back(*ref);
  for (std::size_t i = 0; i < dict->size(); ++i) collect_embedded_files(dict->value_at(i), out, depth + 1);
}

// Whether a value shows a renamed marker (so the rename touched more than a trailer's key).
bool shows_renamed_marker(const Object& object, int depth = 0) {
  if (depth > 64) return true;
  switch (object.kind()) {
    case pdf::Kind::Name: return holds_renamed(object.as_name()->bytes);
    case pdf::Kind::String: return holds_renamed(std::get<pdf::String>(object.value()).bytes);
    case pdf::Kind::Array:
      for (const Object& item : *object.as_array())
        if (shows_renamed_marker(item, depth + 1)) return true;
      return false;
    case pdf::Kind::Dictionary: {
      const pdf::Dictionary& dict = *object.as_dict();
      for (std::size_t i = 0; i < dict.size(); ++i)
        if (holds_renamed(dict.keys()[i]) || shows_renamed_marker(dict.value_at(i), depth + 1)) return true;
      return false;
    }
    case pdf::Kind::Stream: {
      const pdf::Stream& stream = *object.as_stream();
      const auto data = stream.view();
      if (holds_renamed({reinterpret_cast<const char*>(data.data()), data.size()})) return true;
      return shows_renamed_marker(Object(stream.dict), depth + 1);
    }
    default: return false;
  }
}

// A file whose handler seals its embedded files alone, read as plain with its handler: its
// pages, strings and streams need no password. Nothing when the file is not such a file.
std::optional<std::pair<pdf::Document, SecurityHandler>> read_with_sealed_attachments(const pdf::FileBytes& bytes) {
  const Bytes renamed = with_encrypt_renamed(bytes.span());
  auto read = pdf::read_document(renamed);
  if (!read || pdf::is_encrypted(*read)) return std::nullopt;
  pdf::Document& document = *read;
  const Object* entry = document.trailer.get(kRenamedMarker.substr(1));
  if (!entry) return std::nullopt;
  auto handler = attachments_only_handler(document, *entry);
  if (!handler) return std::nullopt;
  const std::optional<pdf::ObjectRef> encrypt = handler->encrypt_ref();
  std::vector<pdf::ObjectRef> embedded;
  for (const auto& [ref, object] : document.objects) {
    if (encrypt && ref == *encrypt) continue;
    // A cross-reference stream's dictionary is a trailer: its Encrypt key is one of those renamed.
    const pdf::Stream* stream = object.as_stream();
    if (stream && stream->dict.get("Type") && stream->dict.get("Type")->is_name("XRef")) {
      const auto data = stream->view();
      if (holds_renamed({reinterpret_cast<const char*>(data.data()), data.size()})) return std::nullopt;
      continue;
    }
    if (shows_renamed_marker(object)) return std::nullopt;
    if (!object.as_stream()) collect_embedded_files(object, embedded);
  }
  // A stream sealed with a crypt filter of its own must be an embedded file sealed as the
  // handler's embedded files are: any other would not read without the key.
  const pdf::Dictionary* filters = handler->dictionary.get("CF") ? handler->dictionary.get("CF")->as_dict() : nullptr;
  for (const auto& [ref, object] : document.objects) {
    const pdf::Stream* stream = object.as_stream();
    if (!stream) continue;
    const std::string_view name = own_crypt_filter(stream->dict).value_or("Identity");
    if (name == "Identity") continue;
    const Object* filter = filters ? filters->get(name) : nullptr;
    const Object* method = filter && filter->as_dict() ? filter->as_dict()->get("CFM") : nullptr;
    if (!method || !method->is_name("AESV3")) return std::nullopt;
    if (std::find(embedded.begin(), embedded.end(), ref) == embedded.end()) return std::nullopt;
  }
  document.trailer.remove(kRenamedMarker.substr(1));
  if (shows_renamed_marker(Object(document.trailer))) return std::nullopt;
  // The trailer names Encrypt again, as a protected file's authenticated load leaves it.
  document.trailer.set("Encrypt", *entry);
  return std::pair(std::move(document), std::move(*handler));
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
  std::optional<SecurityHandler> kept_handler;
  if (!read && read.error().kind == pdf::PdfError::Kind::Password && password.empty()) {
    // Only the embedded files need the password: the document opens without it, as other
    // readers open it, and keeps the embedded files' sealed bytes under the file's own handler.
    if (auto plain = read_with_sealed_attachments(bytes)) {
      read = pdf::DecryptedDocument{std::move(plain->first), std::nullopt};
      kept_handler = std::move(plain->second);
    }
  }
  if (!read) {
    if (read.error().kind == pdf::PdfError::Kind::Password)
      return std::unexpected(CryptError::of(CryptError::Kind::WrongPassword));
    return std::unexpected(CryptError::read(read.error().message()));
  }
  pdf::Document& document = read->document;

  std::optional<SavedProtection> protection;
  std::optional<SealedRevision> opened;
  if (read->decryption && !kept_handler) {
    // Everything needed to seal the file again comes from this one load. A file whose handler
    // cannot be read is refused, so that no save ever writes it otherwise protected.
    auto handler = read_security_handler(document, read->decryption->file_key);
    if (!handler) return std::unexpected(handler.error());
    kept_handler = std::move(*handler);
  }
  if (kept_handler) {
    protection.emplace();
    protection->handler = std::move(*kept_handler);
    SealedFile& sealed = protection->sealed;
    sealed.bytes = bytes;
    opened = SealedRevision{0,
                            {},
                            bytes.size(),
                            document.last_xref_offset,
                            document.xref_form,
                            document_size(document),
                            protection->handler.encrypt,
                            std::nullopt};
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
