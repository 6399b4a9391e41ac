#pragma once
// Standard base64 (RFC 4648, with canonical padding), as minisign writes its keys and signatures.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellum::shell::updater {

// The decoded bytes, or nothing for text that is not exactly canonical base64: a length that is
// not a multiple of four, a character outside the alphabet, padding other than at the end, or
// padded bits that are not zero.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace vellum::shell::updater
