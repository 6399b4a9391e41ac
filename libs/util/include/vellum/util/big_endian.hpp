#pragma once
// Big-endian numbers as font programs (sfnt tables), JPEG markers and UTF-16BE strings hold
// them. Each reader answers nothing when the number runs past the end of the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vellum::util {

inline std::optional<std::uint16_t> be16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline std::optional<std::uint32_t> be32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

inline std::span<const std::uint8_t> byte_span(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

inline std::optional<std::uint16_t> be16_at(std::string_view bytes, std::size_t at) {
  return be16_at(byte_span(bytes), at);
}

inline std::optional<std::uint32_t> be32_at(std::string_view bytes, std::size_t at) {
  return be32_at(byte_span(bytes), at);
}

}  // namespace vellum::util
