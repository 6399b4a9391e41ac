// The DOCX writer: its XML, its package, and what independent readers make of it.
#include "vellum/convert/docx.hpp"

#include <gtest/gtest.h>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::convert {
namespace {

using testsupport::TempDir;

// The default size equals the body size in base_layout, so a run made with the text alone needs no
// run properties. That keeps the expected XML in the tests short.
InlineRun text(const char* t, float size = 11, bool bold = false, bool italic = false) {
  return InlineRun::text_run(t, size, bold, italic);
}

// An empty layout with the measures the analysis gives one.
DocumentLayout base_layout() {
  // On a letter page these margins leave 612 - 72 - 140 = 400 points for content. Many expected
  // numbers below rest on that width and on 20 units to the point in the XML, so changing a margin
  // here shifts them.
  DocumentLayout layout;
  layout.body_size = 11;
  layout.margin_left = 72;
  layout.margin_right = 140;
  layout.margin_top = layout.margin_bottom = 68;
  layout.header_distance = layout.footer_distance = 36;
  return layout;
}

// The size is US Letter in points, 8.5 by 11 inches at 72 points to the inch. In the XML it
// appears as 12240 by 15840.
LayoutPage letter_page(std::vector<LayoutBlock> blocks) { return LayoutPage{std::move(blocks), 612, 792}; }

// Holds a written document together with the temporary directory it lies in. part() and entries()
// read the file from disk, so they work only while the object exists, but the strings they return
// are copies that outlive it.
struct Package {
  TempDir dir;
  std::filesystem::path file;
  std::vector<std::uint8_t> bytes;
  std::string part(const std::string& name) const { return testsupport::zip_entry_text(file, name); }
  std::vector<std::string> entries() const {
    // zipinfo -1 prints one entry name per line in archive order, so a test can check the order of
    // the parts as well as their names. The loop takes a name only where it finds a newline.
    auto listed = testsupport::run_command({"zipinfo", "-1", file.string()});
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1)
      names.push_back(listed.out.substr(start, end - start));
    return names;
  }
};

std::unique_ptr<Package> written(const DocumentLayout& layout) {
  auto package = std::make_unique<Package>();
  auto bytes = write_docx(layout);
  // An EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
  // failed write the helper goes on with empty bytes, and the checks that follow will fail too.
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message());
  package->bytes = bytes ? *bytes : std::vector<std::uint8_t>{};
  package->file = package->dir / "out.docx";
  testsupport::write_bytes(package->file, package->bytes);
  return package;
}

// Counts matches that do not overlap. The text searched for must not be empty, since the search
// moves on by its length.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(Docx, EscapingAndRunProperties) {
  // The form feed disappears, as XML 1.0 does not allow it, while the tab and the line feed stay.
  // The double quote is escaped too, which lets the same function serve attribute values.
  EXPECT_EQ(xml_escape_text("a<b & \"c\" > d\f's\tx\n"), "a&lt;b &amp; &quot;c&quot; &gt; d's\tx\n");
  // The two noncharacters and the control character are dropped, whereas the byte that is not
  // valid UTF-8 turns into U+FFFD, the replacement character.
  EXPECT_EQ(xml_escape_text("\xEF\xBF\xBE\xEF\xBF\xBF\x01ok \xFF"), "ok \xEF\xBF\xBD");
  // A size only 0.3 points from the surrounding one counts as the same and writes nothing; half a
  // point away it is written, as 23 half-points in the next check.
  EXPECT_EQ(docx_run_properties(11.3f, false, false, 11, false), "");
  EXPECT_EQ(docx_run_properties(11.5f, false, false, 11, false),
            "<w:rPr><w:sz w:val=\"23\"/><w:szCs w:val=\"23\"/></w:rPr>");
  EXPECT_EQ(docx_run_properties(11, true, true, 11, false), "<w:rPr><w:b/><w:bCs/><w:i/><w:iCs/></w:rPr>");
  // A plain run inside a bold style must switch bold off explicitly, as leaving the property out
  // would let it inherit the style's. A bold run there needs nothing, which is the case after this
  // one.
  EXPECT_EQ(docx_run_properties(11, false, false, 11, true), "<w:rPr><w:b w:val=\"0\"/><w:bCs w:val=\"0\"/></w:rPr>");
  EXPECT_EQ(docx_run_properties(11, true, false, 11, true), "");
}

// Even without pages the body needs its closing section, and this checks what it falls back on:
// the letter size and the margins of the layout.
TEST(Docx, EmptyLayoutIsOneSectionOfLetterSize) {
  auto package = written(base_layout());
  // The comparison covers the order of the entries. It also shows that no header, footer or media
  // parts appear when the layout has none.
  EXPECT_EQ(package->entries(), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                                          "docProps/app.xml", "word/document.xml", "word/styles.xml",
                                                          "word/settings.xml", "word/_rels/document.xml.rels"}));
  const std::string document = package->part("word/document.xml");
  // Measures are in twentieths of a point: 68 points become 1360, 140 become 2800, 72 become 1440
  // and 36 become 720.
  EXPECT_NE(document.find("<w:body><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1360\" "
                          "w:right=\"2800\" w:bottom=\"1360\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
                          "w:gutter=\"0\"/></w:sectPr></w:body>"),
            std::string::npos)
      << document;
  EXPECT_EQ(testsupport::office_package_problems(package->file), "");
}

// A layout with every kind of block, the running header and footer, over two pages.
DocumentLayout full_layout() {
  DocumentLayout layout = base_layout();
  // Sizes for heading levels 1 and 2 only. Level 3 is left without one on purpose, so that the
  // styles test can check how a missing size is worked out.
  layout.heading_sizes = {18, 11};
  layout.font_family = "Times New Roman";
  // Both picture blocks use these same bytes, which is what lets the test expect a single media
  // file for two drawings.
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 1, 2, 3};
  TableBlock table;
  table.columns = {TableColumn{72, 200, TextAlign::Left}, TableColumn{300, 320, TextAlign::Right}};
  table.rows = {{{text("Name", 11, true)}, {text("Total", 11, true)}}, {{text("Rent")}, {text("1,200")}}};
  table.header = true;
  // The first page opens with a heading whose second run is not bold, so the heading style has to
  // be overridden. The picture is 800 points wide, twice the content width, and must be scaled
  // down.
  layout.pages.push_back(letter_page({
      HeadingBlock{{text("Title", 18, true), text(" plain", 18)}, TextAlign::Center, 1},
      ParagraphBlock{{text("Body & text"), InlineRun::line_break(), text("next", 11, false, true), InlineRun::tab(),
                      text("big", 14)},
                     18,
                     9,
                     11,
                     TextAlign::Justify},
      PictureBlock{true, png, 800, 400, 10, 5, TextAlign::Center},
  }));
  // This page starts with a table, which cannot carry a page break itself the way a paragraph can.
  layout.pages.push_back(letter_page({table, PictureBlock{true, png, 100, 50, 10, 5, TextAlign::Left}}));
  // An empty page between full ones shows whether the writer adds a stray break for it.
  layout.pages.push_back(letter_page({}));
  layout.pages.push_back(letter_page({ParagraphBlock{{text("Last page")}, 0, 0, 11, TextAlign::Left}}));
  // A single centred piece, at 9 points, is the case in which the paragraph's own alignment is
  // enough and no tab stops are needed.
  layout.header = {RunningLine{
      RunningSegment{{RunningPiece{RunningPiece::Kind::Text, "Report"}}, 9, false, false, TextAlign::Center}}};
  // Pieces at the left and at the right of one line need tab stops. The right piece mixes fixed
  // text with the two fields for the page number and the page count.
  layout.footer = {RunningLine{
      RunningSegment{{RunningPiece{RunningPiece::Kind::Text, "Left"}}, 11, false, false, TextAlign::Left},
      RunningSegment{{RunningPiece{RunningPiece::Kind::Text, "Page "}, RunningPiece{RunningPiece::Kind::PageNumber, {}},
                      RunningPiece{RunningPiece::Kind::Text, " of "}, RunningPiece{RunningPiece::Kind::PageCount, {}}},
                     11,
                     false,
                     false,
                     TextAlign::Right}}};
  return layout;
}

TEST(Docx, BlocksAndPageBreaks) {
  auto package = written(full_layout());
  const std::string document = package->part("word/document.xml");
  // The first run agrees with the heading style in size and weight and so has no properties, while
  // the second only switches bold off. Its size is not repeated, being the 18 points of level 1.
  EXPECT_NE(document.find("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:jc w:val=\"center\"/></w:pPr><w:r>"
                          "<w:t xml:space=\"preserve\">Title</w:t></w:r><w:r><w:rPr><w:b w:val=\"0\"/><w:bCs "
                          "w:val=\"0\"/></w:rPr><w:t xml:space=\"preserve\"> plain</w:t></w:r></w:p>"),
            std::string::npos);
  // The indents of 18 and 9 points become 360 and 180 twentieths, and justified text has the value
  // "both" in this format.
  EXPECT_NE(document.find("<w:pPr><w:ind w:left=\"360\" w:firstLine=\"180\"/><w:jc w:val=\"both\"/></w:pPr>"),
            std::string::npos);
  EXPECT_NE(document.find("Body &amp; text</w:t></w:r><w:r><w:br/></w:r>"), std::string::npos);
  // The second page starts with a table: a one-point paragraph carries the break; the fourth
  // page's paragraph carries it itself; the empty third page adds nothing.
  EXPECT_NE(document.find("<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                          "w:lineRule=\"exact\"/></w:pPr></w:p><w:tbl>"),
            std::string::npos);
  EXPECT_NE(document.find("<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t xml:space=\"preserve\">Last page"),
            std::string::npos);
  // Counting all the breaks shows that the first page and the empty third one have none, which
  // looking for the two expected places alone would miss.
  EXPECT_EQ(count(document, "<w:pageBreakBefore/>"), 2u);
  // Two identical pictures: one media file, two drawings.
  EXPECT_EQ(count(document, "r:embed=\"rIdImage1\""), 2u);
  // Each drawing needs an id of its own, even though both show the same media file.
  EXPECT_NE(document.find("<wp:docPr id=\"1\" name=\"Picture 1\"/>"), std::string::npos);
  EXPECT_NE(document.find("<wp:docPr id=\"2\" name=\"Picture 2\"/>"), std::string::npos);
  EXPECT_NE(document.find("<wp:extent cx=\"5080000\" cy=\"2540000\"/>"),
            std::string::npos);  // 400 pt of 800, content 400
  // Drawings are measured in units of 12700 to the point: 100 by 50 points give 1270000 by 635000.
  // This picture fits the content width and keeps its size.
  EXPECT_NE(document.find("<wp:extent cx=\"1270000\" cy=\"635000\"/>"), std::string::npos);
  // Columns 72..200 and 300..320: boundaries 66, 250, 326 give 184 and 76 points; the table
  // starts 6 points left of the margin, where its cells' text lines up with the page's.
  EXPECT_NE(document.find("<w:tblW w:w=\"5200\" w:type=\"dxa\"/><w:tblInd w:w=\"-120\" w:type=\"dxa\"/>"),
            std::string::npos);
  // In twentieths of a point, 184 becomes 3680 and 76 becomes 1520, and their sum is the 5200
  // expected for the table's width above.
  EXPECT_NE(document.find("<w:gridCol w:w=\"3680\"/><w:gridCol w:w=\"1520\"/>"), std::string::npos);
  EXPECT_NE(document.find("<w:tr><w:trPr><w:tblHeader/></w:trPr>"), std::string::npos);
  EXPECT_NE(document.find("w:firstRow=\"1\""), std::string::npos);
  // The references to the header and footer must come before the page size, as the schema fixes
  // the order within a section.
  EXPECT_NE(document.find("<w:headerReference w:type=\"default\" r:id=\"rIdHeader1\"/><w:footerReference "
                          "w:type=\"default\" r:id=\"rIdFooter1\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"),
            std::string::npos);

  const std::string footer = package->part("word/footer1.xml");
  // The stops follow from the content width of 400 points, which is 8000 twentieths: the centre
  // stop lies halfway and the right one at its end.
  EXPECT_NE(footer.find("<w:tabs><w:tab w:val=\"center\" w:pos=\"4000\"/><w:tab w:val=\"right\" w:pos=\"8000\"/>"),
            std::string::npos);
  // There are two tabs in a row because the line has no centred piece: the first goes to the
  // centre stop, the second on to the right one.
  EXPECT_NE(footer.find("Left</w:t></w:r><w:r><w:tab/></w:r><w:r><w:tab/></w:r><w:r><w:t"), std::string::npos);
  // A field carries a stored result for readers that do not work it out themselves. For the page
  // count that is 4, so the empty third page is counted.
  EXPECT_NE(footer.find("<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple>"), std::string::npos);
  EXPECT_NE(footer.find("<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>4</w:t></w:r></w:fldSimple>"),
            std::string::npos);
  const std::string header = package->part("word/header1.xml");
  EXPECT_NE(header.find("<w:pStyle w:val=\"Header\"/><w:jc w:val=\"center\"/></w:pPr>"), std::string::npos);
  // The centred header must not have stops, so this guards against writing the footer's tab layout
  // for a line that does not need it.
  EXPECT_EQ(header.find("<w:tabs>"), std::string::npos);
  EXPECT_NE(header.find("<w:rPr><w:sz w:val=\"18\"/><w:szCs w:val=\"18\"/></w:rPr>"), std::string::npos);

  const std::string styles = package->part("word/styles.xml");
  EXPECT_NE(styles.find("<w:rFonts w:ascii=\"Times New Roman\""), std::string::npos);
  EXPECT_NE(styles.find("w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"), std::string::npos);
  // Outline levels count from 0, so heading 1 has the value 0. Its 18 points are written as 36
  // half-points.
  EXPECT_NE(styles.find("<w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"36\"/>"),
            std::string::npos);
  // Level 3 has no listed size: 1.3 times the body size, 14.3 pt.
  EXPECT_NE(styles.find("<w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"29\"/>"),
            std::string::npos);

  // The media file comes after the parts that are written as XML, and there is only one for the
  // two pictures.
  EXPECT_EQ(package->entries().back(), "word/media/image1.png");
  EXPECT_EQ(testsupport::office_package_problems(package->file), "");
  // Every XML part is checked by itself, once for being well formed and once for the order of its
  // properties. The part's name is printed so that a failure can be traced.
  for (const char* part : {"word/document.xml", "word/styles.xml", "word/header1.xml", "word/footer1.xml",
                           "word/settings.xml", "docProps/core.xml", "docProps/app.xml", "[Content_Types].xml",
                           "_rels/.rels", "word/_rels/document.xml.rels"}) {
    EXPECT_EQ(testsupport::xmllint_problems(package->part(part)), "") << part;
    EXPECT_EQ(testsupport::word_property_order_problems(package->part(part)), "") << part;
  }
  // unzip -t reads each entry back and compares its checksum, so the archive is tested by a
  // program other than the writer.
  auto tested = testsupport::run_command({"unzip", "-t", package->file.string()});
  EXPECT_EQ(tested.exit_code, 0) << tested.out;
}

// Each case gives only columns, and expects the width and indent of the table that the writer
// makes of them. The margins of base_layout apply, so text starts 72 points from the left edge,
// and indents are counted from there.
TEST(Docx, TableColumnsHoldTheirTextAndTablesKeepToThePage) {
  struct Case {
    const char* name;
    std::vector<TableColumn> columns;
    const char* width_and_indent;
    // May be null, in which case only the total width and the indent are checked and not how the
    // width is shared out.
    const char* grid;
    // Tells whether the table is expected to replace the usual cell margins with narrow ones.
    bool narrow_margins;
  };
  const Case cases[] = {
      // Boundaries 66, 133, 300: 60 and 160 points of text with the cell margins need 72.8
      // and 172.8 points, more than the boundaries leave.
      {"tight",
       {TableColumn{72, 132}, TableColumn{134, 294}},
       "<w:tblW w:w=\"4912\" w:type=\"dxa\"/><w:tblInd w:w=\"-120\"",
       "<w:gridCol w:w=\"1456\"/><w:gridCol w:w=\"3456\"/>",
       false},
      // Wider than the content width (400 points), the table reaches into the margins where it
      // stands on the page (from 24 points).
      {"into the margins",
       {TableColumn{30, 250}, TableColumn{260, 560}},
       "<w:tblW w:w=\"10912\" w:type=\"dxa\"/><w:tblInd w:w=\"-960\"",
       "<w:gridCol w:w=\"4656\"/><w:gridCol w:w=\"6256\"/>",
       false},
      // Widths 401, 296 and 18 with narrow cell margins still exceed the 576 points from 18
      // points off the left edge to 18 points off the right one: the table shrinks to them.
      {"shrunk",
       {TableColumn{10, 400}, TableColumn{410, 700}, TableColumn{702, 705}},
       "<w:tblW w:w=\"11520\" w:type=\"dxa\"/><w:tblInd w:w=\"-1080\"",
       nullptr,
       true},
  };
  for (const Case& c : cases) {
    DocumentLayout layout = base_layout();
    TableBlock table;
    table.columns = c.columns;
    table.rows.emplace_back();
    // One cell per column with the same short text, so that the expected widths come from the
    // columns and not from the words in them.
    for (std::size_t i = 0; i < c.columns.size(); ++i) table.rows.back().push_back({text("x")});
    layout.pages.push_back(letter_page({table}));
    const std::string document = written(layout)->part("word/document.xml");
    EXPECT_NE(document.find(c.width_and_indent), std::string::npos) << c.name << "\n" << document;
    if (c.grid) {
      EXPECT_NE(document.find(c.grid), std::string::npos) << c.name;
    }
    // Checked in both directions: the narrow margins, 30 twentieths or 1.5 points on each side,
    // must appear in the shrunk case and must be absent in the others.
    EXPECT_EQ(document.find("<w:tblCellMar><w:left w:w=\"30\" w:type=\"dxa\"/><w:right w:w=\"30\" w:type=\"dxa\"/>"
                            "</w:tblCellMar>") != std::string::npos,
              c.narrow_margins)
        << c.name;
  }
}

TEST(Docx, ColumnsAreSectionsAndParagraphsGoOnOverThePage) {
  // Page 1: a title across the page, then a paragraph in each of two columns (the left one
  // 72..282, the right one 310..540); page 2 goes on with the right column's sentence.
  DocumentLayout layout = base_layout();
  // Margins of 72 on both sides leave 612 - 144 = 468 points, exactly the 210, 28 and 230 of the
  // two columns and the gap between them.
  layout.margin_right = 72;
  ParagraphBlock running_on{{text("goes on")}, 0, 0, 11, TextAlign::Left};
  // This flag marks the paragraph as the rest of one begun on the page before, so it must not
  // start with a page break.
  running_on.runs_on = true;
  LayoutPage first = letter_page({HeadingBlock{{text("Title")}, TextAlign::Center, 1},
                                  ParagraphBlock{{text("Left")}, 0, 0, 11, TextAlign::Left},
                                  ParagraphBlock{{text("Right and")}, 0, 0, 11, TextAlign::Left}});
  // The numbers refer to the blocks of this page: the left column begins with block 1, the right
  // one with block 2, and 3 is one past the last. Block 0, the title, stays outside the columns.
  first.column_runs = {ColumnRun{1, 2, 3, ColumnBand{72, 282}, ColumnBand{310, 540}}};
  layout.pages = {first, letter_page({running_on}), letter_page({ParagraphBlock{{text("New page")}}})};
  const std::string document = written(layout)->part("word/document.xml");
  const std::string margins =
      "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1360\" w:right=\"1440\" "
      "w:bottom=\"1360\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";
  // The title's section ends before the columns; the columns' section goes on the same page,
  // its widths those of the page's columns (210 and 230 points, 28 apart, in the 468 of the
  // content width); the page after goes on with it without a break; the last page breaks.
  const std::string columns = "<w:sectPr><w:type w:val=\"continuous\"/>" + margins +
                              "<w:cols w:num=\"2\" w:space=\"560\" w:equalWidth=\"0\"><w:col w:w=\"4200\" "
                              "w:space=\"560\"/><w:col w:w=\"4600\"/></w:cols></w:sectPr>";
  // A section's properties stand at its end, so their position in the text shows where the section
  // closes. That is what the comparisons below rely on.
  const auto title_end = document.find("<w:sectPr>" + margins + "</w:sectPr>");
  const auto columns_end = document.find(columns);
  // Both positions must exist before they are compared, because a failed search gives the largest
  // possible value and would make some of the order checks pass by accident.
  ASSERT_NE(title_end, std::string::npos) << document;
  ASSERT_NE(columns_end, std::string::npos) << document;
  EXPECT_LT(document.find("Title"), title_end);
  EXPECT_LT(title_end, document.find("Left"));
  EXPECT_LT(document.find("Right and"), columns_end);
  EXPECT_LT(columns_end, document.find("goes on"));
  // Of the three pages only the last brings a break: the first starts the document and the second
  // goes on with the sentence.
  EXPECT_EQ(count(document, "<w:pageBreakBefore/>"), 1u);
  EXPECT_LT(document.find("goes on"), document.find("<w:pageBreakBefore/>"));
  // The last section belongs directly to the body, and it returns to a single column by having no
  // cols element.
  EXPECT_NE(document.find("<w:sectPr><w:type w:val=\"continuous\"/>" + margins + "</w:sectPr></w:body>"),
            std::string::npos);
  const auto package = written(layout);
  EXPECT_EQ(testsupport::office_package_problems(package->file), "");
  EXPECT_EQ(testsupport::word_property_order_problems(document), "");
}

TEST(Docx, LinesFollowThePagesPitch) {
  // Body lines 13.2 points apart: lines of 0.95 of that, exactly, and paragraphs keep the room
  // above them; text smaller than the body's or taller than the pitch takes its own height.
  DocumentLayout layout = base_layout();
  // The expected line height follows from this: 0.95 of 13.2 is 12.54 points, or 250.8 twentieths,
  // which is rounded to 251.
  layout.line_pitch = 13.2f;
  ParagraphBlock spaced{{text("Spaced")}, 0, 0, 11, TextAlign::Left};
  // Six points of room above become 120 twentieths. The check further down also shows that this
  // paragraph takes its line height from the default and does not repeat it.
  spaced.space_before = 6;
  layout.pages.push_back(letter_page({spaced, ParagraphBlock{{text("label", 6)}, 0, 0, 6, TextAlign::Left},
                                      ParagraphBlock{{text("Big", 18)}, 0, 0, 18, TextAlign::Left}}));
  const auto package = written(layout);
  EXPECT_NE(package->part("word/styles.xml")
                .find("<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"251\" "
                      "w:lineRule=\"exact\"/></w:pPr></w:pPrDefault>"),
            std::string::npos);
  const std::string document = package->part("word/document.xml");
  EXPECT_NE(document.find("<w:pPr><w:spacing w:before=\"120\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Spaced"),
            std::string::npos)
      << document;
  // The two are the label at 6 points and the big text at 18. Both step out of the exact line
  // height, which would leave too much room around one and cut off the other.
  EXPECT_EQ(count(document, "<w:spacing w:line=\"240\" w:lineRule=\"auto\"/>"), 2u) << document;
  // Without a pitch, Word's usual spacing.
  EXPECT_NE(written(base_layout())->part("word/styles.xml").find("<w:spacing w:after=\"120\" w:line=\"259\""),
            std::string::npos);
}

TEST(Docx, LandscapeAndSquarePages) {
  // Landscape means wider than high, so a square page does not count. The pages have no blocks,
  // which shows that the size comes from the page and not from its content.
  for (auto [w, h, landscape] : {std::tuple{792.0f, 612.0f, true}, std::tuple{600.0f, 600.0f, false}}) {
    DocumentLayout layout = base_layout();
    layout.pages.push_back(LayoutPage{{}, w, h});
    const std::string document = written(layout)->part("word/document.xml");
    EXPECT_EQ(document.find("w:orient=\"landscape\"") != std::string::npos, landscape) << w;
  }
}

// The layout is built and written twice from the start, so a clock time or an unstable order
// getting into the package would show up as a difference.
TEST(Docx, SameLayoutGivesTheSameBytes) { EXPECT_EQ(written(full_layout())->bytes, written(full_layout())->bytes); }

TEST(Docx, LibreOfficeReadsTheText) {
  DocumentLayout layout = base_layout();
  layout.heading_sizes = {18};
  TableBlock table;
  table.columns = {TableColumn{72, 200}, TableColumn{300, 400}};
  table.rows = {{{text("Cell A")}, {text("Cell B")}}, {{text("1")}, {text("2")}}};
  // The texts include characters outside ASCII, a combining accent and characters that XML must
  // escape, so the comparison covers encoding and escaping at once.
  layout.pages.push_back(letter_page({
      HeadingBlock{{text("Heading \xE2\x82\xAC")}, TextAlign::Left, 1},
      ParagraphBlock{{text("\xE2\x80\xA2 first item")}, 0, 0, 11, TextAlign::Left},
      ParagraphBlock{{text("Cafe\xCC\x81 < & \" done")}, 0, 0, 11, TextAlign::Left},
      table,
  }));
  TempDir dir;
  auto bytes = write_docx(layout);
  ASSERT_TRUE(bytes);
  testsupport::write_bytes(dir / "in.docx", *bytes);
  // The separate user profile inside the temporary directory keeps the run apart from the user's
  // own settings and from an instance that is already open.
  auto converted = testsupport::run_command(
      {"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir / "lo").string(), "--convert-to",
       "txt:Text (encoded):UTF8", "--outdir", dir.path().string(), (dir / "in.docx").string()});
  // Without a successful conversion there is no text file to read, so the test stops here and
  // shows what the program reported.
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  std::string text = testsupport::read_text(dir / "in.txt");
  // The converter may put a byte order mark at the start of its UTF-8 output. It is not part of
  // the document and is removed before comparing.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Table cells come out one to a line, row by row. The accent must still be the separate
  // combining character that was put in, not a composed letter.
  EXPECT_EQ(text, "Heading \xE2\x82\xAC\n\xE2\x80\xA2 first item\nCafe\xCC\x81 < & \" done\nCell A\nCell B\n1\n2\n\n")
      << text;
}

}  // namespace
}  // namespace vellum::convert
