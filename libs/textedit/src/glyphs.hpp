#pragma once
// The glyph check of embedded font programs (FreeType), and the glyph names of the standard
// encodings it maps codes through.

#include <memory>
#include <optional>
#include <string_view>

#include "vellum/doc/model.hpp"
#include "vellum/textedit/font.hpp"

namespace vellum::textedit {

// The check for a font dictionary (simple, Type0 or Type3); null when the font embeds no
// program (nothing to check: the viewer draws the standard or a substitute font).
std::shared_ptr<const EmbeddedGlyphs> embedded_glyphs(const doc::DocModel& model, const pdf::Dictionary& font,
                                                      bool two_byte);

// The glyph name of a code in WinAnsiEncoding, StandardEncoding or MacRomanEncoding (the
// latter two only below 128); empty where the table has none.
std::string_view standard_glyph_name(std::string_view encoding, std::uint8_t code);

// The character a glyph name stands for, from the WinAnsiEncoding names and the uniXXXX and
// uXXXX forms; nothing for other names.
std::optional<char32_t> glyph_name_character(std::string_view name);

}  // namespace vellum::textedit
