/*
 * Converts between the bytes of PDF text strings and UTF-8. Decoding chooses by the leading bytes:
 * FE FF means UTF-16BE, EF BB BF means UTF-8, and anything else goes byte by byte through the
 * PDFDocEncoding tables. Encoding writes ASCII as a literal string and other text as marked
 * UTF-16BE in hexadecimal form. Both directions share one UTF-8 reader, which turns malformed
 * input into U+FFFD instead of failing.
 */
#include "vellum/pdf/text_string.hpp"

#include <cstdint>
#include <vector>

#include "vellum/util/text.hpp"

namespace vellum::pdf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F and 0x7F-0xA0. Zero marks a code the
// encoding leaves undefined.
constexpr char16_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Indexed by the code less 0x7F, so 0x80 takes entry 1 and 0xA0 the last, entry 33.
constexpr char16_t kPdfDocHigh[34] = {0,      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                      0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019,
                                      0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D,
                                      0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

// Reads one UTF-8 sequence at pos; an invalid one answers U+FFFD and consumes one byte.
char32_t next_utf8(std::string_view bytes, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    minimum = 0x10000;
  }
  if (length == 0 || pos + static_cast<std::size_t>(length) > bytes.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    unsigned char next = byte(pos + static_cast<std::size_t>(i));
    // Only the lead byte is consumed, so E2 41 42 gives U+FFFD and then A and B.
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: E0 80 80 comes to 0, below 0x800. Surrogates and values
  // past U+10FFFF, such as F4 90 80 80, are refused too.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += static_cast<std::size_t>(length);
  return c;
}

std::string decode_utf16be(std::string_view bytes) {
  std::string out = util::utf16be_to_utf8(bytes);
  if (bytes.size() % 2 != 0) util::append_utf8(out, kReplacement);  // a lone trailing byte
  return out;
}

std::string decode_pdfdoc(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    char32_t u = c;
    if (c >= 0x18 && c <= 0x1F)
      u = kPdfDocLow[c - 0x18];
    else if (c >= 0x7F && c <= 0xA0)
      u = kPdfDocHigh[c - 0x7F];
    else if (c == 0xAD)
      u = 0;
    // Zero marks an undefined code except for byte 0 itself, which stays U+0000.
    util::append_utf8(out, u == 0 && c != 0 ? kReplacement : u);
  }
  return out;
}

}  // namespace

std::string decode_text_string(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return decode_utf16be(bytes.substr(2));
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string out;
    std::string_view rest = bytes.substr(3);
    for (std::size_t pos = 0; pos < rest.size();) util::append_utf8(out, next_utf8(rest, pos));
    return out;
  }
  return decode_pdfdoc(bytes);
}

Object pdf_text_string(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) return Object::literal(utf8);
  std::vector<std::uint16_t> units;
  for (std::size_t pos = 0; pos < utf8.size();) util::append_utf16(units, next_utf8(utf8, pos));
  // The mark makes decode_text_string choose UTF-16BE when it reads the string back.
  std::string bytes = "\xFE\xFF";
  for (std::uint16_t unit : units) {
    // High byte first: U+1F600 is the units D83D DE00, written D8 3D DE 00.
    bytes.push_back(static_cast<char>(unit >> 8));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return Object::hex(bytes);
}

}  // namespace vellum::pdf
