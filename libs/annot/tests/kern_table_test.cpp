#include "kern_table.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace vellum::annot {
namespace {

using Bytes = std::vector<std::uint8_t>;

void u8(Bytes& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
void u16(Bytes& b, unsigned v) {
  u8(b, (v >> 8) & 0xFF);
  u8(b, v & 0xFF);
}
void i16(Bytes& b, int v) { u16(b, static_cast<unsigned>(static_cast<std::uint16_t>(v))); }
void u32(Bytes& b, std::uint32_t v) {
  u16(b, v >> 16);
  u16(b, v & 0xFFFF);
}

struct Pair {
  unsigned left, right;
  int value;
};

// The body of a format 0 subtable (after its header).
Bytes format0(std::initializer_list<Pair> pairs) {
  Bytes b;
  u16(b, static_cast<unsigned>(pairs.size()));
  u16(b, 0);
  u16(b, 0);
  u16(b, 0);
  for (const Pair& p : pairs) {
    u16(b, p.left);
    u16(b, p.right);
    i16(b, p.value);
  }
  return b;
}

// The body of a format 2 subtable for glyphs 10 and 11 on the left (rows 0 and 1) and 20, 21
// on the right (columns 0 and 1): values[row][column]. Offsets count from the subtable's first
// header byte, so they depend on the header's size.
Bytes format2(std::size_t header, int v00, int v01, int v10, int v11) {
  Bytes b;
  const unsigned row_width = 4;
  const unsigned left_table = static_cast<unsigned>(header) + 8;
  const unsigned right_table = left_table + 8;
  const unsigned array = right_table + 8;
  u16(b, row_width);
  u16(b, left_table);
  u16(b, right_table);
  u16(b, array);
  // Left classes: the offsets of their rows from the subtable's start.
  u16(b, 10);
  u16(b, 2);
  u16(b, array);
  u16(b, array + row_width);
  // Right classes: byte offsets within a row.
  u16(b, 20);
  u16(b, 2);
  u16(b, 0);
  u16(b, 2);
  i16(b, v00);
  i16(b, v01);
  i16(b, v10);
  i16(b, v11);
  return b;
}

// The body of a format 3 subtable over glyphs 0..3: glyph 1 is left class 1, glyph 2 right class
// 1, every other glyph class 0; the index array sends (1, 1) to the value -50 and (0, 0) to 0.
Bytes format3() {
  Bytes b;
  u16(b, 4);  // glyph count
  u8(b, 2);   // kern values
  u8(b, 2);   // left classes
  u8(b, 2);   // right classes
  u8(b, 0);   // flags
  i16(b, 0);
  i16(b, -50);
  for (unsigned c : {0, 1, 0, 0}) u8(b, c);  // left class of each glyph
  for (unsigned c : {0, 0, 1, 0}) u8(b, c);  // right class of each glyph
  for (unsigned i : {0, 0, 0, 1}) u8(b, i);  // kern index by left class * 2 + right class
  return b;
}

struct Sub {
  unsigned format;
  unsigned coverage;  // OpenType: flags (1 horizontal); Apple: 0x80 vertical, 0x20 variation
  Bytes body;
};

Bytes opentype(std::initializer_list<Sub> subtables) {
  Bytes b;
  u16(b, 0);
  u16(b, static_cast<unsigned>(subtables.size()));
  for (const Sub& s : subtables) {
    u16(b, 0);
    u16(b, static_cast<unsigned>(6 + s.body.size()));
    u8(b, s.format);
    u8(b, s.coverage);
    b.insert(b.end(), s.body.begin(), s.body.end());
  }
  return b;
}

Bytes apple(std::initializer_list<Sub> subtables) {
  Bytes b;
  u32(b, 0x00010000);
  u32(b, static_cast<std::uint32_t>(subtables.size()));
  for (const Sub& s : subtables) {
    u32(b, static_cast<std::uint32_t>(8 + s.body.size()));
    u8(b, s.coverage);
    u8(b, s.format);
    u16(b, 0);
    b.insert(b.end(), s.body.begin(), s.body.end());
  }
  return b;
}

std::optional<std::int16_t> pair(const Bytes& table, unsigned left, unsigned right) {
  return KernTable(table).pair(static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(right));
}

TEST(KernTable, Format0PairsInBothHeaders) {
  const Bytes body = format0({{36, 57, -80}, {57, 36, -60}, {3, 4, 12}});
  for (const Bytes& table : {opentype({{0, 1, body}}), apple({{0, 0, body}})}) {
    EXPECT_EQ(pair(table, 36, 57), -80);
    EXPECT_EQ(pair(table, 57, 36), -60);
    EXPECT_EQ(pair(table, 3, 4), 12);
    EXPECT_EQ(pair(table, 36, 36), std::nullopt);
  }
}

TEST(KernTable, Format2ClassArraysInBothHeaders) {
  for (const Bytes& table : {opentype({{2, 1, format2(6, 1, 2, 3, -4)}}), apple({{2, 0, format2(8, 1, 2, 3, -4)}})}) {
    EXPECT_EQ(pair(table, 10, 20), 1);
    EXPECT_EQ(pair(table, 10, 21), 2);
    EXPECT_EQ(pair(table, 11, 20), 3);
    EXPECT_EQ(pair(table, 11, 21), -4);
    EXPECT_EQ(pair(table, 12, 20), std::nullopt);  // outside the left classes
    EXPECT_EQ(pair(table, 10, 19), std::nullopt);
  }
}

TEST(KernTable, Format3ClassIndices) {
  for (const Bytes& table : {apple({{3, 0, format3()}}), opentype({{3, 1, format3()}})}) {
    EXPECT_EQ(pair(table, 1, 2), -50);
    EXPECT_EQ(pair(table, 0, 0), 0);
    EXPECT_EQ(pair(table, 2, 1), 0);
    EXPECT_EQ(pair(table, 4, 2), std::nullopt);  // beyond the glyph count
  }
}

TEST(KernTable, FirstUsableSubtableWins) {
  // A vertical subtable and a variation subtable are passed over; a state table (format 1) never
  // answers; of the two usable ones the first decides, values are not summed.
  const Bytes table = apple({{0, 0x80, format0({{1, 2, -999}})},
                             {0, 0x20, format0({{1, 2, -998}})},
                             {1, 0, Bytes(8, 0)},
                             {0, 0, format0({{1, 2, -30}})},
                             {0, 0, format0({{1, 2, -40}, {5, 6, 7}})}});
  EXPECT_EQ(pair(table, 1, 2), -30);
  EXPECT_EQ(pair(table, 5, 6), 7);
  const Bytes opentype_table =
      opentype({{0, 0, format0({{1, 2, -999}})}, {0, 1, format0({{1, 2, -30}})}, {0, 1, format0({{1, 2, -40}})}});
  EXPECT_EQ(pair(opentype_table, 1, 2), -30);
}

TEST(KernTable, APairListLongerThanItsSixteenBitLengthIsReadWhole) {
  // 11,000 pairs do not fit a 16-bit subtable length: the stated length has wrapped.
  Bytes body;
  u16(body, 11000);
  u16(body, 0);
  u16(body, 0);
  u16(body, 0);
  for (unsigned i = 0; i < 11000; ++i) {
    u16(body, i);
    u16(body, i + 1);
    i16(body, -static_cast<int>(i % 1000));
  }
  Bytes table;
  u16(table, 0);
  u16(table, 1);
  u16(table, 0);
  u16(table, static_cast<unsigned>((6 + body.size()) & 0xFFFF));
  u8(table, 0);
  u8(table, 1);
  table.insert(table.end(), body.begin(), body.end());
  EXPECT_EQ(pair(table, 10999, 11000), -999);
}

TEST(KernTable, BrokenTablesGiveNoKerning) {
  for (const Bytes& table : {Bytes{}, Bytes{0}, Bytes{0, 0, 0, 5}, Bytes{0, 2, 0, 1}, Bytes{0, 1, 0, 0, 0, 0, 0, 9}}) {
    EXPECT_EQ(pair(table, 1, 2), std::nullopt);
  }
  Bytes cut = opentype({{0, 1, format0({{1, 2, -30}, {3, 4, -40}})}});
  cut.resize(cut.size() - 3);  // the second pair is cut short
  EXPECT_EQ(pair(cut, 1, 2), -30);
  EXPECT_EQ(pair(cut, 3, 4), std::nullopt);
}

}  // namespace
}  // namespace vellum::annot
