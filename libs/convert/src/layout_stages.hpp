#pragma once
// The records the stages of the layout analysis hand each other, and the stages themselves.
// Internal to the library (its tests reach them too).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vellum/convert/layout.hpp"

namespace vellum::convert {

// One character of a piece; the space U+0020 also marks an inserted word gap.
struct LayoutChar {
  char32_t ch = 0;
  float size = 0;  // rounded to half points
  bool bold = false;
  bool italic = false;
  float x0 = 0;
  float x1 = 0;
  // Of a rotated piece: where its glyph starts and ends along the baseline, in reading direction
  // (of a vertical run: its glyph's top and bottom).
  float along0 = 0;
  float along1 = 0;
  std::uint32_t order = 0;  // its glyph's place in the page's drawing order
};

// Characters on one baseline without a wide gap.
struct TextPiece {
  std::vector<LayoutChar> chars;
  float x0 = 0;
  float x1 = 0;
  float top = 0;
  float bottom = 0;
  float baseline = 0;
  float size = 0;  // not rounded
  std::uint16_t font = 0;
  bool vertical = false;  // upright glyphs stacked top to bottom (vertical CJK writing)
  bool script = false;    // a superscript or subscript that took the baseline of the text it marks
};

struct TextLine {
  std::vector<TextPiece> pieces;  // left to right
  float top = 0;
  float bottom = 0;
  float baseline = 0;                // of the first piece
  std::optional<ColumnBand> column;  // set on the lines of a page of columns
  std::uint32_t column_run = 0;      // 1-based run of the page's side-by-side columns; 0 across the page
  bool right_column = false;         // in the right column of its run
};

struct PageLines {
  float width = 0;
  float height = 0;
  std::vector<TextLine> lines;  // by baseline, top to bottom
  // The left and right column of each run of columns (a line's column_run - 1).
  std::vector<std::array<ColumnBand, 2>> column_runs;
};

struct VerticalRule {
  float x = 0;
  float top = 0;
  float bottom = 0;
};
struct HorizontalRule {
  float y = 0;
  float left = 0;
  float right = 0;
};
struct PageRules {
  std::vector<VerticalRule> vertical;
  std::vector<HorizontalRule> horizontal;
};

struct LayoutStats {
  std::optional<float> line_pitch;
  float body_size = 11;
  float left_edge = 72;
  float text_right = 472;
};

struct LayoutTable {
  std::vector<std::size_t> line_indices;  // ascending, contiguous
  std::vector<TableRow> rows;
  std::vector<TableColumn> columns;
  bool header = false;
  float row_pitch = 0;  // the middle distance between rows' baselines; 0 for one row
};

// A long line of some page (more than 20 characters): where it starts and ends.
struct LongLine {
  std::size_t page = 0;
  float x0 = 0;
  float x1 = 0;
};

// ---- Shared measures.

// round(2 x value) with halves away from zero, NaN as 0, saturating.
std::int64_t half_points(float value);
// The most frequent character size (U+0020 aside) in half points, ties to the smaller; 12 when
// there is none.
float dominant_size(std::span<const TextPiece> pieces);
std::vector<InlineRun> piece_runs(const TextPiece& piece);
std::string piece_text(const TextPiece& piece);
// The pieces' texts joined with one tab character.
std::string line_text(const TextLine& line);
float line_x0(const TextLine& line);
float line_x1(const TextLine& line);
TextAlign paragraph_alignment(std::span<const TextLine* const> lines, float left, float right, float size);
// The left and right edge text of the line is measured against: its column's on a page of
// columns, else the document's dominant left edge and body text's right edge.
ColumnBand text_band(const TextLine& line, const LayoutStats& stats);
// Unicode White_Space, also for code points outside the scalar range (never white).
bool is_space(char32_t c);

// ---- Line building.

// A glyph that draws text: neither a line end nor a gap mark (white space, controls, BOM).
bool is_text_glyph(const pagetext::LayoutGlyph& glyph);

struct PageTextPieces {
  std::vector<TextPiece> upright;
  std::vector<TextPiece> rotated;
  std::vector<TextPiece> vertical;  // runs of upright glyphs the page draws one below the other
};
PageTextPieces build_page_pieces(const FramedPage& page);
std::vector<TextPiece> split_pieces_at_rules(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules);
// A short piece in a smaller size raised above (or lowered below) a larger piece beside or around
// it takes that piece's baseline and is marked a script, so that it reads within that line.
// A script holds at most kScriptChars characters (not counting spaces); each piece looks at most
// at kScriptCandidates pieces near its baseline for the one it marks.
inline constexpr std::size_t kScriptChars = 10;
inline constexpr std::size_t kScriptCandidates = 256;
void attach_scripts(std::vector<TextPiece>& pieces);
std::vector<TextLine> build_page_lines(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules);
// page_lines reads every piece's characters in logical order. A right-to-left run (Arabic,
// Hebrew) whose glyphs the page gives from the right reads in the page's order, as the page's
// text does; one given from the left is reordered as shown, each glyph's characters kept in
// their order. A rotated piece is first laid out along its baseline.
void read_in_logical_order(TextPiece& piece, bool rotated);
PageLines page_lines(const FramedPage& page, const PageRules& rules);

// ---- Tables.

PageRules page_rules(const FramedPage& page);
// A header title standing over no cell of its own, beside a column with no title, is that
// column's title: the two become one column (a table keeps at least two columns).
void join_header_columns(LayoutTable& table);
std::vector<LayoutTable> detect_tables(const std::vector<TextLine>& lines, const PageRules& rules);
std::vector<bool> table_line_flags(std::size_t line_count, const std::vector<LayoutTable>& tables);

// ---- Running headers and footers.

std::string running_text_key(std::string_view text);
struct MarkedPiece {
  std::size_t page = 0;
  std::size_t line = 0;
  std::size_t piece = 0;
  friend auto operator<=>(const MarkedPiece&, const MarkedPiece&) = default;
};
// How much work the detection did: each place looked at and each page counted at it, so tests
// can tell that it follows the occurrences, not their square.
struct RunningWork {
  std::uint64_t steps = 0;
};
// Per occurrence, at most this many steps among the places near it before the place counts as
// crowded beyond any running text and not repeated.
inline constexpr std::uint64_t kRunningPlaceWork = 64;
// Running text is kept only when on this share of the pages with text in its zone (the first
// page aside).
inline constexpr double kUniformShare = 0.9;
std::vector<MarkedPiece> detect_running_pieces(const std::vector<PageLines>& pages, RunningWork* work = nullptr);
enum class Zone { Top, Bottom };
struct RunningText {
  std::vector<RunningLine> lines;
  bool present = false;
  float top = 0;
  float bottom = 0;
};
RunningText build_running_lines(const std::vector<PageLines>& pages, const std::vector<MarkedPiece>& marked, Zone zone);
void remove_running_pieces(std::vector<PageLines>& pages, std::vector<MarkedPiece> marked);

// ---- Headings, lists, fonts.

enum class HeadingKind { None, Size, Bold };
struct HeadingTest {
  HeadingKind kind = HeadingKind::None;
  float size = 12;  // the line's dominant size
};
// The line at `index` of the page's non-table lines, in walk order.
HeadingTest heading_kind(std::span<const TextLine* const> lines, std::size_t index, const LayoutStats& stats);
struct HeadingSizes {
  std::vector<float> sizes;  // sorted largest first, at most five
  bool bold_headings = false;
};
std::uint8_t heading_level(HeadingKind kind, float size, const HeadingSizes& sizes);
bool is_list_item(std::string_view text);
std::string font_family_of_name(std::string_view name);
std::optional<std::string> dominant_family(const std::vector<std::pair<std::string, std::uint64_t>>& counts);
bool all_bold(std::span<const TextPiece> pieces);

// ---- Paragraphs and blocks.

std::vector<LongLine> long_lines(const std::vector<PageLines>& pages, const std::vector<std::vector<bool>>& flags);
// The long lines looked up by where they start, so that a paragraph finds the widest of those
// starting at its left edge without going through every line of the document.
class LongLineIndex {
 public:
  explicit LongLineIndex(std::span<const LongLine> lines);
  // The largest x1 of the lines whose x0 lies within 2 points of left, on the page or on any
  // page; minus infinity when there is none.
  float widest_on_page(float left, std::size_t page) const;
  float widest_anywhere(float left) const;

 private:
  // Lines sorted by a key, with the largest x1 of every run of them (a segment tree).
  struct Sorted {
    std::vector<std::pair<std::size_t, float>> keys;  // (page or 0, x0), ascending
    std::vector<float> tree;
    float widest(std::pair<std::size_t, float> from, std::pair<std::size_t, float> to) const;
  };
  static Sorted sorted(std::vector<std::pair<std::pair<std::size_t, float>, float>> lines);
  Sorted by_page_;
  Sorted anywhere_;
};
struct KeyedBlock {
  float key = 0;
  LayoutBlock block;
  const TextLine* first_line = nullptr;  // of a text or table block
  const TextLine* last_line = nullptr;
};
void assemble_paragraph(std::span<const TextLine* const> lines, std::size_t page_index, float key,
                        const LayoutStats& stats, const LongLineIndex& long_lines, std::vector<KeyedBlock>& out);

std::pair<std::vector<TextPiece>, std::vector<TextPiece>> partition_by_split(const std::vector<TextPiece>& pieces,
                                                                             float split);
// A page's lines read column by column: the left column, then the right one, section by section
// between the lines that run across the gutter; a column is looked at again for columns of its
// own, kColumnDepth times in all. Each prose piece looks at most at kGutterCandidates pieces for
// its neighbour across a gutter.
inline constexpr int kColumnDepth = 3;
inline constexpr std::size_t kGutterCandidates = 64;
// A piece of a column's prose has at least this many characters.
inline constexpr std::size_t kProseChars = 20;
// How wide the narrowest gap across a gutter between columns can be, in sizes of the text.
inline constexpr float kGutterSizes = 6.0f;
// A piece crossing a gutter through a gap this many sizes wide is two columns' lines.
inline constexpr float kGutterCut = 0.8f;
// A band without text across both columns this many sizes high (baseline to baseline) parts
// the columns above it from those below.
inline constexpr float kBandSizes = 3.0f;
// How far apart in drawing order two characters of a right-to-left word may be drawn and still
// count as drawn one after the other.
inline constexpr std::uint32_t kDrawingStep = 2;
// The bands of each run of columns at the page's first look go to runs when given.
std::vector<TextLine> two_column_order(std::vector<TextLine> lines,
                                       std::vector<std::array<ColumnBand, 2>>* runs = nullptr);

struct BlockInputs {
  const PageLines* page = nullptr;
  const std::vector<LayoutTable>* tables = nullptr;
  const std::vector<bool>* table_flags = nullptr;
  std::vector<FramedPicture>* pictures = nullptr;  // moved into the blocks
  std::size_t page_index = 0;
};
inline constexpr float kMostSpaceBefore = 4;
// The page's blocks in reading order, with the runs of blocks that stand in two columns.
LayoutPage page_blocks(const BlockInputs& in, const LayoutStats& stats, const HeadingSizes& sizes,
                       const LongLineIndex& long_lines);

}  // namespace vellum::convert
