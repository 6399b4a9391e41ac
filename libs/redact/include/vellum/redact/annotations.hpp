#pragma once
// The text entries of the annotations a redaction keeps over its areas. An annotation that
// draws what it holds (a FreeText note, a form field, a shape) and that an area covers in part
// keeps its appearance with the covered part cut out (redact_areas does that), and loses the
// text it holds beside it: a note's Contents and rich text, a field's value and default value,
// a widget's captions. Nothing in the file says which of their words the area covered; a caller
// that has read them off the page gives those entries back without them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/redact/page.hpp"

namespace vellum::redact {

// The annotation's Rect, normalised; nothing when it has none that reads as a rectangle.
std::optional<Area> annotation_area(const doc::DocModel& model, const pdf::Dictionary& annotation);

// The words that lay under the areas of a page (as the page showed them), by page index.
using PageWords = std::map<std::uint32_t, std::vector<std::string>>;

// After redact_areas(model, areas, ...) on a model that was `before`: every text entry an
// annotation over the areas lost comes back from before with every occurrence of its page's
// words taken out (a value that is no text string, as rich text in a stream, stays out).
// Entries the redaction left alone are not touched.
void restore_annotation_text(doc::DocModel& model, const doc::DocModel& before, std::span<const PageArea> areas,
                             const PageWords& words);

}  // namespace vellum::redact
