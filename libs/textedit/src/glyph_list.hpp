#pragma once
// The Adobe Glyph List: the text (UTF-8) a standard glyph name stands for.

#include <string_view>

namespace vellum::textedit {

// Empty for a name the list does not hold.
std::string_view glyph_list_text(std::string_view name);

}  // namespace vellum::textedit
