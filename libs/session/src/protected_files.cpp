/*
 * Decides whether a PDF is really encrypted and, if so, opens it with a password. For a path the
 * tests run from cheap to costly: the file's tail, and where needed a short stretch at the
 * startxref offset, are searched for the marker, and only a hit leads to a full read, a parse and
 * the decryption. A file that can't be opened, read or shown to be protected gives an empty
 * optional; an error comes only from the unlocking.
 */
#include "vellum/session/protected_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "posix_file.hpp"
#include "vellum/crypt/protected_files.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::session {

namespace {

// Whether the bytes "/Encrypt" stand in the length bytes of fd from offset.
bool names_encrypt_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> part(static_cast<std::size_t>(length));
  return posix::read_exactly(fd, offset, part) && crypt::contains_encrypt_marker(part);
}

// Whether the file's end may name an Encrypt dictionary: where its newest trailer stands. The
// tail read holds the bytes where readers look for startxref too.
bool trailer_may_name_encrypt(int fd, std::uint64_t size) {
  // The min keeps the subtraction from wrapping: a file shorter than kTrailerTailBytes is read
  // from offset 0.
  const std::uint64_t tail_start = size - std::min<std::uint64_t>(size, kTrailerTailBytes);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - tail_start));
  if (!posix::read_exactly(fd, tail_start, tail)) return false;
  if (crypt::contains_encrypt_marker(tail)) return true;
  const std::optional<std::uint64_t> xref =
      pdf::startxref_offset(std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
  // An offset at or past tail_start lies in bytes already searched. The test also bounds *xref by
  // size, so size - *xref below can't wrap.
  if (!xref || *xref >= tail_start) return false;
  return names_encrypt_at(fd, *xref, std::min<std::uint64_t>(size - *xref, kXrefStreamHeadBytes));
}

}  // namespace

bool is_protected_file(std::span<const std::uint8_t> bytes) {
  if (!crypt::contains_encrypt_marker(bytes)) return false;
  auto parsed = pdf::read_document(bytes);
  // A Password failure proves encryption; a file that fails to parse for another reason counts as
  // unprotected.
  if (!parsed) return parsed.error().kind == pdf::PdfError::Kind::Password;
  return pdf::is_encrypted(*parsed);
}

bool is_protected_file(std::span<const std::uint8_t> bytes, const std::expected<pdf::Document, pdf::PdfError>& read) {
  const bool parse_says = read ? pdf::is_encrypted(*read) : read.error().kind == pdf::PdfError::Kind::Password;
  return parse_says && crypt::contains_encrypt_marker(bytes);
}

std::expected<UnlockedFile, SessionError> unlock_protected_file(const pdf::FileBytes& bytes,
                                                                const std::optional<std::string>& password) {
  auto opened = crypt::open_encrypted_pdf(bytes, password.value_or(""));
  if (opened) return std::move(*opened);
  // Without a password the empty one was tried, so its refusal means that one must be asked for,
  // not that the user typed a wrong one.
  if (!password && opened.error().kind == crypt::CryptError::Kind::WrongPassword)
    return std::unexpected(SessionError::password_required());
  return std::unexpected(from_crypt_error(opened.error()));
}

std::expected<std::optional<UnlockedFile>, SessionError> unlock_protected_source(
    const std::filesystem::path& path, const std::optional<std::string>& password) {
  if (posix::has_nul(path)) return std::nullopt;
  // As the working copy is read: a FIFO opens at once, and only a regular file is looked at.
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0 || size > kMaxDocumentBytes || !trailer_may_name_encrypt(fd.get(), size)) return std::nullopt;
  auto whole = posix::read_fd(fd.get());
  if (!whole) return std::nullopt;
  const pdf::FileBytes bytes(std::move(*whole));
  // The marker may also stand in ordinary content near the end, so the parse has to confirm it.
  if (!is_protected_file(bytes.span(), pdf::read_document_lazily(bytes))) return std::nullopt;
  auto unlocked = unlock_protected_file(bytes, password);
  if (!unlocked) return std::unexpected(unlocked.error());
  return std::move(*unlocked);
}

}  // namespace vellum::session
