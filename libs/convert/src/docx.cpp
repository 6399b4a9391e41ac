// The DOCX writer: fixed templates with the document's text escaped.
#include "vellum/convert/docx.hpp"

#include <algorithm>
#include <cmath>

#include "ooxml.hpp"
#include "vellum/util/text.hpp"
#include "vellum/util/xml_escape.hpp"
#include "vellum/zip/zip.hpp"

namespace vellum::convert {

namespace {

using namespace ooxml;

// The root elements of the document, header and footer parts carry these declarations, so the w:,
// r:, wp:, a: and pic: prefixes resolve in whatever fragment is appended below them.
std::string namespaces() {
  return "xmlns:w=\"" + std::string(kWordMain) + "\" xmlns:r=\"" + std::string(kRelationships) + "\" xmlns:wp=\"" +
         std::string(kWordDrawing) + "\" xmlns:a=\"" + std::string(kDrawingMain) + "\" xmlns:pic=\"" +
         std::string(kDrawingPicture) + "\"";
}

// Left yields an empty string because it is Word's default, and "both" is WordprocessingML's word
// for justified text. The schema fixes the order of paragraph properties, so callers append this
// after any spacing and indent.
std::string justification(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return "<w:jc w:val=\"center\"/>";
    case TextAlign::Right: return "<w:jc w:val=\"right\"/>";
    case TextAlign::Justify: return "<w:jc w:val=\"both\"/>";
    case TextAlign::Left: break;
  }
  return {};
}

// Lines follow the page's line pitch exactly when the document has one that suits its body
// size; paragraphs then keep the room the page leaves between them. Word breaks lines without
// the page's hyphens and so needs a few more of them: the pitch is set kPitchShare of the
// page's, which keeps a page's text on one Word page.
constexpr double kPitchShare = 0.95;

// A pitch of zero, which stands for none found, fails the first comparison for a positive body
// size, and NaN fails them too. With a body of 10 points, pitches from 10 to 25 pass. styles_part
// makes the pitch the default on the same test that paragraph and table use for their overrides,
// so they have to share it.
bool exact_pitch(const DocumentLayout& layout) {
  return layout.line_pitch >= layout.body_size && layout.line_pitch <= 2.5f * layout.body_size &&
         std::isfinite(layout.line_pitch) && layout.body_size > 0;
}

// Under an exact pitch, text taller than the pitch, and text smaller than the body's (the
// labels of a figure), take the height their font asks for.
bool own_line_height(const std::vector<InlineRun>& runs, const DocumentLayout& layout) {
  // `any` keeps a list without text runs from counting as small. With a body of 10 points, runs of
  // 8 give true, while a single run of 9 or more among them keeps the exact pitch, unless it is
  // taller than the pitch.
  bool any = false, all_small = true;
  for (const auto& run : runs) {
    if (run.kind != InlineRun::Kind::Text) continue;
    // One tall run is enough, since Word cuts off glyphs that rise above an exact line height.
    if (run.size > layout.line_pitch) return true;
    any = true;
    all_small = all_small && run.size < layout.body_size - 1;
  }
  return any && all_small;
}

// Under the "auto" rule the line value counts 240ths of a line, so 240 is single spacing. The
// leading space lets callers append this straight after other attributes of w:spacing.
constexpr std::string_view kAutoLine = " w:line=\"240\" w:lineRule=\"auto\"";

// A heading or paragraph carries the break in its own properties. A table has no such property, so
// it is preceded by kBreakParagraph, an empty paragraph 20 twips (one point) high; pictures use
// the same paragraph.
constexpr std::string_view kPageBreak = "<w:pageBreakBefore/>";
constexpr std::string_view kBreakParagraph =
    "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
    "w:lineRule=\"exact\"/></w:pPr></w:p>";

// An image file of the package. Its index in Writer::media plus one gives both the number in its
// name and the number of its rIdImage relationship, so entries must not be reordered or removed.
struct Media {
  std::string name;  // image1.png
  // Borrowed from the picture block in the layout, which therefore has to outlive the Writer and
  // the zipping of the media.
  const std::vector<std::uint8_t>* bytes = nullptr;
};

// Where a block is set: the left edge of its column on the PDF page and the width Word gives
// that column; a table may reach from min_indent (zero or less) to room, both from that left
// edge (beyond the page's margins, as on the page, when it stands across the page).
struct Area {
  float pdf_left = 0;
  double width = 72;
  double min_indent = 0;
  double room = 72;
};

// The room between a cell's border and its text: Word's usual, and the narrow one of a table
// whose columns would not fit with it (points).
constexpr double kCellMargin = 5.4;
// kCellMargin is the 108 twips that styles_part writes into TableNormal, so those two change
// together; the narrow margin is written into the table itself.
constexpr double kNarrowCellMargin = 1.5;
// The least room a table leaves to the page's edge (points).
constexpr double kTableEdge = 18;

// A page's two columns in Word: the first one's width, the space between and the second's.
struct WordColumns {
  double first = 0;
  double space = 0;
  double second = 0;
};

// Shares the content width in proportion to the column widths on the page. With 396 points of
// content, columns 200 and 250 wide and a gap of 18, the first gets 378 * 200 / 450 = 168 and the
// second 210.
WordColumns word_columns(const ColumnRun& run, double content_width) {
  const double left = static_cast<double>(run.left.right) - run.left.left;
  const double right = static_cast<double>(run.right.right) - run.right.left;
  double space = static_cast<double>(run.right.left) - run.left.right;
  if (!std::isfinite(space)) space = 18;
  // Overlapping columns give a negative gap, which becomes 6. write_docx keeps content_width at 72
  // or more, so the upper bound is at least 18 and stays above the lower one, as std::clamp
  // requires.
  space = std::clamp(space, 6.0, content_width / 4);
  // The even split stands when a column's width is not positive or not finite, or when the
  // proportional share would leave either column under 36 points.
  WordColumns out{(content_width - space) / 2, space, (content_width - space) / 2};
  if (left > 0 && right > 0 && std::isfinite(left + right)) {
    const double first = (content_width - space) * left / (left + right);
    if (first >= 36 && content_width - space - first >= 36) out = {first, space, content_width - space - first};
  }
  return out;
}

// Builds the XML of the document body by appending to `body`, and gathers the images it refers to
// in `media`. The page sizes and content_width must be set first; page() is then called once per
// page in document order, and section_properties() last, to describe the section still open. The
// section fields carry over from one page to the next, so pages cannot be written independently or
// out of order.
struct Writer {
  const DocumentLayout& layout;
  std::string body;
  std::vector<Media> media;
  // The next drawing id. Each placed picture takes a fresh one, even when its image file is shared
  // with an earlier picture.
  std::uint64_t drawing = 1;
  // Set once a block has been handled; until then there is no page to break from and no section to
  // close.
  bool written = false;
  float content_width = 72;
  float page_width = 612;
  float page_height = 792;
  // The section being written: its columns (none: the page's width) and whether it goes on
  // the page of the section before it.
  const ColumnRun* section_columns = nullptr;
  // Describes how the open section began, not how the next one will begin, because Word stores a
  // section's properties at its end.
  bool section_continuous = false;
  Area area;

  // Describes the open section from section_columns and section_continuous, so page() calls it
  // before changing either of them. The children follow the order the schema demands: references,
  // type, size, margins, columns.
  std::string section_properties() const {
    const bool header = !layout.header.empty();
    const bool footer = !layout.footer.empty();
    std::string section = "<w:sectPr>";
    // The ids here must match those in document_relationships, which adds them under the same
    // condition.
    if (header) section += "<w:headerReference w:type=\"default\" r:id=\"rIdHeader1\"/>";
    if (footer) section += "<w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/>";
    // Without a type element Word starts the section on a new page.
    if (section_continuous) section += "<w:type w:val=\"continuous\"/>";
    section += "<w:pgSz w:w=\"" + number(twips(page_width)) + "\" w:h=\"" + number(twips(page_height)) + "\"";
    // The width and height are already those of the turned page; the attribute just states the
    // orientation.
    if (page_width > page_height) section += " w:orient=\"landscape\"";
    section += "/><w:pgMar w:top=\"" + number(twips(layout.margin_top)) + "\" w:right=\"" +
               number(twips(layout.margin_right)) + "\" w:bottom=\"" + number(twips(layout.margin_bottom)) +
               "\" w:left=\"" + number(twips(layout.margin_left)) + "\" w:header=\"" +
               number(twips(layout.header_distance)) + "\" w:footer=\"" + number(twips(layout.footer_distance)) +
               "\" w:gutter=\"0\"/>";
    // With equalWidth at 0 Word takes the widths from the w:col elements. The gap belongs to the
    // first column, and the second has none after it.
    if (section_columns) {
      const WordColumns columns = word_columns(*section_columns, content_width);
      const std::string space = number(twips(columns.space));
      section += "<w:cols w:num=\"2\" w:space=\"" + space + "\" w:equalWidth=\"0\"><w:col w:w=\"" +
                 number(twips(columns.first)) + "\" w:space=\"" + space + "\"/><w:col w:w=\"" +
                 number(twips(columns.second)) + "\"/></w:cols>";
    }
    return section + "</w:sectPr>";
  }

  // Level 1 reads the first size, and level 0 is read the same way so that the subtraction cannot
  // go below zero. Levels beyond the list are measured against the body size.
  float heading_base(std::uint8_t level) const {
    const std::size_t index = level == 0 ? 0 : level - 1;
    return index < layout.heading_sizes.size() ? layout.heading_sizes[index] : layout.body_size;
  }

  // `base` is the size the runs are compared with: docx_run_properties writes a size just where a
  // run departs from it. Without xml:space="preserve", spaces at the ends of a run would be lost
  // and words in neighbouring runs would join.
  void runs(const std::vector<InlineRun>& list, float base, bool in_heading) {
    for (const auto& run : list) {
      switch (run.kind) {
        case InlineRun::Kind::Text:
          body += "<w:r>" + docx_run_properties(run.size, run.bold, run.italic, base, in_heading) +
                  "<w:t xml:space=\"preserve\">" + xml_escape_text(run.text) + "</w:t></w:r>";
          break;
        case InlineRun::Kind::LineBreak: body += "<w:r><w:br/></w:r>"; break;
        case InlineRun::Kind::Tab: body += "<w:r><w:tab/></w:r>"; break;
      }
    }
  }

  // Spacing, boldness and the usual size come from the Heading style, so just the break and the
  // alignment are written here.
  void heading(const HeadingBlock& block, bool page_break) {
    body += "<w:p><w:pPr><w:pStyle w:val=\"Heading" + util::format_uint(block.level) + "\"/>";
    if (page_break) body += kPageBreak;
    body += justification(block.align) + "</w:pPr>";
    runs(block.runs, heading_base(block.level), true);
    body += "</w:p>";
  }

  // Properties are gathered in schema order: break, spacing, indent, alignment. A paragraph with
  // none of them gets no w:pPr and takes the defaults of styles_part.
  void paragraph(const ParagraphBlock& block, bool page_break) {
    std::string properties;
    if (page_break) properties += kPageBreak;
    // With an exact pitch the default space after a paragraph is zero, so the gap on the page has
    // to be written: 6 points become 120 twips. Otherwise the default style's own spacing
    // separates paragraphs.
    if (exact_pitch(layout)) {
      std::string spacing;
      if (block.space_before > 0) spacing += " w:before=\"" + number(twips(block.space_before)) + "\"";
      if (own_line_height(block.runs, layout)) spacing += kAutoLine;
      if (!spacing.empty()) properties += "<w:spacing" + spacing + "/>";
    }
    if (block.left_indent > 0 || block.first_indent > 0)
      properties += "<w:ind w:left=\"" + number(twips(block.left_indent)) + "\" w:firstLine=\"" +
                    number(twips(block.first_indent)) + "\"/>";
    properties += justification(block.align);
    body += "<w:p>";
    if (!properties.empty()) body += "<w:pPr>" + properties + "</w:pPr>";
    runs(block.runs, layout.body_size, false);
    body += "</w:p>";
  }

  // Works out the column borders, then the widths, the indent and any shrinking, and writes the
  // grid and the rows from the result. All widths are in points until they are written.
  void table(const TableBlock& block, bool page_break) {
    const std::size_t n = block.columns.size();
    if (n == 0) return;
    if (page_break) body += kBreakParagraph;
    std::vector<double> bounds(n + 1);
    // Borders lie midway between the texts of neighbouring columns, and 6 points outside the outer
    // ones. Columns at 72 to 150 and 170 to 300 give borders at 66, 160 and 306.
    bounds[0] = static_cast<double>(block.columns.front().left) - 6;
    for (std::size_t i = 1; i < n; ++i)
      bounds[i] = (static_cast<double>(block.columns[i - 1].right) + block.columns[i].left) / 2;
    bounds[n] = static_cast<double>(block.columns.back().right) + 6;
    // A column is as wide as the page gives it, and wide enough for its text and the cell's
    // margins; a table too wide for its place moves left as far as it may, then shrinks.
    std::vector<double> widths(n);
    double sum = 0;
    double margin = kCellMargin;
    // The usual margin is tried first and the narrow one when the sum exceeds the reach of the
    // area. If neither fits, the widths of the narrow margin remain and are shrunk below.
    for (double m : {kCellMargin, kNarrowCellMargin}) {
      margin = m;
      sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double text = static_cast<double>(block.columns[i].right) - block.columns[i].left + 2 * m + 2;
        // For a text 78 points wide between borders 94 apart, the text needs 78 + 10.8 + 2 = 90.8,
        // so the column keeps 94. No column starts below 18 points, though the scaling below can
        // take it lower.
        widths[i] = std::max({bounds[i + 1] - bounds[i], 18.0, std::isfinite(text) ? text : 0.0});
        // A NaN border distance comes through std::max because it is the first element, so it has
        // to be caught afterwards.
        if (!std::isfinite(widths[i])) widths[i] = 18.0;
        sum += widths[i];
      }
      if (sum <= area.room - area.min_indent) break;
    }
    // The indent is measured from the area's left edge: a border at 66 with the column at 72 gives
    // -6, which Word sets outside the margin.
    double indent = std::max(bounds[0] - area.pdf_left, area.min_indent);
    if (!std::isfinite(indent)) indent = 0;
    // With room 522 and min_indent -54, a table 540 wide at -6 would end at 534, so it moves to
    // -18.
    if (indent + sum > area.room) indent = std::max(area.room - sum, area.min_indent);
    if (indent + sum > area.room) {
      // At 600 wide the same table reaches -54 and still ends at 546, so its columns are scaled by
      // 576 / 600 = 0.96. The sum is taken again so that w:tblW agrees with the grid.
      const double scale = (area.room - indent) / sum;
      for (auto& w : widths) w *= scale;
      sum = 0;
      for (auto w : widths) sum += w;
    }
    body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"" + number(twips(sum)) +
            "\" w:type=\"dxa\"/><w:tblInd w:w=\"" + number(twips(indent)) +
            "\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/>";
    // `margin` is a copy of one of the two constants, so the exact comparison holds; the usual
    // margin is inherited from the table style.
    if (margin != kCellMargin) {
      const std::string m = number(twips(margin));
      body += "<w:tblCellMar><w:left w:w=\"" + m + "\" w:type=\"dxa\"/><w:right w:w=\"" + m +
              "\" w:type=\"dxa\"/></w:tblCellMar>";
    }
    body += "<w:tblLook w:val=\"04A0\" w:firstRow=\"" + std::string(block.header ? "1" : "0") +
            "\" w:lastRow=\"0\" w:firstColumn=\"0\" w:lastColumn=\"0\" w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr>"
            "<w:tblGrid>";
    for (double w : widths) body += "<w:gridCol w:w=\"" + number(twips(w)) + "\"/>";
    body += "</w:tblGrid>";
    // Rows follow the page's row pitch when their text fits in it.
    std::optional<std::string> row_pitch;
    // The tallest text decides whether an exact pitch can be used, since a single larger run would
    // be cut off in its row.
    float tallest = 0;
    for (const auto& row : block.rows)
      for (const auto& cell : row)
        for (const auto& run : cell)
          if (run.kind == InlineRun::Kind::Text) tallest = std::max(tallest, run.size);
    // With 9 point text, row pitches from 9 to 22.5 qualify. A pitch of 12 is written as 0.95 * 12
    // = 11.4 points, or 228 twips. An empty table has a tallest of 0 and gets no pitch.
    if (block.row_pitch >= tallest && block.row_pitch <= 2.5f * tallest && std::isfinite(block.row_pitch) &&
        tallest > 0)
      row_pitch = "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"" + number(twips(kPitchShare * block.row_pitch)) +
                  "\" w:lineRule=\"exact\"/>";
    for (std::size_t r = 0; r < block.rows.size(); ++r) {
      body += "<w:tr>";
      // Marks the first row as one that Word repeats at the top of each page the table runs on to.
      if (r == 0 && block.header) body += "<w:trPr><w:tblHeader/></w:trPr>";
      // Runs over the columns and not over the row's cells, so a short row is filled up with empty
      // cells to match the grid, and cells past the last column are not written.
      for (std::size_t c = 0; c < n; ++c) {
        // Three cases: the table's own row pitch; else the document's exact pitch, inherited from
        // the defaults unless own_line_height asks for single spacing; else 40 twips above and
        // below the text.
        std::string spacing = "<w:spacing w:before=\"40\" w:after=\"40\"/>";
        if (row_pitch) {
          spacing = *row_pitch;
        } else if (exact_pitch(layout)) {
          const bool tall = c < block.rows[r].size() && own_line_height(block.rows[r][c], layout);
          spacing = "<w:spacing w:before=\"0\" w:after=\"0\"" + std::string(tall ? kAutoLine : "") + "/>";
        }
        body += "<w:tc><w:tcPr><w:tcW w:w=\"" + number(twips(widths[c])) + "\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr>" +
                spacing + justification(block.columns[c].align) + "</w:pPr>";
        // An absent cell still gets its paragraph, because Word rejects a w:tc without one.
        if (c < block.rows[r].size()) runs(block.rows[r][c], layout.body_size, false);
        body += "</w:p></w:tc>";
      }
      body += "</w:tr>";
    }
    // The empty paragraph keeps Word from joining this table to one that follows directly.
    body += "</w:tbl><w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:p>";
  }

  // Writes the picture inline in a paragraph of its own, so it flows with the text instead of
  // being anchored at a place on the page.
  void picture(const PictureBlock& block, bool page_break) {
    if (page_break) body += kBreakParagraph;
    std::size_t k = 0;
    // Compares the image bytes themselves, so a picture repeated through the document is stored
    // once and referred to many times.
    for (; k < media.size(); ++k)
      if (*media[k].bytes == block.data) break;
    // The extension has to be one that content_types declares, which is why it is ".jpeg" and not
    // ".jpg".
    if (k == media.size())
      media.push_back(Media{"image" + util::format_uint(k + 1) + (block.png ? ".png" : ".jpeg"), &block.data});
    const std::string number_k = util::format_uint(k + 1);
    const std::string d = util::format_uint(drawing++);
    // Shrinks but does not enlarge: a picture 600 points wide in an area of 468 gets a scale of
    // 0.78, applied to the height as well to keep its proportions.
    const double scale = std::min(area.width / block.width, 1.0);
    const std::string cx = number(emu(block.width * scale));
    const std::string cy = number(emu(block.height * scale));
    body += "<w:p><w:pPr>" + justification(block.align) +
            "</w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
            "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + d + "\" name=\"Picture " + d +
            "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
            "<a:graphic><a:graphicData uri=\"" +
            std::string(kDrawingPicture) + "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + d + "\" name=\"Picture " + d +
            "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImage" + number_k +
            "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
            "<a:ext cx=\"" +
            cx + "\" cy=\"" + cy +
            "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
            "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
  }

  // A page of columns is written as sections of two Word columns, each starting where the
  // columns start on the page (a new page when that is the page's first block).
  void page(const LayoutPage& page) {
    for (std::size_t i = 0; i < page.blocks.size(); ++i) {
      const LayoutBlock& block = page.blocks[i];
      const auto* running_on = std::get_if<ParagraphBlock>(&block);
      // The first block of a page breaks to a new one, except at the start of the document and
      // where the paragraph continues the previous page's last one; a break there would split the
      // sentence.
      bool page_break = i == 0 && written && !(running_on && running_on->runs_on);
      const ColumnRun* columns = nullptr;
      // A run covers the blocks from `first` up to but not including `end`. Blocks outside every
      // run leave `columns` null, which means the full width.
      for (const auto& run : page.column_runs)
        if (run.first <= i && i < run.end) columns = &run;
      // Runs are compared by address, so column runs on consecutive pages open separate sections,
      // while consecutive full-width pages stay in one.
      if (columns != section_columns) {
        if (written) {
          // This one-point paragraph closes the old section, so its properties are built before
          // the fields below change.
          body += "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>" +
                  section_properties() + "</w:pPr></w:p>";
          // A pending page break becomes the new section's own start on a new page and is then
          // cleared, or the page would break twice. Columns beginning under a full-width title
          // have no break pending and so continue on the same page.
          section_continuous = !page_break;
          page_break = false;
        }
        section_columns = columns;
      }
      // With a left margin of 72 a full-width table may start 54 points outside it, leaving
      // kTableEdge to the paper's edge. On a page 612 wide with 468 of content, the room to the
      // right is 612 - 18 - 72 = 522.
      const double left_room = std::min(0.0, kTableEdge - layout.margin_left);
      area = Area{layout.margin_left, content_width, left_room,
                  std::max(static_cast<double>(content_width), page_width - kTableEdge - layout.margin_left)};
      if (columns) {
        const WordColumns word = word_columns(*columns, content_width);
        // Blocks from right_first on belong to the right column. Inside a column a table may not
        // reach past either side, hence a min_indent of 0 and a room equal to the column's width.
        area = i < columns->right_first ? Area{columns->left.left, word.first, 0, word.first}
                                        : Area{columns->right.left, word.second, 0, word.second};
      }
      // The last branch takes whatever alternative is left, so a new kind of block needs a branch
      // of its own here.
      std::visit(
          [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, HeadingBlock>)
              heading(b, page_break);
            else if constexpr (std::is_same_v<B, ParagraphBlock>)
              paragraph(b, page_break);
            else if constexpr (std::is_same_v<B, TableBlock>)
              table(b, page_break);
            else
              picture(b, page_break);
          },
          block);
      written = true;
    }
  }
};

// Serves both parts, which differ in their root element and paragraph style.
std::string header_footer_part(const DocumentLayout& layout, float content_width, bool header,
                               const std::vector<RunningLine>& lines) {
  const std::string root = header ? "w:hdr" : "w:ftr";
  std::string xml = std::string(kDeclaration) + "<" + root + " " + namespaces() + ">";
  const std::string page_count = util::format_uint(layout.pages.size());
  for (const auto& line : lines) {
    xml += std::string("<w:p><w:pPr><w:pStyle w:val=\"") + (header ? "Header" : "Footer") + "\"/>";
    // A line of one segment is simply aligned as a paragraph. Other lines use a centre and a right
    // tab stop; an empty line goes this way too, which keeps front() from being called on it.
    const bool tab_stops = line.size() != 1;
    if (tab_stops) {
      xml += "<w:tabs><w:tab w:val=\"center\" w:pos=\"" + number(twips(content_width / 2.0)) +
             "\"/><w:tab w:val=\"right\" w:pos=\"" + number(twips(content_width)) + "\"/></w:tabs>";
    } else {
      xml += justification(line.front().align);
    }
    xml += "</w:pPr>";
    int tabs = 0;
    for (const auto& segment : line) {
      if (tab_stops) {
        // `tabs` counts those already written in the line, so the segments need to come left to
        // right. A left and a right segment have two tabs between them; with a centred one in the
        // middle, one tab goes before each of the last two.
        const int wanted = segment.align == TextAlign::Center ? 1 : segment.align == TextAlign::Right ? 2 : 0;
        for (; tabs < wanted; ++tabs) xml += "<w:r><w:tab/></w:r>";
      }
      const std::string properties =
          docx_run_properties(segment.size, segment.bold, segment.italic, layout.body_size, false);
      for (const auto& piece : segment.pieces) {
        switch (piece.kind) {
          case RunningPiece::Kind::Text:
            xml += "<w:r>" + properties + "<w:t xml:space=\"preserve\">" + xml_escape_text(piece.text) + "</w:t></w:r>";
            break;
          case RunningPiece::Kind::PageNumber:
            // The "1" is the stored result that shows until Word computes the field; the page
            // count below is stored in the same way from the layout's pages.
            xml += "<w:fldSimple w:instr=\" PAGE \"><w:r>" + properties + "<w:t>1</w:t></w:r></w:fldSimple>";
            break;
          case RunningPiece::Kind::PageCount:
            xml += "<w:fldSimple w:instr=\" NUMPAGES \"><w:r>" + properties + "<w:t>" + page_count +
                   "</w:t></w:r></w:fldSimple>";
            break;
        }
      }
    }
    xml += "</w:p>";
  }
  xml += "</" + root + ">";
  return xml;
}

// Sets the defaults that the body relies on: paragraph and table write just their departures from
// the font, size and spacing given here.
std::string styles_part(const DocumentLayout& layout) {
  const std::string font = xml_escape_text(layout.font_family.value_or("Calibri"));
  const std::string size = number(half_points(layout.body_size));
  const std::string border = " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"A6A6A6\"/>";
  std::string xml = std::string(kDeclaration) + "<w:styles xmlns:w=\"" + std::string(kWordMain) + "\">";
  xml += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font +
         "\" w:eastAsia=\"" + font + "\" w:cs=\"" + font + "\"/><w:sz w:val=\"" + size + "\"/><w:szCs w:val=\"" + size +
         "\"/><w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>";
  const bool exact = exact_pitch(layout);
  // A pitch of 12 points gives an exact 228 twips with nothing after the paragraph. Otherwise
  // lines are 259/240, about 1.08, of single spacing, with 6 points after.
  xml += exact ? "<w:spacing w:after=\"0\" w:line=\"" + number(twips(kPitchShare * layout.line_pitch)) +
                     "\" w:lineRule=\"exact\"/>"
               : std::string("<w:spacing w:after=\"120\" w:line=\"259\" w:lineRule=\"auto\"/>");
  xml += "</w:pPr></w:pPrDefault></w:docDefaults>";
  xml +=
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
      "</w:style>";
  xml +=
      "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
      "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left "
      "w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
      "</w:tblCellMar></w:tblPr></w:style>";
  xml +=
      "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/><w:basedOn "
      "w:val=\"TableNormal\"/><w:tblPr><w:tblBorders><w:top" +
      border + "<w:left" + border + "<w:bottom" + border + "<w:right" + border + "<w:insideH" + border + "<w:insideV" +
      border + "</w:tblBorders></w:tblPr></w:style>";
  // Header and footer paragraphs go back to single spacing, since they would otherwise inherit the
  // body's exact pitch through Normal.
  for (const auto& [id, name] : {std::pair{"Header", "header"}, std::pair{"Footer", "footer"}})
    xml += std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" + name +
           "\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
           "</w:pPr></w:style>";
  // All six levels are defined, whatever the number of sizes found, so a heading of levels 1 to 6
  // finds its style.
  for (int n = 1; n <= 6; ++n) {
    const auto index = static_cast<std::size_t>(n - 1);
    // Levels without a measured size step down by a tenth of the body size: with a body of 10
    // points, level 2 gets 14 and level 6 gets 10.
    const double points = index < layout.heading_sizes.size()
                              ? static_cast<double>(layout.heading_sizes[index])
                              : static_cast<double>(layout.body_size) * (1 + 0.1 * (6 - n));
    const std::string z = number(half_points(points));
    const std::string level = util::format_int(n);
    // Under an exact pitch the style returns to single spacing, or large headings would be cut
    // off. The style is bold, which is why docx_run_properties has to switch bold off for plain
    // runs.
    xml += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + level + "\"><w:name w:val=\"heading " + level +
           "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/>"
           "<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"" +
           (n == 1 ? "0" : "240") + "\" w:after=\"80\"" + std::string(exact ? kAutoLine : "") +
           "/><w:outlineLvl w:val=\"" + util::format_int(n - 1) + "\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"" +
           z + "\"/><w:szCs w:val=\"" + z + "\"/></w:rPr></w:style>";
  }
  xml += "</w:styles>";
  return xml;
}

// Word refuses a package with a part of unknown type, so a new part needs an entry here as well as
// in write_docx. Images are covered by their extensions; the header and footer are named just when
// those parts are written.
std::string content_types(bool header, bool footer) {
  auto over = [](std::string_view part, std::string_view type) {
    return "<Override PartName=\"" + std::string(part) + "\" ContentType=\"" + std::string(type) + "\"/>";
  };
  std::string xml =
      std::string(kDeclaration) + "<Types xmlns=\"" + std::string(kContentTypes) + "\">" +
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>";
  xml += over("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  xml += over("/word/styles.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
  xml += over("/word/settings.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
  xml += over("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  xml += over("/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  if (header)
    xml += over("/word/header1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml");
  if (footer)
    xml += over("/word/footer1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
  return xml + "</Types>";
}

// Word finds the main document through the officeDocument relationship. Targets here start at the
// package root, while those of document_relationships start at the word folder.
std::string package_relationships() {
  return std::string(kDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationships) + "\">" +
         relationship("rId1", relationship_type("officeDocument"), "word/document.xml") +
         relationship("rId2", kCorePropertiesRelationship, "docProps/core.xml") +
         relationship("rId3", relationship_type("extended-properties"), "docProps/app.xml") + "</Relationships>";
}

// The element is left empty, so no title, author or date is recorded.
std::string core_properties() {
  return std::string(kDeclaration) + "<cp:coreProperties xmlns:cp=\"" + std::string(kCoreProperties) +
         "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></cp:coreProperties>";
}

std::string app_properties() {
  return std::string(kDeclaration) + "<Properties xmlns=\"" + std::string(kExtendedProperties) +
         "\"><Application>VellumCraft</Application></Properties>";
}

// Compatibility mode 15 makes current Word lay the file out by its modern rules instead of opening
// it in compatibility mode. The default tab stop of 720 twips is half an inch.
std::string settings_part() {
  return std::string(kDeclaration) + "<w:settings xmlns:w=\"" + std::string(kWordMain) +
         "\"><w:defaultTabStop w:val=\"720\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"" +
         std::string(kWordSettingsNamespace) + "\" w:val=\"15\"/></w:compat></w:settings>";
}

// The ids must match those written by section_properties and picture; `media` therefore has to be
// complete, which it is once the last page has been written.
std::string document_relationships(bool header, bool footer, const std::vector<Media>& media) {
  std::string xml = std::string(kDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationships) + "\">" +
                    relationship("rIdStyles", relationship_type("styles"), "styles.xml") +
                    relationship("rIdSettings", relationship_type("settings"), "settings.xml");
  if (header) xml += relationship("rIdHeader1", relationship_type("header"), "header1.xml");
  if (footer) xml += relationship("rIdFooter1", relationship_type("footer"), "footer1.xml");
  for (std::size_t k = 0; k < media.size(); ++k)
    xml += relationship("rIdImage" + util::format_uint(k + 1), relationship_type("image"), "media/" + media[k].name);
  return xml + "</Relationships>";
}

}  // namespace

// Apostrophes can stay because the attributes built here are delimited by double quotes.
// Characters that XML does not allow are dropped, as one of them would make the whole part
// unreadable.
std::string xml_escape_text(std::string_view text) {
  return util::xml_escape(text, {.keep_apostrophe = true, .drop_disallowed = true});
}

// Returns just the differences from the surrounding style, and an empty string when there are
// none. Inside a heading the style is already bold, so it is the run that is not bold that needs
// markup.
std::string docx_run_properties(float size, bool bold, bool italic, float base_size, bool in_heading) {
  std::string properties;
  if (in_heading) {
    if (!bold) properties += "<w:b w:val=\"0\"/><w:bCs w:val=\"0\"/>";
  } else if (bold) {
    properties += "<w:b/><w:bCs/>";
  }
  if (italic) properties += "<w:i/><w:iCs/>";
  // Word stores sizes in half points, so smaller differences are treated as noise: 10.3 against a
  // base of 10 writes nothing, while 12 writes 24.
  if (std::fabs(size - base_size) >= 0.5f) {
    const std::string s = number(half_points(size));
    properties += "<w:sz w:val=\"" + s + "\"/><w:szCs w:val=\"" + s + "\"/>";
  }
  return properties.empty() ? properties : "<w:rPr>" + properties + "</w:rPr>";
}

// Writes the body first, since the relationships and the media entries depend on what the Writer
// gathered. The first failure to add an entry or finish the archive is returned as a ConvertError.
std::expected<std::vector<std::uint8_t>, ConvertError> write_docx(const DocumentLayout& layout) {
  // The first page's size serves the whole document, and an empty layout gets US Letter, 612 by
  // 792 points.
  const float page_width = layout.pages.empty() ? 612.0f : layout.pages.front().width;
  const float page_height = layout.pages.empty() ? 792.0f : layout.pages.front().height;
  Writer writer{layout};
  writer.page_width = page_width;
  writer.page_height = page_height;
  writer.content_width = std::max(page_width - layout.margin_left - layout.margin_right, 72.0f);
  // std::max returns its first argument when that is NaN, so the lower bound of 72 does not catch
  // it.
  if (std::isnan(writer.content_width)) writer.content_width = 72.0f;
  for (const auto& page : layout.pages) writer.page(page);

  const bool header = !layout.header.empty();
  const bool footer = !layout.footer.empty();
  // The last section's properties stand directly in the body, after the content, so this call must
  // come after the loop over the pages.
  const std::string document = std::string(kDeclaration) + "<w:document " + namespaces() + "><w:body>" + writer.body +
                               writer.section_properties() + "</w:body></w:document>";

  zip::ZipWriter zip;
  std::vector<std::pair<std::string, std::string>> parts{
      {"[Content_Types].xml", content_types(header, footer)},
      {"_rels/.rels", package_relationships()},
      {"docProps/core.xml", core_properties()},
      {"docProps/app.xml", app_properties()},
      {"word/document.xml", document},
      {"word/styles.xml", styles_part(layout)},
      {"word/settings.xml", settings_part()},
      {"word/_rels/document.xml.rels", document_relationships(header, footer, writer.media)},
  };
  if (header)
    parts.emplace_back("word/header1.xml", header_footer_part(layout, writer.content_width, true, layout.header));
  if (footer)
    parts.emplace_back("word/footer1.xml", header_footer_part(layout, writer.content_width, false, layout.footer));
  for (const auto& [name, xml] : parts)
    if (auto added = zip::zip_add_entry(zip, name, xml, true); !added)
      return std::unexpected(ConvertError::from_zip(added.error()));
  for (const auto& item : writer.media)
    if (auto added = zip::zip_add_entry(zip, "word/media/" + item.name, *item.bytes, false); !added)
      return std::unexpected(ConvertError::from_zip(added.error()));
  auto bytes = zip::zip_finish(std::move(zip));
  if (!bytes) return std::unexpected(ConvertError::from_zip(bytes.error()));
  return std::move(*bytes);
}

}  // namespace vellum::convert
