#pragma once
// The in-memory ZIP writer of the office packages: entries are collected into one buffer and
// the finished archive is handed back whole. Classic layout only (local headers, central
// directory, end record): no ZIP64, data descriptors, extra fields, comments or encryption.
// Every entry carries the fixed MS-DOS time 0 and date 0x0021 (1980-01-01 00:00), so the same
// entries always give the same bytes.
//
// Ownership: the writer owns the archive built so far; zip_finish consumes the writer and
// hands the bytes to the caller. A writer that answered an error is not used again.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::zip {

struct ZipError {
  enum class Kind { NameTooLong, TooLarge, DuplicateName };
  Kind kind = Kind::TooLarge;
  std::size_t name_length = 0;  // NameTooLong
  std::string name;             // DuplicateName

  // "ZIP entry name is too long (70000 bytes)", "ZIP archive is too large without ZIP64",
  // "two files in one ZIP archive would both be named word/document.xml".
  std::string message() const;
  friend bool operator==(const ZipError&, const ZipError&) = default;
};

inline constexpr std::uint16_t kZipTime = 0;
inline constexpr std::uint16_t kZipDate = 0x0021;

class ZipWriter {
 public:
  ZipWriter() = default;

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_header_offset = 0;
    bool deflated = false;
  };
  std::vector<std::uint8_t> output_;
  std::vector<Entry> entries_;

  friend std::expected<void, ZipError> zip_add_entry(ZipWriter&, std::string_view, std::span<const std::uint8_t>, bool);
  friend std::expected<std::vector<std::uint8_t>, ZipError> zip_finish(ZipWriter&&);
};

// Appends one entry: raw deflate at level 6 when deflate is set, else stored. Errors:
// NameTooLong (over 65,535 bytes), DuplicateName (the same bytes as an earlier entry's name),
// TooLarge (a size or offset beyond 4 GiB less one byte).
std::expected<void, ZipError> zip_add_entry(ZipWriter& writer, std::string_view name,
                                            std::span<const std::uint8_t> data, bool deflate);
inline std::expected<void, ZipError> zip_add_entry(ZipWriter& writer, std::string_view name, std::string_view text,
                                                   bool deflate) {
  return zip_add_entry(writer, name,
                       std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       deflate);
}

// The central directory and the end record after the entries; the whole archive. Errors:
// TooLarge (65,536 entries or more, or an archive beyond 4 GiB less one byte).
std::expected<std::vector<std::uint8_t>, ZipError> zip_finish(ZipWriter&& writer);

}  // namespace vellum::zip
