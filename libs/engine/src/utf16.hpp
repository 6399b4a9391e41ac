#pragma once
// UTF-16LE as Pdfium's C interface uses it, and its two-call string getters.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfium_api.hpp"

namespace vellum::engine {

// Up to the first NUL; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::span<const pdfium::FPDF_WCHAR> units);

// NUL-terminated; invalid UTF-8 becomes U+FFFD.
std::vector<pdfium::FPDF_WCHAR> utf8_to_utf16(std::string_view text);

void append_utf8(std::string& out, char32_t c);

bool is_scalar_value(unsigned int code);

// Runs a two-call getter: call(nullptr, 0) answers the length in bytes with the terminator,
// call(buffer, length) fills it. Nothing when Pdfium answers 0 (no such value).
template <typename Getter>
std::optional<std::string> read_wide_string(Getter call) {
  unsigned long length = call(nullptr, 0);
  if (length == 0) return std::nullopt;
  std::vector<pdfium::FPDF_WCHAR> buffer(length / 2 + 1, 0);
  unsigned long filled = call(buffer.data(), static_cast<unsigned long>(buffer.size() * 2));
  if (filled == 0) return std::nullopt;
  return utf16_to_utf8(buffer);
}

}  // namespace vellum::engine
