#pragma once
// WinAnsiEncoding (Windows code page 1252) for the standard fonts.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::metrics {

// The bytes of a UTF-8 text in WinAnsiEncoding, or, when any character has no code, every such
// character in order of occurrence, repeats included (and no bytes). Control characters, U+007F
// and everything outside code page 1252 have no code; malformed UTF-8 counts as U+FFFD.
std::expected<std::string, std::vector<char32_t>> winansi_encode(std::string_view text);

// UTF-8 text of WinAnsiEncoding bytes; the five unassigned bytes of 0x80 to 0x9F become
// U+FFFD, every other byte the character of the same value. Never fails.
std::string winansi_decode(std::string_view bytes);

}  // namespace vellum::metrics
