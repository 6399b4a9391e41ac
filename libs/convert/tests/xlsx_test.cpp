// The XLSX writer: number recognition, sheets, cell formats, and what LibreOffice and openpyxl
// read from the package.
#include "vellum/convert/xlsx.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::convert {
namespace {

using testsupport::run_command;
using testsupport::TempDir;

InlineRun cell_run(const char* t, bool bold = false) { return InlineRun::text_run(t, 11, bold, false); }

// The column count is taken from the first row, and must be read before the rows are moved away.
// Columns get no positions here; a test that depends on them sets them itself.
TableBlock table_of(std::vector<std::vector<std::vector<InlineRun>>> rows, bool header = false) {
  TableBlock table;
  table.columns.resize(rows.empty() ? 0 : rows[0].size());
  table.rows = std::move(rows);
  table.header = header;
  return table;
}

std::vector<std::uint8_t> xlsx(const DocumentLayout& layout, bool by_pages) {
  auto bytes = write_xlsx(layout, by_pages);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one. A failed export is reported here and the caller goes on with no
  // bytes.
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Rewrites book.xlsx in the directory on each call, so afterwards the file holds the bytes of the
// latest call.
std::string part(const TempDir& dir, const std::vector<std::uint8_t>& bytes, const std::string& name) {
  testsupport::write_bytes(dir / "book.xlsx", bytes);
  return testsupport::zip_entry_text(dir / "book.xlsx", name);
}

TEST(Xlsx, NumbersAndTheirFormats) {
  struct Case {
    const char* text;
    double value;
    const char* format;
  };
  // The format follows the way the number was written: two decimals give "#,##0.00" even without a
  // comma, one gives "0.0". A percentage is stored as a fraction, 12.5% as 0.125. Brackets negate,
  // so (-5) comes out as 5. The U+2212 minus counts as a hyphen; its literal is split before the 7
  // because a hex escape would take that digit in.
  for (const Case& c :
       {Case{"42", 42, "General"}, Case{"3.14", 3.14, "#,##0.00"}, Case{"3.5", 3.5, "0.0"},
        Case{"1,234", 1234, "#,##0"}, Case{"(1,234.50)", -1234.5, "#,##0.00"}, Case{"12.5%", 0.125, "0.0%"},
        Case{"\xE2\x88\x92"
             "7",
             -7, "General"},
        Case{"\xE2\x82\xAC 5", 5, "\"\xE2\x82\xAC\"#,##0"}, Case{".5", 0.5, "0.0"},
        Case{"$1,234.50", 1234.5, "\"$\"#,##0.00"}, Case{"-$5", -5, "\"$\"#,##0"}, Case{"$-5", -5, "\"$\"#,##0"},
        Case{"(-5)", 5, "General"}, Case{"0", 0, "General"}, Case{"0.5", 0.5, "0.0"}, Case{"100%", 1, "0%"}}) {
    auto number = parse_cell_number(c.text);
    // Stops at the first text that isn't recognised, because the lines below read the result; the
    // text is printed to tell the cases apart.
    ASSERT_TRUE(number) << c.text;
    EXPECT_DOUBLE_EQ(number->value, c.value) << c.text;
    EXPECT_EQ(number->format, c.format) << c.text;
  }
  // These stay text. "007" would lose its zeros as a number, and a 16-digit one its last digit in
  // Excel, which keeps 15. Commas must separate full groups of three after a first group that
  // isn't a bare 0, so "1,2345", "1,,234" and "0,500" fail.
  for (const char* not_number : {"1 234", "5.", "007", "1,2345", "+5", "$5%", "5 \xE2\x82\xAC", "(5", "", "1,,234",
                                 ",234", "1234567890123456", "abc", "1.2.3", "0,500"})
    EXPECT_FALSE(parse_cell_number(not_number)) << not_number;
  auto negative_zero = parse_cell_number("-0");
  ASSERT_TRUE(negative_zero);
  // An ordinary comparison finds 0 and -0 equal, so the sign has to be asked for directly.
  EXPECT_TRUE(std::signbit(negative_zero->value));
}

TEST(Xlsx, CellTextsAreNormalised) {
  // Outer white space is dropped and inner runs shrink to one space. The result is still text,
  // because a space does not group digits.
  EXPECT_EQ(classify_cell_text("  12   345 "), CellValue(std::string("12 345")));
  // White space alone gives the empty value, not an empty string.
  EXPECT_EQ(classify_cell_text(" \t\n"), CellValue(CellEmpty{}));
  EXPECT_EQ(classify_cell_text(" 1,234.50 "), CellValue(CellNumber{"#,##0.00", 1234.5}));
}

TEST(Xlsx, SheetNames) {
  // Names that differ just in case clash, as they do in Excel, and the later ones are numbered
  // while keeping their own spelling. Characters a sheet name can't hold are dropped. The limit is
  // 31 characters including the suffix: 27 x's and the four of " (2)".
  EXPECT_EQ(unique_sheet_names({"Table 1", "table 1", "TABLE 1", "a/b*c", std::string(40, 'x'), std::string(40, 'x')}),
            (std::vector<std::string>{"Table 1", "table 1 (2)", "TABLE 1 (3)", "abc", std::string(31, 'x'),
                                      std::string(27, 'x') + " (2)"}));
}

TEST(Xlsx, SheetsByTablesAndByPages) {
  DocumentLayout one;
  one.pages.push_back(LayoutPage{{table_of({{{cell_run("a")}, {cell_run("b")}}})}, 612, 792});
  TempDir dir;
  EXPECT_NE(
      part(dir, xlsx(one, false), "xl/workbook.xml").find("<sheet name=\"Table 1\" sheetId=\"1\" r:id=\"rId1\"/>"),
      std::string::npos);

  DocumentLayout three;
  const auto t = table_of({{{cell_run("a")}, {cell_run("b")}}});
  // Tables are numbered through the whole document while the page in brackets is the real one: the
  // blank pages 2 and 3 add no sheet, yet the third table is on page 4.
  three.pages = {LayoutPage{{t, t}, 612, 792}, LayoutPage{}, LayoutPage{}, LayoutPage{{t}, 612, 792}};
  const std::string workbook = part(dir, xlsx(three, false), "xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"Table 1 (page 1)\""), std::string::npos);
  EXPECT_NE(workbook.find("name=\"Table 2 (page 1)\""), std::string::npos);
  EXPECT_NE(workbook.find("name=\"Table 3 (page 4)\""), std::string::npos);

  DocumentLayout pages;
  // Page 2 holds nothing but a picture and gets no sheet. The third page keeps the name "Page 3"
  // but takes the next free id, 2, and so is stored as sheet2.xml.
  pages.pages = {LayoutPage{{ParagraphBlock{{cell_run("first")}}}, 612, 792},
                 LayoutPage{{PictureBlock{true, {1}, 10, 10, 1, 1}}, 612, 792},
                 LayoutPage{{HeadingBlock{{cell_run("2024")}, TextAlign::Left, 1}}, 612, 792}};
  const auto by_pages = xlsx(pages, true);
  const std::string page_book = part(dir, by_pages, "xl/workbook.xml");
  EXPECT_NE(page_book.find("<sheet name=\"Page 1\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Page 3\" sheetId=\"2\""),
            std::string::npos);
  // The heading that reads 2024 is a bold number in General format.
  EXPECT_NE(part(dir, by_pages, "xl/worksheets/sheet2.xml").find("<c r=\"A1\" s=\"1\"><v>2024</v></c>"),
            std::string::npos);
  // Style 1 of the cell above: number format 0 is General, and font 1 is the bold one.
  EXPECT_NE(part(dir, by_pages, "xl/styles.xml")
                .find("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
                      "xfId=\"0\" applyFont=\"1\"/>"),
            std::string::npos);
  // Without a header row there is nothing to freeze, so the element is left out.
  EXPECT_EQ(part(dir, by_pages, "xl/worksheets/sheet1.xml").find("sheetViews"), std::string::npos);

  // The same pages hold no table, so exporting by tables yields no sheet, and that is an error
  // rather than an empty workbook.
  auto nothing = write_xlsx(pages, false);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "there is nothing to export");
  EXPECT_FALSE(write_xlsx(DocumentLayout{}, true));
}

TEST(Xlsx, ATableGoingOnOverPagesKeepsItsHeaderRow) {
  // A table that ends its page under a header row and goes on at the top of the next pages
  // with the same columns: each sheet starts with the header row (frozen above the data); a
  // table with other columns, or one after other text, is a table of its own.
  auto titled =
      table_of({{{cell_run("Date", true)}, {cell_run("Sum", true)}}, {{cell_run("May")}, {cell_run("3")}}}, true);
  auto going_on = table_of({{{cell_run("June")}, {cell_run("4")}}});
  auto other = table_of({{{cell_run("x")}, {cell_run("y")}, {cell_run("z")}}});
  // Both tables get the same column edges, since it is by its columns that a table is known to go
  // on; table_of leaves them unset.
  for (auto* t : {&titled, &going_on}) t->columns = {TableColumn{72, 150}, TableColumn{300, 340}};
  other.columns = {TableColumn{72, 100}, TableColumn{200, 240}, TableColumn{300, 340}};
  DocumentLayout layout;
  // Page 3 follows a page whose table has no header of its own, so the titles from page 1 must be
  // carried across more than one page. Page 5 starts with a paragraph, so its table is not at the
  // top and gets no titles.
  layout.pages = {LayoutPage{{titled}, 612, 792}, LayoutPage{{going_on}, 612, 792}, LayoutPage{{going_on}, 612, 792},
                  LayoutPage{{other}, 612, 792}, LayoutPage{{ParagraphBlock{{cell_run("text")}}, going_on}, 612, 792}};
  TempDir dir;
  testsupport::write_bytes(dir / "book.xlsx", xlsx(layout, false));
  // Prints one line for each sheet: its name, the first cell below the frozen rows (None if
  // nothing is frozen) and its values row by row. Python quotes strings, so 3 without quotes shows
  // that the cell was read as a number.
  auto read = run_command({"/usr/bin/python3", "-c", R"(
import sys, openpyxl
for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:
    print(ws.title, ws.freeze_panes, [c for row in ws.iter_rows(values_only=True) for c in row])
)",
                           (dir / "book.xlsx").string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out,
            "Table 1 (page 1) A2 ['Date', 'Sum', 'May', 3]\n"
            "Table 2 (page 2) A2 ['Date', 'Sum', 'June', 4]\n"
            "Table 3 (page 3) A2 ['Date', 'Sum', 'June', 4]\n"
            "Table 4 (page 4) None ['x', 'y', 'z']\n"
            "Table 5 (page 5) None ['June', 4]\n");
}

TEST(Xlsx, CellsFormatsAndWidths) {
  DocumentLayout layout;
  // The rows are chosen for their edge cases: a text longer than the widest column, a text used
  // twice, a bold number with a format, a negative zero and a row whose first cell is empty.
  layout.pages.push_back(
      LayoutPage{{table_of({{{cell_run("Label", true)}, {cell_run("Amount", true)}, {cell_run("Note", true)}},
                            {{cell_run("same")}, {cell_run("1,234.50")}, {cell_run(std::string(70, 'n').c_str())}},
                            {{cell_run("same")}, {cell_run("1,000", true)}, {cell_run("-0")}},
                            {{}, {cell_run("12.5%")}, {cell_run("3.5")}}},
                           true)},
                 612,
                 792});
  TempDir dir;
  const auto bytes = xlsx(layout, false);
  const std::string sheet = part(dir, bytes, "xl/worksheets/sheet1.xml");
  // The range covers the full grid although A4 is empty, and the one header row stays in view
  // above A2.
  EXPECT_NE(sheet.find("<dimension ref=\"A1:C4\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" "
                       "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>"),
            std::string::npos);
  // The note of 70 characters gets a width of 60, not one that fits it.
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"8\" customWidth=\"1\"/><col min=\"2\" max=\"2\" "
                       "width=\"11\" customWidth=\"1\"/><col min=\"3\" max=\"3\" width=\"60\" customWidth=\"1\"/>"),
            std::string::npos);
  // Shared strings are numbered from 0 in order of first use: Label, Amount and Note take 0 to 2,
  // "same" takes 3 and the long note 4.
  EXPECT_NE(sheet.find("<c r=\"A2\" t=\"s\"><v>3</v></c>"), std::string::npos);  // no style: (0, plain)
  EXPECT_NE(sheet.find("<c r=\"A3\" t=\"s\"><v>3</v></c>"), std::string::npos);  // the same shared string
  // Styles are numbered by first use too, reading row by row: 0 is plain General, 1 the bold
  // titles, 2 "#,##0.00", 3 the bold "#,##0", 4 "0.0%" and 5 "0.0".
  EXPECT_NE(sheet.find("<c r=\"B2\" s=\"2\"><v>1234.5</v></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"B3\" s=\"3\"><v>1000</v></c>"), std::string::npos);
  // The sign of the zero reaches the file. Plain General is style 0, the default, so no style
  // attribute is written.
  EXPECT_NE(sheet.find("<c r=\"C3\"><v>-0</v></c>"), std::string::npos);
  // The empty first cell leaves no element behind; the row begins at B4, and the references keep
  // the others in place.
  EXPECT_NE(sheet.find("<row r=\"4\"><c r=\"B4\" s=\"4\"><v>0.125</v></c><c r=\"C4\" s=\"5\"><v>3.5</v></c></row>"),
            std::string::npos);
  const std::string strings = part(dir, bytes, "xl/sharedStrings.xml");
  EXPECT_NE(strings.find("count=\"5\" uniqueCount=\"5\""), std::string::npos);
  const std::string styles = part(dir, bytes, "xl/styles.xml");
  // Ids below 164 are reserved for built-in formats. "#,##0" and "#,##0.00" are among those, as 3
  // and 4, so just the other two formats need an entry.
  EXPECT_NE(styles.find("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/><numFmt numFmtId=\"165\" "
                        "formatCode=\"0.0\"/></numFmts>"),
            std::string::npos);
  EXPECT_NE(styles.find("<cellXfs count=\"6\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                        "<xf numFmtId=\"0\" fontId=\"1\""),
            std::string::npos);
  // Format and weight together make a style: the bold 1,000 has built-in format 3 with font 1.
  EXPECT_NE(styles.find("<xf numFmtId=\"3\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                        "applyNumberFormat=\"1\" applyFont=\"1\"/>"),
            std::string::npos);

  // Writing the same layout again must give the same bytes, so nothing that changes from run to
  // run may enter the package.
  EXPECT_EQ(bytes, xlsx(layout, false));
  testsupport::write_bytes(dir / "book.xlsx", bytes);
  EXPECT_EQ(testsupport::office_package_problems(dir / "book.xlsx"), "");
  // Each part is checked as XML by itself. The helper writes the same bytes back to book.xlsx, so
  // the script below still reads this workbook.
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                           "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"})
    EXPECT_EQ(testsupport::xmllint_problems(part(dir, bytes, name)), "") << name;

  // openpyxl, an independent reader: names, the frozen pane, bold cells, widths, numbers.
  auto read = run_command({"/usr/bin/python3", "-c",
                           "import sys, openpyxl\n"
                           "wb = openpyxl.load_workbook(sys.argv[1])\n"
                           "ws = wb.worksheets[0]\n"
                           "print(wb.sheetnames, ws.freeze_panes, ws['A1'].font.b, ws['A2'].font.b, ws['B2'].value,\n"
                           "      ws['B2'].number_format, ws.column_dimensions['C'].width, ws['B4'].value)",
                           (dir / "book.xlsx").string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "['Table 1'] A2 True False 1234.5 #,##0.00 60.0 0.125\n");
}

TEST(Xlsx, LibreOfficeReadsNumbersAsNumbers) {
  DocumentLayout layout;
  layout.pages.push_back(LayoutPage{{table_of({{{cell_run("a")}, {cell_run("1,234.50")}},
                                               {{cell_run("b")}, {cell_run("(1,234.50)")}},
                                               {{cell_run("c")}, {cell_run("12.5%")}}})},
                                    612,
                                    792});
  // The tab splits the paragraph into two cells, and each is classified alone: "x" stays text
  // while 42 becomes a number.
  layout.pages.push_back(LayoutPage{{ParagraphBlock{{cell_run("x"), InlineRun::tab(), cell_run("42")}}}, 612, 792});
  TempDir dir;
  testsupport::write_bytes(dir / "book.xlsx", xlsx(layout, true));
  // Converts the workbook to CSV and returns both sheets joined by a bar. The first argument
  // chooses raw values or cells as shown; the second names the output folder, separate for each
  // call so that no result overwrites another. The final -1 in the filter exports all sheets, each
  // to a file named after its sheet.
  auto csv = [&](const char* shown, const char* out) {
    // Text cells quoted, so a bare value is a number (a percentage keeps its sign even unformatted).
    const std::string filter =
        std::string("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,") + shown + ",false,false,-1";
    auto converted =
        run_command({"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir / "lo").string(),
                     "--convert-to", filter, "--outdir", (dir / out).string(), (dir / "book.xlsx").string()});
    EXPECT_EQ(converted.exit_code, 0) << converted.err;
    return testsupport::read_text(dir / out / "book-Page 1.csv") + "|" +
           testsupport::read_text(dir / out / "book-Page 2.csv");
  };
  EXPECT_EQ(csv("false", "values"), "\"a\",1234.5\n\"b\",-1234.5\n\"c\",12.5%\n|\"x\",42\n");
  // Here the quotes around 1,234.50 come from the comma inside it, which is also the field
  // separator, not from the cell being text. The bracketed amount shows a minus sign, since the
  // format keeps no brackets.
  EXPECT_EQ(csv("true", "shown"), "\"a\",\"1,234.50\"\n\"b\",\"-1,234.50\"\n\"c\",12.5%\n|\"x\",42\n");
}

}  // namespace
}  // namespace vellum::convert
