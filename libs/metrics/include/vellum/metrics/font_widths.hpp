#pragma once
// The glyph widths of the fonts a PDF names: simple fonts (FirstChar and Widths, or the
// built-in widths of a standard font), and composite fonts with two-byte Identity-H codes
// (DW and W of the descendant CIDFont).
//
// Both functions only read; nothing is reported: a font that does not fit the rules has no
// widths and each caller measures some other way.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "vellum/metrics/font_metrics.hpp"
#include "vellum/pdf/document.hpp"
#include "vellum/pdf/object.hpp"

namespace vellum::metrics {

// Follows a reference: the target, or the reference itself when its target does not exist.
// The answer must stay valid for the duration of the call it is passed to.
using ObjectResolver = std::function<const pdf::Object&(const pdf::Object&)>;

// Nothing means no widths are known for this font.
std::optional<FontWidths> font_widths_from_dict(const ObjectResolver& resolve, const pdf::Dictionary& font);
std::optional<FontWidths> font_widths_from_dict(const pdf::Document& doc, const pdf::Dictionary& font);

// The widths of every font of a resources dictionary that has some, by resource name.
std::map<std::string, FontWidths> resource_font_widths(const ObjectResolver& resolve, const pdf::Dictionary& resources);
std::map<std::string, FontWidths> resource_font_widths(const pdf::Document& doc, const pdf::Dictionary& resources);

}  // namespace vellum::metrics
