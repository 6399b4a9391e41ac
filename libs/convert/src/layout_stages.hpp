#pragma once
// The records the stages of the layout analysis hand each other, and the stages themselves.
// Internal to the library (its tests reach them too).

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
  // Of a rotated piece: where its glyph starts and ends along the baseline, in reading direction.
  float along0 = 0;
  float along1 = 0;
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
};

struct TextLine {
  std::vector<TextPiece> pieces;  // left to right
  float top = 0;
  float bottom = 0;
  float baseline = 0;  // of the first piece
};

struct PageLines {
  float width = 0;
  float height = 0;
  std::vector<TextLine> lines;  // by baseline, top to bottom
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
// Unicode White_Space, also for code points outside the scalar range (never white).
bool is_space(char32_t c);

// ---- Line building.

// A glyph that draws text: neither a line end nor a gap mark (white space, controls, BOM).
bool is_text_glyph(const pagetext::LayoutGlyph& glyph);

struct PageTextPieces {
  std::vector<TextPiece> upright;
  std::vector<TextPiece> rotated;
};
PageTextPieces build_page_pieces(const FramedPage& page);
std::vector<TextPiece> split_pieces_at_rules(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules);
std::vector<TextLine> build_page_lines(std::vector<TextPiece> pieces, std::span<const VerticalRule> rules);
// page_lines reads every piece's characters in logical order: a right-to-left run (Arabic,
// Hebrew) is drawn from its end, and line building lays characters out as they are drawn; a
// rotated piece is first laid out along its baseline.
void read_in_logical_order(TextPiece& piece, bool rotated);
PageLines page_lines(const FramedPage& page, const PageRules& rules);

// ---- Tables.

PageRules page_rules(const FramedPage& page);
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
std::vector<MarkedPiece> detect_running_pieces(const std::vector<PageLines>& pages, RunningWork* work = nullptr);
enum class Zone { Top, Bottom };
struct RunningText {
  std::vector<RunningLine> lines;
  bool present = false;
  float top = 0;
  float bottom = 0;
};
RunningText build_running_lines(const std::vector<PageLines>& pages, const std::vector<MarkedPiece>& marked,
                                Zone zone);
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
};
void assemble_paragraph(std::span<const TextLine* const> lines, std::size_t page_index, float key,
                        const LayoutStats& stats, const LongLineIndex& long_lines, std::vector<KeyedBlock>& out);

std::pair<std::vector<TextPiece>, std::vector<TextPiece>> partition_by_split(const std::vector<TextPiece>& pieces,
                                                                             float split);
std::vector<TextLine> two_column_order(std::vector<TextLine> lines);

struct BlockInputs {
  const PageLines* page = nullptr;
  const std::vector<LayoutTable>* tables = nullptr;
  const std::vector<bool>* table_flags = nullptr;
  std::vector<FramedPicture>* pictures = nullptr;  // moved into the blocks
  std::size_t page_index = 0;
};
std::vector<LayoutBlock> page_blocks(const BlockInputs& in, const LayoutStats& stats, const HeadingSizes& sizes,
                                     const LongLineIndex& long_lines);

}  // namespace vellum::convert
