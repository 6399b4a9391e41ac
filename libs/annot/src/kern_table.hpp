#pragma once
// The kern table of a TrueType or OpenType font, read from its raw bytes: both the OpenType
// header (version 0, 16-bit counts) and Apple's (version 1.0, 32-bit counts), subtables of
// formats 0 (pair lists), 2 (class arrays) and 3 (class indices). FreeType's own kerning reads
// only format 0 of the OpenType form and sums the subtables; a pair here takes the first value
// any usable subtable has for it.
//
// Ownership: the table borrows the bytes it was made from.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vellum::annot {

class KernTable {
 public:
  // The subtables of the bytes; anything that cannot be read gives fewer (or no) subtables,
  // never an error: a font whose kerning is broken is set without it.
  explicit KernTable(std::span<const std::uint8_t> table);

  // The first value a horizontal, non-variation subtable has for the glyph pair, in order;
  // format 1 state tables never give one.
  std::optional<std::int16_t> pair(std::uint16_t left, std::uint16_t right) const;

 private:
  struct Subtable {
    std::uint8_t format = 0;
    bool usable = false;                  // horizontal and not a variation subtable
    std::span<const std::uint8_t> bytes;  // from the subtable's first header byte
    std::size_t header = 0;               // 6 (OpenType) or 8 (Apple) bytes
  };
  std::optional<std::int16_t> subtable_pair(const Subtable& subtable, std::uint16_t left, std::uint16_t right) const;

  std::vector<Subtable> subtables_;
};

}  // namespace vellum::annot
