// The XLSX writer: fixed templates with the document's text escaped.
#include "vellum/convert/xlsx.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "ooxml.hpp"
#include "vellum/convert/docx.hpp"
#include "vellum/util/text.hpp"
#include "vellum/zip/zip.hpp"

namespace vellum::convert {

namespace {

using namespace ooxml;

// The value is classified as empty, number or text before it gets here, so the writer only picks
// markup for it. The bold flag selects between the two fonts that styles() declares.
struct SheetCell {
  CellValue value;
  bool bold = false;
};
using SheetRow = std::vector<SheetCell>;
// When header is set, rows.front() must be the header row, because worksheet() freezes the first
// row on the strength of this flag alone. The name is provisional until write_xlsx has passed it
// through unique_sheet_names.
struct Sheet {
  std::string name;
  std::vector<SheetRow> rows;
  bool header = false;
};

// next_code_point moves pos forward itself, which is why the loop has no step of its own. Limits
// and widths can then count characters instead of UTF-8 bytes: a euro sign and a 5 are two code
// points but four bytes.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(util::next_code_point(text, pos));
  return out;
}

std::string utf8(std::u32string_view points) {
  std::string out;
  for (char32_t c : points) util::append_utf8(out, c);
  return out;
}

// The result is a view into the caller's buffer, so that buffer must outlive it; parse_cell_number
// keeps its decoded string in a local for this reason.
std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && util::is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && util::is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

// An empty view also gives true. Callers that need at least one digit must test for emptiness
// themselves.
bool ascii_digits(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// Takes either the ASCII hyphen or U+2212, the typographic minus, together with any white space
// after it. When it returns false, s is unchanged, so a caller can simply go on parsing.
bool take_minus(std::u32string_view& s) {
  if (s.empty() || (s.front() != U'-' && s.front() != 0x2212)) return false;
  s.remove_prefix(1);
  s = trim(s);
  return true;
}

// The '\n' and '\t' written here are what page_sheet later splits into rows and cells. Headings
// and table cells are not split; there the two characters go to classify_cell_text as white space.
std::string runs_plain_text(const std::vector<InlineRun>& runs) {
  std::string text;
  for (const auto& run : runs) {
    switch (run.kind) {
      case InlineRun::Kind::Text: text += run.text; break;
      case InlineRun::Kind::LineBreak: text += '\n'; break;
      case InlineRun::Kind::Tab: text += '\t'; break;
    }
  }
  return text;
}

SheetCell table_cell_from_runs(const std::vector<InlineRun>& runs) {
  SheetCell cell{classify_cell_text(runs_plain_text(runs)), false};
  bool visible = false, all = true;
  for (const auto& run : runs) {
    // Blank runs, tabs and line breaks have no visible weight, so a plain space between two bold
    // words does not stop the cell from being bold.
    if (run.kind != InlineRun::Kind::Text || util::is_blank(run.text)) continue;
    visible = true;
    all = all && run.bold;
  }
  // Without the visible test a cell with no text at all would count as bold, since all starts out
  // true.
  cell.bold = visible && all;
  return cell;
}

std::vector<SheetRow> table_rows(const TableBlock& table) {
  std::vector<SheetRow> rows;
  for (const auto& row : table.rows) {
    SheetRow cells;
    // Cells without text are kept as empty ones, so the cells after them stay in their own
    // columns.
    for (const auto& cell : row) cells.push_back(table_cell_from_runs(cell));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The same columns: as many, each overlapping its fellow.
bool same_columns(const TableBlock& a, const TableBlock& b) {
  if (a.columns.size() != b.columns.size()) return false;
  // The comparison is strict, so columns that merely touch do not match: for 72..200 against
  // 200..260 the larger left and the smaller right are both 200. Against 80..190 they are 80 and
  // 190, which overlap.
  for (std::size_t i = 0; i < a.columns.size(); ++i)
    if (!(std::max(a.columns[i].left, b.columns[i].left) < std::min(a.columns[i].right, b.columns[i].right)))
      return false;
  return true;
}

// Makes one sheet per table in reading order. The carried pointer refers into the layout, which
// stays unchanged for the whole loop.
std::vector<Sheet> table_sheets(const DocumentLayout& layout) {
  const std::size_t count = table_count(layout);
  std::vector<Sheet> sheets;
  // A table that ends its page with a header row, and goes on as the first block of the next
  // page with the same columns and no header: the header row it carries over.
  const TableBlock* carried = nullptr;
  for (std::size_t p = 0; p < layout.pages.size(); ++p) {
    const auto& blocks = layout.pages[p].blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b)
      if (const auto* table = std::get_if<TableBlock>(&blocks[b])) {
        // The sheet number runs on through the document while the page number is that of the
        // table, both counted from 1: the second table, standing on page 3, becomes "Table 2 (page
        // 3)".
        const std::string name =
            count == 1 ? std::string("Table 1")
                       : "Table " + util::format_uint(sheets.size() + 1) + " (page " + util::format_uint(p + 1) + ")";
        Sheet sheet{name, table_rows(*table), table->header};
        const bool goes_on = b == 0 && carried && !table->header && same_columns(*carried, *table);
        if (goes_on) {
          // The header row has to go in at the front, because worksheet() freezes row 1 and
          // nothing else.
          sheet.rows.insert(sheet.rows.begin(), table_rows(*carried).front());
          sheet.header = true;
        }
        // A table that goes on passes along the table it took its header from, not itself, as it
        // has no header row of its own. A table over three pages thus gets the first page's header
        // on the second and third sheets.
        const TableBlock* header = goes_on ? carried : table->header ? table : nullptr;
        // Only the last block of a page can go on over the page break, so a table with something
        // below it ends the carrying.
        carried = b + 1 == blocks.size() ? header : nullptr;
        sheets.push_back(std::move(sheet));
      } else {
        carried = nullptr;
      }
    // The inner loop does not run for a page without blocks, so the reset has to happen here;
    // otherwise a header would pass across the empty page.
    if (blocks.empty()) carried = nullptr;
  }
  return sheets;
}

// Empty parts are kept, and the result has at least one part even for empty text. "a\t\tb" split
// at tabs gives "a", "" and "b", so the second tab still moves "b" to the third column.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

// Lays a whole page out as one sheet, with blocks below each other in their order. Block kinds
// other than headings, paragraphs and tables add no rows.
std::optional<Sheet> page_sheet(std::size_t page_index, const LayoutPage& page) {
  Sheet sheet{"Page " + util::format_uint(page_index + 1), {}, false};
  for (const auto& block : page.blocks) {
    if (const auto* heading = std::get_if<HeadingBlock>(&block)) {
      // A heading takes one row with one cell, even if it contains line breaks or tabs, and is
      // bold whatever its runs say.
      sheet.rows.push_back(SheetRow{SheetCell{classify_cell_text(runs_plain_text(heading->runs)), true}});
    } else if (const auto* paragraph = std::get_if<ParagraphBlock>(&block)) {
      for (const auto& line : split(runs_plain_text(paragraph->runs), '\n')) {
        SheetRow row;
        bool content = false;
        // A leading tab gives an empty first cell, which keeps the text after it in the second
        // column.
        for (const auto& text : split(line, '\t')) {
          row.push_back(SheetCell{classify_cell_text(text), false});
          content = content || !std::holds_alternative<CellEmpty>(row.back().value);
        }
        // Only lines with some content become rows, so blank lines in a paragraph leave no gaps in
        // the sheet.
        if (content) sheet.rows.push_back(std::move(row));
      }
    } else if (const auto* table = std::get_if<TableBlock>(&block)) {
      for (auto& row : table_rows(*table)) sheet.rows.push_back(std::move(row));
    }
  }
  // The caller drops a page without rows, but the names keep the real page numbers: if page 2 is
  // empty, the sheets are "Page 1" and "Page 3".
  if (sheet.rows.empty()) return std::nullopt;
  return sheet;
}

// Turns a column index counted from 0 into spreadsheet letters. The letters are base 26 without a
// zero digit, hence the n - 1 in both steps. Index 27 starts with n = 28: 27 % 26 gives B, then n
// = 27 / 26 = 1 gives A, so the result is "AB".
std::string column_letters(std::size_t index) {
  std::string letters;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

// These identifiers are predefined by the file format and need no numFmt entry in the styles.
// UINT32_MAX says that the code is not in the list and needs an identifier of its own.
std::uint32_t builtin_format(const std::string& code) {
  static const std::pair<const char*, std::uint32_t> kBuiltin[] = {
      {"General", 0}, {"0", 1}, {"0.00", 2}, {"#,##0", 3}, {"#,##0.00", 4}, {"0%", 9}, {"0.00%", 10}};
  for (const auto& [name, id] : kBuiltin)
    if (code == name) return id;
  return UINT32_MAX;
}

// Collects what the sheets share: texts, number formats and cell styles. worksheet() fills these
// tables while it writes, so shared_strings() and styles() give complete parts only after the last
// sheet is written. Entries are only ever appended, which keeps the indexes already written into a
// sheet's XML valid.
struct Workbook {
  std::vector<std::string> strings;
  std::unordered_map<std::string, std::size_t> string_index;
  std::vector<std::string> custom_formats;  // identifier 164 + position
  // Entry 0 is the General format in the plain font, the style a cell has when it names none.
  // worksheet() relies on this when it leaves out the s attribute for index 0.
  std::vector<std::pair<std::uint32_t, bool>> cell_formats{{0, false}};
  std::map<std::pair<std::uint32_t, bool>, std::size_t> cell_format_index{{{0, false}, 0}};

  // try_emplace receives the next free index and uses it only if the text is new, so equal texts
  // share one entry. The map and the vector must grow together, or the indexes would point at
  // other texts.
  std::size_t shared_string(const std::string& text) {
    auto [it, added] = string_index.try_emplace(text, strings.size());
    if (added) strings.push_back(text);
    return it->second;
  }
  // Built-in codes keep their fixed identifiers; the others are numbered from 164 in order of
  // first use. If "0.0" is the first custom code it gets 164, and the next new one 165.
  std::uint32_t format_id(const std::string& code) {
    if (std::uint32_t id = builtin_format(code); id != UINT32_MAX) return id;
    auto found = std::find(custom_formats.begin(), custom_formats.end(), code);
    if (found == custom_formats.end()) found = custom_formats.insert(custom_formats.end(), code);
    return 164 + static_cast<std::uint32_t>(found - custom_formats.begin());
  }
  // The index returned is the position of the xf element that styles() writes for this pair, so
  // both must go through cell_formats in the same order.
  std::size_t cell_format(std::uint32_t id, bool bold) {
    auto [it, added] = cell_format_index.try_emplace({id, bold}, cell_formats.size());
    if (added) cell_formats.emplace_back(id, bold);
    return it->second;
  }

  // Builds the row data first, because the column widths that stand before it in the XML are known
  // only once every cell has been seen.
  std::string worksheet(const Sheet& sheet) {
    std::size_t columns = 0;
    for (const auto& row : sheet.rows) columns = std::max(columns, row.size());
    std::vector<std::size_t> widths(columns, 8);
    std::string data;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      const std::string row_number = util::format_uint(r + 1);
      data += "<row r=\"" + row_number + "\">";
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
        const SheetCell& cell = sheet.rows[r][c];
        const std::string reference = column_letters(c) + row_number;
        const auto* number = std::get_if<CellNumber>(&cell.value);
        // The lookup registers the style if it is new. Text and empty cells use format 0, so for
        // them only the bold flag can lead to a style other than 0.
        const std::size_t x = cell_format(number ? format_id(number->format) : 0, cell.bold);
        const std::string style = x == 0 ? std::string() : " s=\"" + util::format_uint(x) + "\"";
        if (const auto* text = std::get_if<std::string>(&cell.value)) {
          data += "<c r=\"" + reference + "\"" + style + " t=\"s\"><v>" + util::format_uint(shared_string(*text)) +
                  "</v></c>";
          // Width is counted in characters with 2 to spare and never below the initial 8: "Rent"
          // needs 6 and so leaves the column at 8.
          widths[c] = std::max(widths[c], code_points(*text).size() + 2);
        } else if (number) {
          data +=
              "<c r=\"" + reference + "\"" + style + "><v>" + util::format_shortest_fixed(number->value) + "</v></c>";
          // The width is reckoned with two decimals and 4 more for what the format may add, such
          // as separators: 1200 is measured as "1200.00", 7 characters, which makes 11.
          widths[c] = std::max(widths[c], util::format_fixed(number->value, 2).size() + 4);
        } else if (x != 0) {
          // An empty cell is written only to carry a style. A plain one is left out, and the cells
          // after it still land correctly, as each names its own reference.
          data += "<c r=\"" + reference + "\"" + style + "/>";
        }
      }
      data += "</row>";
    }
    std::string xml = std::string(kDeclaration) + "<worksheet xmlns=\"" + std::string(kSheetMain) + "\" xmlns:r=\"" +
                      std::string(kRelationships) + "\">";
    // With no columns there is no last cell to name, and columns - 1 would wrap around. The schema
    // fixes the order of the elements from here on: dimension, sheetViews, cols, sheetData.
    if (columns > 0)
      xml += "<dimension ref=\"A1:" + column_letters(columns - 1) + util::format_uint(sheet.rows.size()) + "\"/>";
    if (sheet.header)
      xml +=
          "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
          "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
    // A cols element must have at least one col, so it is left out for a sheet without cells.
    // Widths are capped at 60 to keep one long text from stretching its column without limit.
    if (columns > 0) {
      xml += "<cols>";
      for (std::size_t c = 0; c < columns; ++c) {
        const std::string i = util::format_uint(c + 1);
        xml += "<col min=\"" + i + "\" max=\"" + i + "\" width=\"" +
               util::format_uint(std::min<std::size_t>(widths[c], 60)) + "\" customWidth=\"1\"/>";
      }
      xml += "</cols>";
    }
    return xml + "<sheetData>" + data + "</sheetData></worksheet>";
  }

  // Texts are written in index order, since a cell refers to its text by position alone. The
  // preserve attribute keeps readers from dropping white space at the ends.
  std::string shared_strings() const {
    const std::string n = util::format_uint(strings.size());
    std::string xml = std::string(kDeclaration) + "<sst xmlns=\"" + std::string(kSheetMain) + "\" count=\"" + n +
                      "\" uniqueCount=\"" + n + "\">";
    for (const auto& text : strings) xml += "<si><t xml:space=\"preserve\">" + xml_escape_text(text) + "</t></si>";
    return xml + "</sst>";
  }

  std::string styles() const {
    std::string xml = std::string(kDeclaration) + "<styleSheet xmlns=\"" + std::string(kSheetMain) + "\">";
    // An empty numFmts element is avoided, and the numbering here must match the one format_id()
    // hands out.
    if (!custom_formats.empty()) {
      xml += "<numFmts count=\"" + util::format_uint(custom_formats.size()) + "\">";
      for (std::size_t i = 0; i < custom_formats.size(); ++i)
        xml += "<numFmt numFmtId=\"" + util::format_uint(164 + i) + "\" formatCode=\"" +
               xml_escape_text(custom_formats[i]) + "\"/>";
      xml += "</numFmts>";
    }
    // Font 0 is the plain one and font 1 the bold one; the fontId below depends on that order. The
    // two fills are the pair that spreadsheet programs expect at the first two positions.
    xml +=
        "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font><font><b/><sz "
        "val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts><fills count=\"2\"><fill><patternFill "
        "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
        "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
        "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    xml += "<cellXfs count=\"" + util::format_uint(cell_formats.size()) + "\">";
    for (const auto& [id, bold] : cell_formats) {
      xml += "<xf numFmtId=\"" + util::format_uint(id) + "\" fontId=\"" + (bold ? "1" : "0") +
             "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
      if (id != 0) xml += " applyNumberFormat=\"1\"";
      if (bold) xml += " applyFont=\"1\"";
      xml += "/>";
    }
    return xml +
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
  }
};

// The rId numbers tie each sheet to its file through workbook_relationships: sheet k has rId k
// there and the part sheet k.xml, so all three must count alike.
std::string workbook_part(const std::vector<Sheet>& sheets) {
  std::string xml = std::string(kDeclaration) + "<workbook xmlns=\"" + std::string(kSheetMain) + "\" xmlns:r=\"" +
                    std::string(kRelationships) + "\"><sheets>";
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const std::string id = util::format_uint(k + 1);
    xml += "<sheet name=\"" + xml_escape_text(sheets[k].name) + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
  }
  return xml + "</sheets></workbook>";
}

// The sheets take rId1 up to their count, and the styles and shared strings follow: with three
// sheets they are rId4 and rId5, which cannot clash with the ids in workbook_part.
std::string workbook_relationships(std::size_t sheets) {
  std::string xml = std::string(kDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationships) + "\">";
  for (std::size_t k = 1; k <= sheets; ++k)
    xml += relationship("rId" + util::format_uint(k), relationship_type("worksheet"),
                        "worksheets/sheet" + util::format_uint(k) + ".xml");
  xml += relationship("rId" + util::format_uint(sheets + 1), relationship_type("styles"), "styles.xml");
  xml += relationship("rId" + util::format_uint(sheets + 2), relationship_type("sharedStrings"), "sharedStrings.xml");
  return xml + "</Relationships>";
}

// The xml default only says that a part is XML; the overrides tell a reader which kind of
// spreadsheet part it is. Each worksheet needs one, under the same name that write_xlsx gives its
// entry.
std::string content_types(std::size_t sheets) {
  auto over = [](const std::string& part, std::string_view type) {
    return "<Override PartName=\"" + part + "\" ContentType=\"" + std::string(type) + "\"/>";
  };
  std::string xml =
      std::string(kDeclaration) + "<Types xmlns=\"" + std::string(kContentTypes) + "\">" +
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  xml += over("/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  xml += over("/xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
  xml += over("/xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
  for (std::size_t k = 1; k <= sheets; ++k)
    xml += over("/xl/worksheets/sheet" + util::format_uint(k) + ".xml",
                "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  return xml + "</Types>";
}

}  // namespace

// Reads a number as people write it in tables and picks a format that shows it much as it was
// written. Anything doubtful gives nullopt and stays text. "(1,234.50)" becomes -1234.5 with
// "#,##0.00", and "12.5%" becomes 0.125 with "0.0%".
std::optional<CellNumber> parse_cell_number(std::string_view text) {
  const std::u32string all = code_points(text);
  std::u32string_view s = trim(all);
  if (s.empty() || s.size() > 24) return std::nullopt;
  bool negative = false;
  // Brackets are the bookkeeping way to write a negative amount. The size test makes sure that
  // there are two separate characters to remove.
  if (s.size() >= 2 && s.front() == U'(' && s.back() == U')') {
    negative = true;
    s = trim(s.substr(1, s.size() - 2));
  }
  if (take_minus(s)) negative = !negative;
  std::u32string currency;
  // The sign may stand on either side of the currency symbol, so "-$5" and "$-5" both give -5. The
  // symbols are the dollar, euro, pound and yen signs.
  if (!s.empty() && (s.front() == U'$' || s.front() == 0x20AC || s.front() == 0xA3 || s.front() == 0xA5)) {
    currency = s.substr(0, 1);
    s = trim(s.substr(1));
    if (take_minus(s)) negative = !negative;
  }
  bool percent = false;
  if (!s.empty() && s.back() == U'%') {
    percent = true;
    s = trim(s.substr(0, s.size() - 1));
    if (!currency.empty()) return std::nullopt;
  }
  std::u32string_view whole = s, fraction;
  const std::size_t point = s.find(U'.');
  const bool has_point = point != std::u32string_view::npos;
  if (has_point) {
    whole = s.substr(0, point);
    fraction = s.substr(point + 1);
    // A point must have digits after it, so "5." stays text, while ".5" is read as 0.5.
    if (fraction.empty() || !ascii_digits(fraction)) return std::nullopt;
  }
  std::u32string digits;
  bool thousands = false;
  if (whole.find(U',') != std::u32string_view::npos) {
    thousands = true;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
      const std::size_t comma = whole.find(U',', start);
      const std::u32string_view group =
          whole.substr(start, comma == std::u32string_view::npos ? whole.npos : comma - start);
      // The first group has one to three digits and the later ones exactly three: "1,234" passes,
      // but "12,34" and ",123" stay text.
      if (!ascii_digits(group) || (first ? (group.empty() || group.size() > 3) : group.size() != 3))
        return std::nullopt;
      digits += group;
      if (comma == std::u32string_view::npos) break;
      start = comma + 1;
    }
  } else {
    if (!ascii_digits(whole) || (whole.empty() && !has_point)) return std::nullopt;
    digits = whole;
  }
  // A leading zero suggests a code rather than a quantity, and as a number "007" would lose its
  // zeros. A lone "0", as in "0.5", is accepted.
  if (digits.size() >= 2 && digits.front() == U'0') return std::nullopt;
  // A double holds 15 significant decimal digits reliably. Longer digit strings stay text, so that
  // their last digits are not changed by rounding.
  if (digits.size() + fraction.size() > 15) return std::nullopt;
  const std::string decimal =
      (digits.empty() ? std::string("0") : utf8(digits)) + (has_point ? "." + utf8(fraction) : std::string());
  auto value = util::parse_f64(decimal);
  if (!value) return std::nullopt;
  double v = negative ? -*value : *value;
  // Spreadsheets store percentages as fractions, and the percent format multiplies by 100 again
  // for display.
  if (percent) v /= 100;
  const std::string zeros = fraction.empty() ? std::string() : "." + std::string(fraction.size(), '0');
  std::string code;
  if (percent) {
    code = "0" + zeros + "%";
  } else if (thousands || !currency.empty() || fraction.size() == 2) {
    // Two decimals without a separator also get this format, as they look like amounts: "3.14" has
    // the code "#,##0.00".
    code = "#,##0" + zeros;
  } else if (!fraction.empty()) {
    code = "0" + zeros;
  } else {
    code = "General";
  }
  // The symbol is quoted so that the format takes it literally: "$1,200" gets the code "$"#,##0,
  // quotation marks included.
  if (!currency.empty()) code = "\"" + utf8(currency) + "\"" + code;
  return CellNumber{code, v};
}

// Collapsing comes first, so text made only of white space counts as empty. Text that is not a
// number is stored in its collapsed form, not as it came in.
CellValue classify_cell_text(std::string_view text) {
  const std::string normal = util::collapse_white_space(text);
  if (normal.empty()) return CellEmpty{};
  if (auto number = parse_cell_number(normal)) return *number;
  return normal;
}

// Makes names that spreadsheet programs accept: without the characters they forbid, at most 31
// long, and distinct even when case is ignored. The result has the order and length of the input,
// which write_xlsx needs to assign names back by position.
std::vector<std::string> unique_sheet_names(const std::vector<std::string>& names) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::vector<std::string> given, given_lower;
  for (const auto& name : names) {
    std::u32string base;
    for (char32_t c : code_points(name))
      if (std::u32string_view(U"*/:?[\\]").find(c) == std::u32string_view::npos) base.push_back(c);
    if (base.size() > 31) base.resize(31);
    std::string candidate = utf8(base);
    // Each try starts again from the base, so suffixes do not pile up. "Report" followed by
    // "REPORT" gives "REPORT (2)". For a base of 31 characters that suffix takes 4, leaving 27 of
    // the base.
    for (std::uint64_t k = 2; std::find(given_lower.begin(), given_lower.end(), lower(candidate)) != given_lower.end();
         ++k) {
      const std::string suffix = " (" + util::format_uint(k) + ")";
      candidate = utf8(base.substr(0, 31 - suffix.size())) + suffix;
    }
    given_lower.push_back(lower(candidate));
    given.push_back(std::move(candidate));
  }
  return given;
}

// Exports either one sheet per page or one per table. The steps depend on each other: names must
// be final before workbook_part writes them, and the worksheets must be rendered before the styles
// and shared strings are.
std::expected<std::vector<std::uint8_t>, ConvertError> write_xlsx(const DocumentLayout& layout, bool by_pages) {
  std::vector<Sheet> sheets;
  if (by_pages) {
    for (std::size_t p = 0; p < layout.pages.size(); ++p)
      if (auto sheet = page_sheet(p, layout.pages[p])) sheets.push_back(std::move(*sheet));
  } else {
    sheets = table_sheets(layout);
  }
  // A workbook needs at least one sheet, so a layout that yields none is reported as an error
  // instead of written as an empty file.
  if (sheets.empty()) return std::unexpected(ConvertError::nothing_to_export());
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.name);
  names = unique_sheet_names(names);
  for (std::size_t k = 0; k < sheets.size(); ++k) sheets[k].name = names[k];

  Workbook book;
  std::vector<std::string> worksheets;
  // This fills the tables in book. Moving it below the list of parts would leave the styles and
  // shared strings without the entries that the cells refer to.
  for (const auto& sheet : sheets) worksheets.push_back(book.worksheet(sheet));

  zip::ZipWriter zip;
  std::vector<std::pair<std::string, std::string>> parts{
      {"[Content_Types].xml", content_types(sheets.size())},
      {"_rels/.rels", std::string(kDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationships) +
                          "\">" + relationship("rId1", relationship_type("officeDocument"), "xl/workbook.xml") +
                          "</Relationships>"},
      {"xl/workbook.xml", workbook_part(sheets)},
      {"xl/_rels/workbook.xml.rels", workbook_relationships(sheets.size())},
      {"xl/styles.xml", book.styles()},
      {"xl/sharedStrings.xml", book.shared_strings()},
  };
  for (std::size_t k = 0; k < worksheets.size(); ++k)
    parts.emplace_back("xl/worksheets/sheet" + util::format_uint(k + 1) + ".xml", std::move(worksheets[k]));
  // The first entry that cannot be added ends the export, so no partial package is returned.
  for (const auto& [name, xml] : parts)
    if (auto added = zip::zip_add_entry(zip, name, xml, true); !added)
      return std::unexpected(ConvertError::from_zip(added.error()));
  auto bytes = zip::zip_finish(std::move(zip));
  if (!bytes) return std::unexpected(ConvertError::from_zip(bytes.error()));
  return std::move(*bytes);
}

}  // namespace vellum::convert
