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

// The offset after the last "startxref" of the file's last bytes, as readers take it; nothing
// when there is none.
std::optional<std::uint64_t> startxref_target(int fd, std::uint64_t size) {
  const std::uint64_t from = size > kStartxrefWindow ? size - kStartxrefWindow : 0;
  std::vector<std::uint8_t> window(static_cast<std::size_t>(size - from));
  if (!posix::read_exactly(fd, from, window)) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
  const std::size_t keyword = text.rfind("startxref");
  if (keyword == std::string_view::npos) return std::nullopt;
  std::size_t at = keyword + 9;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n' || text[at] == '\t')) ++at;
  std::uint64_t offset = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 19; ++at, ++digits)
    offset = offset * 10 + static_cast<std::uint64_t>(text[at] - '0');
  if (digits == 0 || offset >= size) return std::nullopt;
  return offset;
}

// Whether the bytes "/Encrypt" stand in the length bytes of fd from offset.
bool names_encrypt_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> part(static_cast<std::size_t>(length));
  return posix::read_exactly(fd, offset, part) && crypt::contains_encrypt_marker(part);
}

// Whether the file's end may name an Encrypt dictionary: where its newest trailer stands.
bool trailer_may_name_encrypt(int fd, std::uint64_t size) {
  const std::uint64_t tail = std::min<std::uint64_t>(size, kTrailerTailBytes);
  if (names_encrypt_at(fd, size - tail, tail)) return true;
  const std::optional<std::uint64_t> xref = startxref_target(fd, size);
  if (!xref || *xref >= size - tail) return false;
  return names_encrypt_at(fd, *xref, std::min<std::uint64_t>(size - *xref, kXrefStreamHeadBytes));
}

}  // namespace

bool is_protected_file(std::span<const std::uint8_t> bytes) {
  if (!crypt::contains_encrypt_marker(bytes)) return false;
  auto parsed = pdf::read_document(bytes);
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
  if (!is_protected_file(bytes.span(), pdf::read_document_lazily(bytes))) return std::nullopt;
  auto unlocked = unlock_protected_file(bytes, password);
  if (!unlocked) return std::unexpected(unlocked.error());
  return std::move(*unlocked);
}

}  // namespace vellum::session
