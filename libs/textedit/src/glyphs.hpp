#pragma once
// Embedded font programs (FreeType): whether a code shows a glyph, and the text of the glyph a
// program's own encoding gives a code; the glyph names of a simple font's Encoding and the
// text a glyph name stands for.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/textedit/font.hpp"

namespace vellum::textedit {

// The program of a font dictionary (simple, Type0 or Type3); null when the font embeds none
// (nothing to check: the viewer draws the standard or a substitute font).
std::shared_ptr<const EmbeddedGlyphs> embedded_glyphs(const doc::DocModel& model, const pdf::Dictionary& font,
                                                      bool two_byte);

// What a simple font's Encoding entry says of its codes.
struct EncodingNames {
  // "WinAnsiEncoding", "MacRomanEncoding" or "StandardEncoding"; empty: the program's own.
  std::string base;
  std::map<Code, std::string> names;  // the base encoding's glyph names, the Differences over them
  std::vector<Code> differences;      // the codes the Differences name, in array order, repeats kept
};
EncodingNames encoding_names(const doc::DocModel& model, const pdf::Dictionary& font);

// The glyph name of a code in WinAnsiEncoding, MacRomanEncoding or StandardEncoding (the
// latter only below 128); empty where the table has none.
std::string_view standard_glyph_name(std::string_view encoding, std::uint8_t code);

// The text a glyph name stands for, as the Adobe Glyph List's rules read it: what follows the
// first period is dropped, and each part between underscores is a name of the list, uniXXXX
// (one or more groups of four hexadecimal digits) or uXXXX to uXXXXXX. Empty when no part maps.
std::string glyph_name_text(std::string_view name);

// The single character of glyph_name_text; nothing for none or several.
std::optional<char32_t> glyph_name_character(std::string_view name);

// The object a value (or nullptr) stands for, its reference followed.
inline const pdf::Object* followed(const doc::DocModel& model, const pdf::Object* value) {
  return value == nullptr ? nullptr : model.document.follow(*value);
}

}  // namespace vellum::textedit
