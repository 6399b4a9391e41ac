#pragma once
// The Markdown writer: a DocumentLayout's headings, paragraphs (bullets as "- " items) and
// tables as one Markdown text with "\n" line ends. Pictures, page sizes, the running header
// and footer, alignment and indents are not written. It never fails; a layout without text
// gives the empty text (callers fall back to the plain text).

#include <string>
#include <string_view>
#include <vector>

#include "vellum/convert/layout.hpp"

namespace vellum::convert {

std::string write_markdown(const DocumentLayout& layout);

// A backslash before every "*", "\", "_" and "`".
std::string escape_markdown(std::string_view text);
std::string markdown_cell_text(const std::vector<InlineRun>& runs);
std::string markdown_list_line(std::string_view line);
std::vector<std::string> markdown_alignment_row(const std::vector<TableColumn>& columns);

}  // namespace vellum::convert
