/*
 * Splits the raw bytes of a kern table into subtables once, at construction, and answers pair
 * lookups from that list. The constructor walks either header form and stores for each subtable
 * its format, its usable flag, its bytes and the length of its header. pair() tries the usable
 * ones in table order, and subtable_pair() decodes the format's layout afresh on each call. Reads
 * come back as optionals, so bytes cut short end in "no value" and not in an error.
 */
#include "kern_table.hpp"

#include <algorithm>

#include "vellum/util/big_endian.hpp"

namespace vellum::annot {

namespace {

std::optional<std::uint8_t> u8_at(std::span<const std::uint8_t> b, std::size_t at) {
  if (at >= b.size()) return std::nullopt;
  return b[at];
}
std::optional<std::int16_t> i16_at(std::span<const std::uint8_t> b, std::size_t at) {
  // The 16 bits are reread as a signed number: 0xFFCE becomes -50, which moves the glyphs closer
  // together.
  auto v = util::be16_at(b, at);
  if (!v) return std::nullopt;
  return static_cast<std::int16_t>(*v);
}

// The class a format 2 class table gives the glyph, or none outside its range.
std::optional<std::uint16_t> format2_class(std::span<const std::uint8_t> subtable, std::size_t offset,
                                           std::uint16_t glyph) {
  // The class table holds the first glyph, a count, then one 16-bit class per glyph. With first 36
  // and count 3, glyph 37 has index 1 and is read at offset + 6, while glyph 39 has index 3 and
  // gets none. The test against first comes before the subtraction, which would otherwise go below
  // zero.
  auto first = util::be16_at(subtable, offset);
  auto count = util::be16_at(subtable, offset + 2);
  if (!first || !count || glyph < *first) return std::nullopt;
  const std::size_t index = glyph - *first;
  if (index >= *count) return std::nullopt;
  return util::be16_at(subtable, offset + 4 + 2 * index);
}

// Apple's coverage flags.
constexpr std::uint8_t kAppleVertical = 0x80;
constexpr std::uint8_t kAppleVariation = 0x20;
// OpenType's coverage flags.
constexpr std::uint8_t kOpenTypeHorizontal = 0x01;

constexpr std::size_t kOpenTypeHeader = 6;
constexpr std::size_t kAppleHeader = 8;
constexpr std::size_t kFormat0Pairs = 8;  // nPairs, searchRange, entrySelector, rangeShift
constexpr std::size_t kPairSize = 6;

}  // namespace

KernTable::KernTable(std::span<const std::uint8_t> table) {
  auto version = util::be16_at(table, 0);
  if (!version) return;
  if (*version == 0) {
    auto count = util::be16_at(table, 2);
    if (!count) return;
    std::size_t at = 4;
    for (std::uint16_t i = 0; i < *count; ++i) {
      auto length = util::be16_at(table, at + 2);
      auto format = u8_at(table, at + 4);
      auto coverage = u8_at(table, at + 5);
      // A length below the header size could leave the walk standing still, so it ends here.
      // Subtables stored before this point stay in use.
      if (!length || !format || !coverage || *length < kOpenTypeHeader) return;
      std::size_t size = *length;
      // A format 0 subtable with more than 10,920 pairs cannot state its length in 16 bits; its
      // pair count says how long it is.
      if (*format == 0) {
        // The larger of the two sizes wins. 11,000 pairs take 6 + 8 + 66,000 = 66,014 bytes, of
        // which a 16-bit length can only say 478.
        if (auto pairs = util::be16_at(table, at + kOpenTypeHeader)) {
          size = std::max(size, kOpenTypeHeader + kFormat0Pairs + kPairSize * *pairs);
        }
      }
      // A subtable that runs past the end is cut to the bytes left and still kept, so the pairs
      // before the cut can be found. The next header read then fails and ends the loop.
      if (at > table.size() || table.size() - at < size) size = table.size() - std::min(at, table.size());
      subtables_.push_back(
          Subtable{*format, (*coverage & kOpenTypeHorizontal) != 0, table.subspan(at, size), kOpenTypeHeader});
      at += size;
    }
  } else if (*version == 1) {
    // Apple's version is 32 bits wide, 1 in the high half and 0 in the low. With the 32-bit count
    // after it, the first subtable starts at byte 8.
    auto low = util::be16_at(table, 2);
    auto count = util::be32_at(table, 4);
    if (!low || *low != 0 || !count) return;
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto length = util::be32_at(table, at);
      auto coverage = u8_at(table, at + 4);
      auto format = u8_at(table, at + 5);
      if (!length || !coverage || !format || *length < kAppleHeader) return;
      // Here an overlong subtable is dropped and ends the walk, where version 0 keeps it cut
      // short. Each pass moves on by at least 8 bytes or returns, so a huge count cannot keep the
      // loop going.
      if (at > table.size() || table.size() - at < *length) return;
      const bool usable = (*coverage & kAppleVertical) == 0 && (*coverage & kAppleVariation) == 0;
      subtables_.push_back(Subtable{*format, usable, table.subspan(at, *length), kAppleHeader});
      at += *length;
    }
  }
}

std::optional<std::int16_t> KernTable::pair(std::uint16_t left, std::uint16_t right) const {
  for (const Subtable& subtable : subtables_) {
    if (!subtable.usable) continue;
    // A stored 0 is a value too: it ends the search, and later subtables are not asked.
    if (auto value = subtable_pair(subtable, left, right)) return value;
  }
  return std::nullopt;
}

std::optional<std::int16_t> KernTable::subtable_pair(const Subtable& subtable, std::uint16_t left,
                                                     std::uint16_t right) const {
  const std::span<const std::uint8_t> b = subtable.bytes;
  const std::size_t h = subtable.header;
  switch (subtable.format) {
    case 0: {
      auto pairs = util::be16_at(b, h);
      if (!pairs) return std::nullopt;
      // A plain scan in file order, which does not depend on the pairs being sorted or on the
      // search fields before them. The first match wins.
      for (std::size_t i = 0; i < *pairs; ++i) {
        const std::size_t at = h + kFormat0Pairs + kPairSize * i;
        auto l = util::be16_at(b, at);
        auto r = util::be16_at(b, at + 2);
        if (!l || !r) return std::nullopt;
        if (*l == left && *r == right) return i16_at(b, at + 4);
      }
      return std::nullopt;
    }
    case 2: {
      // rowWidth, then the offsets (from the subtable's start) of the two class tables and the
      // array. Left classes are stored as offsets of their rows from the subtable's start,
      // right classes as byte offsets within a row.
      auto left_table = util::be16_at(b, h + 2);
      auto right_table = util::be16_at(b, h + 4);
      if (!left_table || !right_table) return std::nullopt;
      auto row = format2_class(b, *left_table, left);
      auto column = format2_class(b, *right_table, right);
      if (!row || !column) return std::nullopt;
      // The row offset already counts from the subtable's start, so the array's own offset is not
      // needed. Row 40 and column 6 read the value at byte 46.
      return i16_at(b, std::size_t{*row} + *column);
    }
    case 3: {
      auto glyphs = util::be16_at(b, h);
      auto values = u8_at(b, h + 2);
      auto left_classes = u8_at(b, h + 3);
      auto right_classes = u8_at(b, h + 4);
      if (!glyphs || !values || !left_classes || !right_classes) return std::nullopt;
      if (left >= *glyphs || right >= *glyphs) return std::nullopt;
      // The arrays follow each other: 16-bit values, a left class byte per glyph, a right class
      // byte per glyph, then the indices. With a 6-byte header, 5 values and 100 glyphs they start
      // at 12, 22, 122 and 222.
      const std::size_t value_array = h + 6;
      const std::size_t left_array = value_array + 2 * std::size_t{*values};
      const std::size_t right_array = left_array + *glyphs;
      const std::size_t index_array = right_array + *glyphs;
      auto lc = u8_at(b, left_array + left);
      auto rc = u8_at(b, right_array + right);
      if (!lc || !rc || *lc >= *left_classes || *rc >= *right_classes) return std::nullopt;
      // The indices form rows of right_classes bytes: with 4 right classes, left class 2 and right
      // class 3 use entry 2 * 4 + 3 = 11. The class checks above keep the sum inside its row, and
      // the check below keeps class bytes from being read as values.
      auto index = u8_at(b, index_array + std::size_t{*lc} * *right_classes + *rc);
      if (!index || *index >= *values) return std::nullopt;
      return i16_at(b, value_array + 2 * std::size_t{*index});
    }
    default: return std::nullopt;
  }
}

}  // namespace vellum::annot
