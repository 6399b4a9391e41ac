#pragma once
// The spreadsheet export: a DocumentLayout as a SpreadsheetML workbook (ECMA-376, transitional)
// in memory, one sheet per detected table or one per page with content. Cell texts that read as
// numbers become numeric cells with a matching number format. The same layout always gives the
// same bytes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/convert/error.hpp"
#include "vellum/convert/layout.hpp"

namespace vellum::convert {

struct CellNumber {
  std::string format;  // a number format code: "General", "#,##0.00", "\"$\"#,##0", ...
  double value = 0;
  friend bool operator==(const CellNumber&, const CellNumber&) = default;
};
struct CellEmpty {
  friend bool operator==(const CellEmpty&, const CellEmpty&) = default;
};
// Empty, a normalised text, or a number.
using CellValue = std::variant<CellEmpty, std::string, CellNumber>;

// The package; NothingToExport when no sheet results (no table by tables, no text by pages);
// Zip beyond ZIP's limits.
std::expected<std::vector<std::uint8_t>, ConvertError> write_xlsx(const DocumentLayout& layout, bool by_pages);

// The text's words joined by single spaces, then a number when it reads as one.
CellValue classify_cell_text(std::string_view text);
// A text in one of the number forms (1,234.50, (12), -7, 12.5%, $5, € 5, .5) as its format code
// and value; nothing otherwise.
std::optional<CellNumber> parse_cell_number(std::string_view text);
// Final sheet names: the characters * / : ? [ \ ] dropped, at most 31 characters, made unique
// (ignoring ASCII case) with " (2)", " (3)", ...
std::vector<std::string> unique_sheet_names(const std::vector<std::string>& names);

}  // namespace vellum::convert
