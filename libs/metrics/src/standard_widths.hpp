#pragma once
// The generated width tables of the standard fonts (standard_widths.cpp): one width per
// WinAnsiEncoding code from 32 to 255, 0 where the code is unassigned.

#include <array>
#include <cstdint>
#include <string_view>

namespace vellum::metrics::detail {

using StandardTable = std::array<std::uint16_t, 224>;

extern const StandardTable kHelvetica;
extern const StandardTable kHelveticaBold;
extern const StandardTable kTimesRoman;
extern const StandardTable kTimesBold;
extern const StandardTable kTimesItalic;
extern const StandardTable kTimesBoldItalic;
extern const StandardTable kCourier;

// The table of a standard font name. With form_aliases, the short resource names that PDF
// forms use (Helv, TiRo, Cour) count too, and the office names of the same faces always do.
// Names compare exactly.
const StandardTable* standard_table(std::string_view name, bool form_aliases);

}  // namespace vellum::metrics::detail
