#pragma once
// The structure checks a font file passes before it is handed to FreeType, which would also take
// WOFF, Type 1 and bare CFF data and reports faults in words of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vellum::annot {

// Why face 0 of the bytes is no font this app reads, or nothing when it is one: "unknown magic"
// (also for fewer than four bytes), "face index is out of bounds" (a collection without fonts),
// "malformed font" (a header or table directory past the end), "the head table is missing or
// malformed" (likewise hhea and maxp: absent, outside the file, or shorter than 54, 36 and 6
// bytes).
std::optional<std::string> sfnt_refusal(std::span<const std::uint8_t> bytes);

}  // namespace vellum::annot
