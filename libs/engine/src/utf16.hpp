#pragma once
// UTF-16LE as Pdfium's C interface uses it, and its two-call string getters. The conversion
// itself is util's.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pdfium_api.hpp"
#include "vellum/util/text.hpp"

namespace vellum::engine {

static_assert(std::is_same_v<pdfium::FPDF_WCHAR, std::uint16_t>, "Pdfium's wide characters are UTF-16 code units");

// NUL-terminated; invalid UTF-8 becomes U+FFFD as pagetext::from_utf8 reads it.
std::vector<pdfium::FPDF_WCHAR> utf8_to_utf16(std::string_view text);

// Runs a two-call getter: call(nullptr, 0) answers the length in bytes with the terminator,
// call(buffer, length) fills it. Nothing when Pdfium answers 0 (no such value). The text ends
// at the first NUL; unpaired surrogates become U+FFFD.
template <typename Getter>
std::optional<std::string> read_wide_string(Getter call) {
  unsigned long length = call(nullptr, 0);
  if (length == 0) return std::nullopt;
  std::vector<pdfium::FPDF_WCHAR> buffer(length / 2 + 1, 0);
  unsigned long filled = call(buffer.data(), static_cast<unsigned long>(buffer.size() * 2));
  if (filled == 0) return std::nullopt;
  const auto end = std::find(buffer.begin(), buffer.end(), pdfium::FPDF_WCHAR{0});
  return util::utf16_to_utf8(std::span<const pdfium::FPDF_WCHAR>(buffer.begin(), end));
}

}  // namespace vellum::engine
