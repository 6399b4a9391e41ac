// Saves of a protected document: an update sealed onto the protected file, or the whole file
// under its handler.

#include "vellum/crypt/sealed_file.hpp"

#include <algorithm>
#include <map>

#include "aes.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"

namespace vellum::crypt {
namespace {

using pdf::Object;

// Revisions kept beyond this many saves are the oldest: no working copy the history can give back
// still begins with them.
constexpr std::size_t kMaxRevisions = 64;

// The plain trailer's entries with the protected file's Encrypt entry and ID.
pdf::Dictionary sealed_trailer(const pdf::Dictionary& plain, const SecurityHandler& handler, const Object& encrypt) {
  pdf::Dictionary trailer = plain;
  trailer.set("Encrypt", encrypt);
  if (handler.id)
    trailer.set("ID", *handler.id);
  else
    trailer.remove("ID");
  trailer.remove("Prev");
  return trailer;
}

// The handler as it seals objects of a file whose trailer names encrypt.
SecurityHandler naming(const SecurityHandler& handler, const Object& encrypt) {
  SecurityHandler copy = handler;
  copy.encrypt = encrypt;
  return copy;
}

CryptError read_error(const pdf::PdfError& error) { return CryptError::read(error.message()); }

// The protected file up to a revision's end, sharing its bytes.
pdf::FileBytes prefix(const pdf::FileBytes& bytes, std::uint64_t size) {
  if (size == bytes.size()) return bytes;
  return pdf::FileBytes(bytes.owner(), bytes.span().first(static_cast<std::size_t>(size)), bytes.read_aside());
}

// The newest revision whose plain bytes begin plain.
std::optional<std::size_t> newest_beginning(const SealedFile& sealed, const pdf::FileBytes& plain) {
  for (std::size_t i = sealed.revisions.size(); i-- > 0;) {
    const SealedRevision& revision = sealed.revisions[i];
    if (revision.plain_size > plain.size()) continue;
    if (digest_of(plain.span().first(static_cast<std::size_t>(revision.plain_size))) == revision.plain_digest) return i;
  }
  return std::nullopt;
}

// The objects the working copy's updates after the revision wrote, as the working copy holds
// them now; nothing when one of them would take a number the protected file keeps for itself.
std::expected<std::optional<std::map<pdf::ObjectRef, Object>>, CryptError> written_since(const pdf::Document& document,
                                                                                         const pdf::FileBytes& plain,
                                                                                         std::uint64_t since,
                                                                                         const SealedFile& sealed) {
  auto listed = pdf::listed_object_offsets(plain.span());
  if (!listed) return std::unexpected(read_error(listed.error()));
  std::map<pdf::ObjectRef, Object> changed;
  for (const pdf::ObjectOffset& object : *listed) {
    if (object.offset < since) continue;
    const Object* value = document.find(object.ref);
    if (!value || pdf::is_structural_object(*value)) continue;
    if (std::find(sealed.reserved.begin(), sealed.reserved.end(), object.ref.number) != sealed.reserved.end())
      return std::nullopt;
    changed.emplace(object.ref, *value);
  }
  return std::optional(std::move(changed));
}

}  // namespace

std::uint64_t document_size(const pdf::Document& document) {
  std::uint64_t size = static_cast<std::uint64_t>(document.max_object_number) + 1;
  if (const Object* value = document.trailer.get("Size"); value && value->as_integer() && *value->as_integer() > 0)
    size = std::max(size, static_cast<std::uint64_t>(*value->as_integer()));
  return size;
}

Digest digest_of(std::span<const std::uint8_t> bytes) {
  const SecretBytes digest = detail::sha2(256, bytes);
  Digest out{};
  std::copy(digest.data(), digest.data() + out.size(), out.begin());
  return out;
}

std::expected<SealedWrite, CryptError> seal_new_file(const pdf::FileBytes& plain, const SecurityHandler& handler,
                                                     const pdf::FullLayout& layout) {
  auto read = pdf::read_document_lazily(plain);
  if (!read) return std::unexpected(read_error(read.error()));
  pdf::Document& document = *read;
  if (pdf::is_encrypted(document)) return std::unexpected(CryptError::of(CryptError::Kind::AlreadyEncrypted));
  // The Encrypt dictionary goes into the trailer itself: as an object it would take a number
  // that the plain copy's next new object takes too.
  const Object encrypt(handler.dictionary);
  document.trailer = sealed_trailer(document.trailer, handler, encrypt);
  const pdf::XrefForm form = layout.object_streams ? pdf::XrefForm::Stream : pdf::XrefForm::Table;
  document.xref_form = form;
  const SecurityHandler sealing = naming(handler, encrypt);
  auto written = pdf::write_full(document, object_seal(sealing), layout);
  if (!written) return std::unexpected(CryptError::write(written.error().message()));

  SealedWrite out;
  out.bytes = pdf::FileBytes(std::move(written->bytes));
  SealedRevision revision{plain.size(), digest_of(plain.span()), out.bytes.size(), written->xref_offset,
                          form,         written->size,           encrypt,          std::nullopt};
  out.next.bytes = out.bytes;
  out.next.revisions.push_back(std::move(revision));
  out.next.reserved = written->object_streams;
  if (written->xref_stream_number != 0) out.next.reserved.push_back(written->xref_stream_number);
  return out;
}

std::expected<SealedWrite, CryptError> seal_for_save(const pdf::FileBytes& plain, const SavedProtection& protection) {
  const SealedFile& sealed = protection.sealed;
  const auto found = newest_beginning(sealed, plain);
  if (!found || !sealed.revisions[*found].xref_offset) return seal_new_file(plain, protection.handler);
  const SealedRevision& base = sealed.revisions[*found];

  SealedWrite out;
  out.appended = true;
  out.next.reserved = sealed.reserved;
  out.next.revisions.assign(sealed.revisions.begin(),
                            sealed.revisions.begin() + static_cast<std::ptrdiff_t>(*found) + 1);
  const pdf::FileBytes before = prefix(sealed.bytes, base.sealed_size);
  if (base.plain_size == plain.size()) {
    // The working copy is that revision again (an undo back to it): so is the file.
    out.bytes = before;
    out.next.bytes = before;
    return out;
  }

  auto read = pdf::read_document_lazily(plain);
  if (!read) return std::unexpected(read_error(read.error()));
  auto changed = written_since(*read, plain, base.plain_size, sealed);
  if (!changed) return std::unexpected(changed.error());
  if (!*changed) return seal_new_file(plain, protection.handler);

  pdf::UpdateLayout layout;
  layout.form = base.xref_form;
  layout.trailer = sealed_trailer(read->trailer, protection.handler, base.encrypt);
  layout.trailer.set("Prev", Object(static_cast<std::int64_t>(*base.xref_offset)));
  if (base.xref_stream) layout.trailer.set("XRefStm", Object(*base.xref_stream));
  layout.size = std::max(base.size, document_size(*read));
  // A cross-reference stream of the update takes the number after both files' highest.
  constexpr std::uint64_t kHighestNumber = 0xFFFFFFFEu;
  layout.highest_number = static_cast<std::uint32_t>(
      std::min(kHighestNumber, std::max<std::uint64_t>(read->max_object_number, layout.size - 1)));
  const SecurityHandler sealing = naming(protection.handler, base.encrypt);
  layout.seal = object_seal(sealing);
  auto update = pdf::write_update(before.span(), **changed, layout);
  if (!update) return std::unexpected(CryptError::write(update.error().message()));

  out.bytes = before.appended(update->bytes);
  out.next.bytes = out.bytes;
  out.next.revisions.push_back(SealedRevision{
      plain.size(), digest_of(plain.span()), out.bytes.size(), update->xref_offset, base.xref_form, update->size,
      base.encrypt, base.xref_form == pdf::XrefForm::Table ? base.xref_stream : std::nullopt});
  if (out.next.revisions.size() > kMaxRevisions)
    out.next.revisions.erase(out.next.revisions.begin(),
                             out.next.revisions.end() - static_cast<std::ptrdiff_t>(kMaxRevisions));
  return out;
}

}  // namespace vellum::crypt
