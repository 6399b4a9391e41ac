#pragma once
// The digital-signature dictionaries a file holds (Type Sig or DocTimeStamp), with a structural
// check of each one's byte range. Nothing is verified and nothing is written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/pdf/document.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::annot {

struct SignatureDictInfo {
  std::optional<std::string> subfilter;  // the SubFilter name as UTF-8 (bad bytes as U+FFFD)
  std::optional<std::string> reason;     // Reason, Name and M when they are strings
  std::optional<std::string> name;
  std::optional<std::string> signing_time;                // M as it stands, not parsed
  std::optional<std::array<std::int64_t, 4>> byte_range;  // ByteRange of exactly four integers
  std::optional<std::size_t> contents_len;                // the bytes of the Contents string
  // The byte range starts at the file's first byte, its two pieces do not overlap, and it ends
  // at the file's last byte.
  bool byte_range_sound = false;

  friend bool operator==(const SignatureDictInfo&, const SignatureDictInfo&) = default;
};

struct SignatureScanError {
  std::string text;  // the object model's parse error
  // "failed to load PDF: ..."
  std::string message() const;
};

// Every signature dictionary of the file's objects in ascending reference order; a stream's
// dictionary is not one. Errors: the file does not parse.
std::expected<std::vector<SignatureDictInfo>, SignatureScanError> scan_signature_dicts(
    std::span<const std::uint8_t> file);
// The same over a document already read from a file of file_size bytes (its byte ranges are
// judged against that length): each object is looked at once, and one the document has not read
// is not kept, so a walk over a long file leaves its reading of the document as it was.
std::vector<SignatureDictInfo> scan_signature_dicts(const pdf::Document& document, std::uint64_t file_size);

// The entry as text when it is a string stored directly: UTF-16BE after FE FF, else UTF-8 with
// bad sequences as U+FFFD.
std::optional<std::string> signature_dict_text(const pdf::Dictionary& dict, std::string_view key);

// Whether the byte range covers a file of file_size bytes whole but for one gap.
bool byte_range_is_sound(const std::array<std::int64_t, 4>& range, std::uint64_t file_size);

}  // namespace vellum::annot
