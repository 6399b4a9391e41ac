#pragma once
// The Word export: a DocumentLayout as a WordprocessingML package (ECMA-376, transitional) in
// memory: one section with the layout's page size and margins, a paragraph per heading or
// paragraph block, a Word table per table, an inline picture per picture, a page break where a
// PDF page begins, and the running header and footer as real header and footer parts with PAGE
// and NUMPAGES fields. The same layout always gives the same bytes.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/convert/error.hpp"
#include "vellum/convert/layout.hpp"

namespace vellum::convert {

// The package, or Zip (only a package beyond ZIP's limits).
std::expected<std::vector<std::uint8_t>, ConvertError> write_docx(const DocumentLayout& layout);

// Document text for XML element text and attribute values: " & < > escaped, tab, line feed and
// carriage return kept, other controls and U+FFFE, U+FFFF dropped, invalid UTF-8 as U+FFFD.
// The apostrophe stays.
std::string xml_escape_text(std::string_view text);

// The run properties of one text run (empty text when it needs none): bold (inside a heading,
// whose style is bold, a plain run is marked not bold instead), italic, and the size when it
// differs from the base size by half a point or more.
std::string docx_run_properties(float size, bool bold, bool italic, float base_size, bool in_heading);

}  // namespace vellum::convert
