#include "utf16.hpp"

#include "vellum/engine/text.hpp"

namespace vellum::engine {

bool is_scalar_value(unsigned int code) { return code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF); }

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar_value(c)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(std::span<const pdfium::FPDF_WCHAR> units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      char32_t low = units[++i];
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::vector<pdfium::FPDF_WCHAR> utf8_to_utf16(std::string_view text) {
  std::vector<pdfium::FPDF_WCHAR> out;
  for (char32_t c : from_utf8(text)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<pdfium::FPDF_WCHAR>(0xD800 + (c >> 10)));
      out.push_back(static_cast<pdfium::FPDF_WCHAR>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<pdfium::FPDF_WCHAR>(c));
    }
  }
  out.push_back(0);
  return out;
}

}  // namespace vellum::engine
