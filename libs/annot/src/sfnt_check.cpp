/*
 * Screens raw font bytes by walking the sfnt directory by hand, without looking inside the tables
 * themselves. The magic is judged first, a collection is followed to its first face, and then the
 * table directory is measured against the buffer before its records are searched for the required
 * tables. The order matters: the record reads are dereferenced without a test of their own and
 * rely on the directory check before them.
 */
#include "sfnt_check.hpp"

#include "vellum/util/big_endian.hpp"

namespace vellum::annot {

namespace {

// Packs the characters with the first one highest, as be32_at reads them, so "head" becomes
// 0x68656164 and compares directly with a tag from the file.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return (std::uint32_t(static_cast<unsigned char>(t[0])) << 24) |
         (std::uint32_t(static_cast<unsigned char>(t[1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(t[2])) << 8) | std::uint32_t(static_cast<unsigned char>(t[3]));
}

constexpr std::uint32_t kTrueType = 0x00010000;
constexpr std::uint32_t kOpenType = tag("OTTO");
constexpr std::uint32_t kAppleTrueType = tag("true");
constexpr std::uint32_t kCollection = tag("ttcf");

bool is_face_magic(std::uint32_t magic) { return magic == kTrueType || magic == kOpenType || magic == kAppleTrueType; }

constexpr std::size_t kDirectoryHeader = 12;
constexpr std::size_t kTableRecord = 16;

struct Required {
  std::uint32_t tag;
  std::uint32_t minimum;
  const char* reason;
};
constexpr Required kRequired[] = {
    {tag("head"), 54, "the head table is missing or malformed"},
    {tag("hhea"), 36, "the hhea table is missing or malformed"},
    {tag("maxp"), 6, "the maxp table is missing or malformed"},
};

}  // namespace

std::optional<std::string> sfnt_refusal(std::span<const std::uint8_t> bytes) {
  auto magic = util::be32_at(bytes, 0);
  if (!magic) return "unknown magic";
  std::size_t face = 0;
  if (*magic == kCollection) {
    auto count = util::be32_at(bytes, 8);
    if (!count) return "malformed font";
    if (*count == 0) return "face index is out of bounds";
    // The collection's list of face offsets starts after its tag, version and count, four bytes
    // each. Offsets count from the start of the file, not from this header.
    auto offset = util::be32_at(bytes, 12);
    if (!offset) return "malformed font";
    face = *offset;
    auto inner = util::be32_at(bytes, face);
    if (!inner) return "malformed font";
    if (!is_face_magic(*inner)) return "unknown magic";
  } else if (!is_face_magic(*magic)) {
    return "unknown magic";
  }
  auto tables = util::be16_at(bytes, face + 4);
  if (!tables) return "malformed font";
  const std::size_t records = face + kDirectoryHeader;
  // The first test keeps the subtraction from wrapping. Dividing instead of multiplying counts the
  // whole records that fit: 170 bytes after the header hold 10 records, so a count of 11 is
  // refused.
  if (records > bytes.size() || (bytes.size() - records) / kTableRecord < *tables) return "malformed font";
  for (const Required& required : kRequired) {
    bool found = false;
    for (std::size_t i = 0; i < *tables && !found; ++i) {
      const std::size_t record = records + kTableRecord * i;
      if (*util::be32_at(bytes, record) != required.tag) continue;
      // Held in 64 bits so that the sum of two 32-bit values cannot wrap to a small number and
      // pass the size test.
      const std::uint64_t offset = *util::be32_at(bytes, record + 8);
      const std::uint64_t length = *util::be32_at(bytes, record + 12);
      // A record with the right tag that fails this test does not end the search, so a later
      // record with the same tag can still satisfy the requirement.
      found = length >= required.minimum && offset + length <= bytes.size();
    }
    if (!found) return required.reason;
  }
  return std::nullopt;
}

}  // namespace vellum::annot
