#pragma once
// Layout analysis: the positioned glyphs, pictures and strokes the engine reports for every
// page become a DocumentLayout (pages of headings, paragraphs, tables and pictures in reading
// order, with the running header and footer set apart), which the DOCX, XLSX and Markdown
// writers read. It reads the engine's PageLayout values only; it never calls the engine.
//
// Positions inside the analysis are PDF points in top-down page coordinates (y = page height -
// PDF y). Every analysis is a pure function of its input: no state, no failures (a broken
// invariant of its own throws util::FatalInternalError).
//
// Ownership: the layout owns every string and byte buffer; it is built once and then read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vellum/pagetext/types.hpp"

namespace vellum::convert {

using PageLayout = pagetext::PageLayout;

enum class TextAlign { Left, Center, Right, Justify };

// Text (with its style), a forced line break inside a block, or a tab between two pieces.
struct InlineRun {
  enum class Kind { Text, LineBreak, Tab };
  Kind kind = Kind::Text;
  std::string text;  // Text only, UTF-8
  float size = 0;
  bool bold = false;
  bool italic = false;

  static InlineRun text_run(std::string text, float size, bool bold, bool italic) {
    return {Kind::Text, std::move(text), size, bold, italic};
  }
  static InlineRun line_break() { return {Kind::LineBreak, {}, 0, false, false}; }
  static InlineRun tab() { return {Kind::Tab, {}, 0, false, false}; }
  friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

struct HeadingBlock {
  std::vector<InlineRun> runs;
  TextAlign align = TextAlign::Left;  // never Justify
  std::uint8_t level = 1;             // 1 to 6
};

// List items are paragraphs whose text begins with their marker.
struct ParagraphBlock {
  std::vector<InlineRun> runs;
  float left_indent = 0;   // from the document's dominant left edge, or its column's left edge
  float first_indent = 0;  // of the first line beyond left_indent, never negative
  float size = 0;
  TextAlign align = TextAlign::Left;
  float space_before = 0;  // the room above it beyond the line pitch, from the block above in its column
  bool runs_on = false;    // it goes on with the last paragraph of the page before
};

struct TableColumn {
  float left = 0;
  float right = 0;
  TextAlign align = TextAlign::Left;  // Left, Center or Right
  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

using TableCell = std::vector<InlineRun>;  // Text runs only
using TableRow = std::vector<TableCell>;   // one cell per column

struct TableBlock {
  std::vector<TableRow> rows;
  std::vector<TableColumn> columns;
  bool header = false;  // the first row is a header row
  float row_pitch = 0;  // the middle distance between its rows' baselines on the page; 0 when unknown
};

struct PictureBlock {
  bool png = false;                // true: a PNG the analysis made; false: a JPEG stream as stored
  std::vector<std::uint8_t> data;  // the image file
  float width = 0;                 // display size in points
  float height = 0;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  TextAlign align = TextAlign::Left;  // Left, Center or Right
};

using LayoutBlock = std::variant<HeadingBlock, ParagraphBlock, TableBlock, PictureBlock>;

// The left and right edge of a column of text (points).
struct ColumnBand {
  float left = 0;
  float right = 0;
  friend bool operator==(const ColumnBand&, const ColumnBand&) = default;
};

// Blocks [first, end) of a page stand in two columns side by side: those before right_first in
// the left column, the others in the right one.
struct ColumnRun {
  std::size_t first = 0;
  std::size_t right_first = 0;
  std::size_t end = 0;
  ColumnBand left;
  ColumnBand right;
  friend bool operator==(const ColumnRun&, const ColumnRun&) = default;
};

struct LayoutPage {
  std::vector<LayoutBlock> blocks;  // in reading order
  float width = 0;
  float height = 0;
  std::vector<ColumnRun> column_runs;  // ascending, not overlapping
};

struct RunningPiece {
  enum class Kind { Text, PageNumber, PageCount };
  Kind kind = Kind::Text;
  std::string text;  // Text only
  friend bool operator==(const RunningPiece&, const RunningPiece&) = default;
};

struct RunningSegment {
  std::vector<RunningPiece> pieces;
  float size = 0;
  bool bold = false;
  bool italic = false;
  TextAlign align = TextAlign::Left;  // Left, Center or Right
};

using RunningLine = std::vector<RunningSegment>;  // left to right

struct DocumentLayout {
  std::vector<LayoutPage> pages;
  std::vector<RunningLine> header;  // top line first; empty when none was found
  std::vector<RunningLine> footer;
  std::vector<float> heading_sizes;  // level 1, 2, ... (largest first), then the body size for bold headings
  std::optional<std::string> font_family;
  float margin_left = 0;
  float margin_right = 0;
  float margin_top = 0;
  float margin_bottom = 0;
  float header_distance = 0;
  float footer_distance = 0;
  float body_size = 0;
  float line_pitch = 0;  // of the body text; 0 when its lines never follow one another
};

// The number of TableBlocks over all pages.
std::size_t table_count(const DocumentLayout& layout);

// ---- A page in its displayed frame.

// How a page is shown: its /Rotate in clockwise quarter turns (0 to 3) and the box it is cut to
// (left, bottom, right, top in unrotated user space). An empty box means the page's own size
// from (0, 0).
struct PageFrame {
  int quarter_turns = 0;
  std::array<float, 4> box{};
};

// A picture ready for the analysis: a PNG made from decoded pixels (png), or the JPEG stream as
// stored in the PDF.
struct FramedPicture {
  bool png = false;
  std::vector<std::uint8_t> data;
  pagetext::Rect rect{};  // left, top, right, bottom, PDF coordinates of the displayed page
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};

// A page as the user sees it: every glyph box, origin and angle, stroke and picture placement
// turned and moved into the displayed frame (origin at the displayed page's bottom left),
// pictures turned with it.
struct FramedPage {
  std::vector<pagetext::LayoutGlyph> glyphs;
  std::vector<std::string> fonts;
  std::vector<FramedPicture> pictures;
  std::vector<pagetext::Rect> rects;
  float width = 0;  // displayed size
  float height = 0;
};

// The page in its displayed frame. Decoded pictures are encoded as PNG here (so a document's
// pages never hold their decoded pixels at once); a stored JPEG on a turned page is decoded,
// turned and encoded as PNG. Pictures the analysis would drop anyway (smaller than 4 points,
// or a page background under text that no running header removal can take away) are not
// encoded; a picture that cannot be encoded is left out.
FramedPage frame_page(const PageLayout& layout, const PageFrame& frame);
// The frame the layout reports for itself.
PageFrame page_frame_of(const PageLayout& layout);
// The frame the page is read in: the layout's own, turned a further quarter when four fifths or
// more of its text (kTurnedTextGlyphs glyphs at least) runs up the page as shown, three quarters
// when that much runs down it, half a turn when it stands upside down, so that a page of
// sideways text is read upright.
inline constexpr std::size_t kTurnedTextGlyphs = 20;
PageFrame reading_frame(const PageLayout& layout);

// The analysis of framed pages, one per page in page order.
DocumentLayout analyze_framed(std::vector<FramedPage> pages);
// frame_page of each page in its reading frame, then the analysis.
DocumentLayout analyze_layout(const std::vector<PageLayout>& pages);

// ---- Helpers shared by several stages.

// Neighbouring Text runs of equal size, bold and italic joined (sizes that are not numbers never
// compare equal); LineBreak and Tab are never merged.
std::vector<InlineRun> merge_runs(const std::vector<InlineRun>& runs);

// The union of intervals, sorted by start; touching intervals merge.
std::vector<std::pair<float, float>> merge_intervals(std::vector<std::pair<float, float>> intervals);

}  // namespace vellum::convert
