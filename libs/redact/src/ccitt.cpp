// Fax-coded (CCITT Group 3 and 4) image data undone into rows of one-bit samples, so that a
// scanned page stored that way can lose only its covered samples. One-dimensional (Modified
// Huffman) lines, two-dimensional lines and the mix of the two are read; uncompressed mode is
// not, nor data that runs out before the rows asked for.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ccitt.hpp"

namespace vellum::redact::detail {

namespace {

// A code word spelled as '0' and '1' characters, the first being the first bit read, and what it
// stands for: a run length or a Mode.
struct Code {
  std::string_view bits;
  int value;
};

// Runs of white: terminating codes 0 to 63, then the make-up codes.
constexpr Code kWhite[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},         {"1011", 4},
    {"1100", 5},         {"1110", 6},         {"1111", 7},         {"10011", 8},        {"10100", 9},
    {"00111", 10},       {"01000", 11},       {"001000", 12},      {"000011", 13},      {"110100", 14},
    {"110101", 15},      {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},     {"0101000", 24},
    {"0101011", 25},     {"0010011", 26},     {"0100100", 27},     {"0011000", 28},     {"00000010", 29},
    {"00000011", 30},    {"00011010", 31},    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},
    {"00010100", 35},    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},    {"00101101", 44},
    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},    {"00001011", 48},    {"01010010", 49},
    {"01010011", 50},    {"01010100", 51},    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},
    {"01011000", 55},    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},    {"11011", 64},
    {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},   {"00110111", 384},
    {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},   {"011001100", 704},
    {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
};

// Runs of black, laid out as for white: terminating codes 0 to 63, then the make-up codes up to
// 1728.
constexpr Code kBlack[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Make-up codes beyond 1728, the same for both colours.
constexpr Code kExtended[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The order matters: two_dimensional uses these values as indices into its kShift table.
enum Mode : int { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3 };

constexpr Code kModes[] = {
    {"0001", kPass},   {"001", kHorizontal}, {"1", kV0},       {"011", kVR1},     {"000011", kVR2},
    {"0000011", kVR3}, {"010", kVL1},        {"000010", kVL2}, {"0000010", kVL3},
};

// The longest codes are black make-up codes of 13 bits. A longer entry would index past the end of
// by_length.
constexpr int kMaxCodeLength = 13;

// Codes by length and value: table[length][bits] is the code's value, or -1.
struct CodeTable {
  // A length without codes keeps an empty vector. The largest value stored is 2560, well within 16
  // bits.
  std::array<std::vector<std::int16_t>, kMaxCodeLength + 1> by_length;

  // May be called again on the same table, as for the extended codes, so a slot is filled with -1
  // only while it is empty. Lengths are kept apart because leading zeros count: white "0111" and
  // "00111" both read as 7, but by_length[4][7] is a run of 2 and by_length[5][7] a run of 10.
  void add(std::span<const Code> codes) {
    for (const Code& code : codes) {
      const std::size_t length = code.bits.size();
      std::vector<std::int16_t>& slot = by_length[length];
      if (slot.empty()) slot.assign(std::size_t{1} << length, -1);
      std::size_t bits = 0;
      for (char c : code.bits) bits = bits << 1 | static_cast<std::size_t>(c == '1');
      slot[bits] = static_cast<std::int16_t>(code.value);
    }
  }
};

struct Tables {
  CodeTable white, black, modes;
  Tables() {
    white.add(kWhite);
    white.add(kExtended);
    black.add(kBlack);
    black.add(kExtended);
    modes.add(kModes);
  }
};

// Built on the first call and only read afterwards; the language makes that first call safe
// between threads.
const Tables& tables() {
  static const Tables t;
  return t;
}

class BitReader {
 public:
  // Keeps a view of the data, which must outlive the reader.
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  // The next bit, 0 past the end.
  int bit(std::size_t at) const {
    // Bits count from the top of each byte: position 10 is byte 1, shifted right by 5.
    const std::size_t byte = at >> 3;
    if (byte >= data_.size()) return 0;
    return (data_[byte] >> (7 - (at & 7))) & 1;
  }
  std::size_t peek(int count) const {
    std::size_t bits = 0;
    for (int i = 0; i < count; ++i)
      bits = bits << 1 | static_cast<std::size_t>(bit(position_ + static_cast<std::size_t>(i)));
    return bits;
  }
  void skip(std::size_t count) { position_ += count; }
  // Rounds up to a byte boundary: 13 becomes 16, and 16 stays.
  void align() { position_ = (position_ + 7) & ~std::size_t{7}; }
  bool at_end() const { return position_ >= data_.size() * 8; }

  // One code of the table: its value, or nothing when no code matches.
  std::optional<int> code(const CodeTable& table) {
    // Tries ever longer prefixes. No code begins with another, so the first match is the right
    // one. The position moves only on a match, and the test is >= 0 because 0 is a real value (a
    // run of 0, or kPass).
    std::size_t bits = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      bits = bits << 1 | static_cast<std::size_t>(bit(position_ + static_cast<std::size_t>(length - 1)));
      const std::vector<std::int16_t>& slot = table.by_length[static_cast<std::size_t>(length)];
      if (!slot.empty() && slot[bits] >= 0) {
        position_ += static_cast<std::size_t>(length);
        return slot[bits];
      }
    }
    return std::nullopt;
  }

  // An end of line (eleven or more 0 bits and a 1), fill bits before it included: skipped when
  // there is one.
  bool end_of_line() {
    std::size_t zeros = 0;
    while (zeros < 64 && bit(position_ + zeros) == 0 && !(position_ + zeros >= data_.size() * 8)) ++zeros;
    // Bits past the end read as 0, so the bound keeps them from passing for an end of line. On
    // false the position has not moved, and the same bits can be read as codes.
    if (zeros < 11 || position_ + zeros >= data_.size() * 8) return false;
    position_ += zeros + 1;
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

// A run of one colour: make-up codes and the terminating one.
std::optional<int> run_length(BitReader& reader, bool black) {
  const CodeTable& table = black ? tables().black : tables().white;
  // Make-up codes add up until a value below 64 ends the run: white "11011" then "1000" gives 64 +
  // 3 = 67. A run of 0 is valid and lets a line begin with black.
  int total = 0;
  // The limit also keeps the total in range: 1024 codes of at most 2560 fit easily in an int.
  for (int guard = 0; guard < 1024; ++guard) {
    std::optional<int> value = reader.code(table);
    if (!value) return std::nullopt;
    total += *value;
    if (*value < 64) return total;
  }
  return std::nullopt;
}

// Changing elements: the positions at which a line's colour changes, starting white.
using Changes = std::vector<int>;

// Runs alternate from white, and each pushes the position where it ends, even a run of 0, so that
// an element's index still tells its colour. Runs of 0 cannot loop for ever: once the data is used
// up only 0 bits are read, and no code is all zeros.
bool one_dimensional(BitReader& reader, int columns, Changes& line) {
  int a0 = 0;
  bool black = false;
  while (a0 < columns) {
    std::optional<int> run = run_length(reader, black);
    if (!run) return false;
    a0 = std::min(columns, a0 + *run);
    line.push_back(a0);
    black = !black;
  }
  return true;
}

// Codes each change relative to the line above. With 10 columns and reference {2, 5, 10, 10}, the
// modes VR1, V0, V0 give b1 = 2, 5, 10 and so the line {3, 5, 10}.
bool two_dimensional(BitReader& reader, int columns, const Changes& reference, Changes& line) {
  // Starts left of the first sample, so that a reference change at 0 still counts as right of a0.
  int a0 = -1;
  bool black = false;
  std::size_t r = 0;  // where b1 is looked for in the reference line
  auto at = [&](std::size_t i) { return i < reference.size() ? reference[i] : columns; };
  while (a0 < columns) {
    // b1: the first change of the reference line right of a0 to the colour opposite a0's (even
    // indices change to black); b2 the next.
    while (r > 0 && at(r - 1) > a0) --r;
    while (at(r) <= a0 && r < reference.size()) ++r;
    // Index parity is the colour: while the current run is white, b1 must have an even index, and
    // while it is black an odd one.
    if ((r & 1) != static_cast<std::size_t>(black)) ++r;
    const int b1 = at(r), b2 = at(r + 1);
    std::optional<int> mode = reader.code(tables().modes);
    // Also where exhausted data ends the loop, as no mode is all zeros.
    if (!mode) return false;
    switch (*mode) {
      // The run goes on below b2 in the same colour, so no change is recorded.
      case kPass: a0 = b2; break;
      // Two explicit runs, the current colour and then the other, which leaves the colour as it
      // was. At the line's start a0 is -1, but the first run is counted from 0.
      case kHorizontal: {
        std::optional<int> first = run_length(reader, black);
        std::optional<int> second = first ? run_length(reader, !black) : std::nullopt;
        if (!second) return false;
        const int a1 = std::min(columns, std::max(a0, 0) + *first);
        const int a2 = std::min(columns, a1 + *second);
        line.push_back(a1);
        line.push_back(a2);
        a0 = a2;
        break;
      }
      default: {
        // Indexed by Mode, with the first two entries only filling the places of kPass and
        // kHorizontal. For kVL2 and b1 = 20, a1 is 18.
        static constexpr int kShift[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
        const int a1 = b1 + kShift[*mode];
        // Keeps the changes inside the row and never decreasing.
        if (a1 < 0 || a1 > columns || (!line.empty() && a1 < line.back())) return false;
        line.push_back(a1);
        black = !black;
        a0 = a1;
        break;
      }
    }
  }
  return true;
}

}  // namespace

// Decodes row by row, each serving as the reference of the next, into packed samples whose rows
// start on a byte boundary. It is all or nothing: a row that fails to decode discards those before
// it.
std::optional<std::vector<std::uint8_t>> ccitt_decode(std::span<const std::uint8_t> data, const FaxParams& params,
                                                      std::uint32_t rows) {
  // The cap on columns keeps a position plus a run length within an int.
  if (params.columns < 1 || params.columns > (1 << 20) || rows < 1) return std::nullopt;
  const int columns = params.columns;
  // 10 columns take 2 bytes, 1728 take 216.
  const std::size_t row_bytes = (static_cast<std::size_t>(columns) + 7) / 8;
  std::vector<std::uint8_t> out(row_bytes * rows, 0);
  BitReader reader(data);
  // The first row is coded against an imaginary white line, which has no change before the row's
  // end.
  Changes reference{columns, columns}, line;
  for (std::uint32_t row = 0; row < rows; ++row) {
    line.clear();
    // A negative k means every row is two-dimensional, 0 that none is, and a positive k that a tag
    // bit decides row by row.
    bool two_d = params.k < 0;
    if (params.k >= 0) {
      // An end of line already fixes where the row starts; aligning after it would skip the row's
      // first bits, so padding is skipped only when there is none.
      if (!reader.end_of_line() && params.byte_align) reader.align();
      if (params.k > 0) {
        // The tag bit follows the end of line: 1 for a one-dimensional row, 0 for a
        // two-dimensional one. It must be consumed before the row's codes.
        two_d = reader.peek(1) == 0;
        reader.skip(1);
      }
    } else if (params.byte_align) {
      reader.align();
    }
    if (reader.at_end()) return std::nullopt;
    const bool read =
        two_d ? two_dimensional(reader, columns, reference, line) : one_dimensional(reader, columns, line);
    if (!read) return std::nullopt;
    // The row's samples: 1 for white unless black is 1.
    std::uint8_t* bytes = out.data() + row_bytes * row;
    int from = 0;
    bool black = false;
    auto paint = [&](int x0, int x1, bool is_black) {
      // The buffer starts as zeros, so only runs of the colour stored as 1 need writing.
      if (is_black == params.black_is_1) {
        for (int x = x0; x < x1; ++x) bytes[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      }
    };
    // For the line {3, 5, 10} only samples 3 and 4 are black: the bytes are 18 00 in hex when
    // black is 1, E7 C0 otherwise. Equal neighbouring changes paint nothing but still flip the
    // colour.
    for (int change : line) {
      const int to = std::min(change, columns);
      if (to > from) paint(from, to, black);
      from = std::max(from, to);
      black = !black;
    }
    // A row that ends in pass mode records no change for its last run, so the rest is painted
    // here.
    if (from < columns) paint(from, columns, black);
    reference = line;
    // Two closing entries at the row's end give the next row a b1 and b2 after the last real
    // change.
    reference.push_back(columns);
    reference.push_back(columns);
  }
  return out;
}

}  // namespace vellum::redact::detail
