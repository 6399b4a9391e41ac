#pragma once
// The protected file behind a plain working copy, and the files written under its handler.
//
// A protected document is edited as a plain working copy; the user's protected file is kept
// beside it as the base of its saves. Each revision of that file is marked with the plain
// revision it shows (its length and SHA-256), so a save finds the newest mark whose plain bytes
// begin the working copy and appends to that protected revision an update holding what the
// working copy's updates since then wrote, sealed with the file's own handler: every byte of
// the earlier revisions, and every signature over them, stays as it was. A working copy that
// begins with no marked revision (a full rewrite, such as a redaction) is written whole under
// the same handler.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vellum/crypt/error.hpp"
#include "vellum/crypt/handler.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::crypt {

using Digest = std::array<std::uint8_t, 32>;

// One revision of the protected file and the plain revision it shows.
struct SealedRevision {
  std::uint64_t plain_size = 0;
  Digest plain_digest{};                     // SHA-256 of the plain revision's bytes
  std::uint64_t sealed_size = 0;             // the protected file's bytes up to this revision's end
  std::optional<std::uint64_t> xref_offset;  // its startxref; none when its sections cannot be chained to
  pdf::XrefForm xref_form = pdf::XrefForm::Table;
  std::uint64_t size = 0;  // its trailer's Size
  pdf::Object encrypt;     // its trailer's Encrypt entry
  std::optional<std::int64_t>
      xref_stream;  // its trailer's XRefStm (a hybrid file's), which an update's table names again
};

struct SealedFile {
  pdf::FileBytes bytes;                   // the protected file as last opened or written
  std::vector<SealedRevision> revisions;  // oldest first, each a prefix of bytes
  // Numbers the protected file gives objects the plain copy does not hold (its Encrypt
  // dictionary, object and cross-reference streams): an update that writes one is a full rewrite.
  std::vector<std::uint32_t> reserved;
};

// What a protected document keeps while it is open.
struct SavedProtection {
  SecurityHandler handler;
  SealedFile sealed;
};

// A protected file to write and what the sealed file becomes once it is written.
struct SealedWrite {
  pdf::FileBytes bytes;
  SealedFile next;
  bool appended = false;  // an update after a revision of the protected file; else written whole
};

// The protected file of a save of the plain working copy: an update appended to the newest
// revision whose plain bytes begin it, or the whole file under the handler when there is none
// (or the update would reuse a reserved number). Errors: Read (the working copy does not
// load), Randomness, Encrypt, Write.
std::expected<SealedWrite, CryptError> seal_for_save(const pdf::FileBytes& plain, const SavedProtection& protection);

// A new protected file of plain bytes under the handler (a full rewrite carrying its Encrypt
// dictionary in the trailer and its ID): split parts, extracts, merges, compressed copies. The
// zero layout writes a cross-reference table; a packed one (a compressed copy's) seals each
// object stream as a whole and leaves its cross-reference stream in the clear.
// Errors: Read, Randomness, Encrypt, Write.
std::expected<SealedWrite, CryptError> seal_new_file(const pdf::FileBytes& plain, const SecurityHandler& handler,
                                                     const pdf::FullLayout& layout = {});

// SHA-256 of bytes.
Digest digest_of(std::span<const std::uint8_t> bytes);
// The Size a file's next update starts from: its trailer's, at least one above its highest number.
std::uint64_t document_size(const pdf::Document& document);

}  // namespace vellum::crypt
