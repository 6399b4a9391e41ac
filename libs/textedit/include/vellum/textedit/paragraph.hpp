#pragma once
// Paragraphs: lines of runs grouped into paragraphs that rewrapping can reproduce, rewriting one
// with new text in the styles of the runs its words came from, and the room check that moves
// the text below a growing paragraph down with it (or refuses the edit).
//
// Detection is conservative: at least two lines of one drawn size and even pitch, sharing one
// left edge but for the first line (which may be indented or hang out to the left), every line
// but the last full, every run editable with exact starts, the whole text measurable. A
// first line that starts elsewhere needs two lines below it. A Paragraph is a value snapshot of
// the page when it was detected; the rewrite checks the page still matches before it changes
// anything.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/textedit/error.hpp"
#include "vellum/textedit/font.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::textedit {

// --- run-styled text ------------------------------------------------------------------------

// How one run writes and measures text. A caller may change its own copy's word_spacing.
struct RunStyle {
  std::shared_ptr<const FontInfo>
      font;  // the run font's entry, or the default FontInfo; shared by the runs of one font
  FillColor fill;
  std::int64_t render_mode = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 100;
  const TextRun* run = nullptr;    // size, matrix and font name; must outlive the style
  std::optional<double> word_gap;  // the run's word gap, for spaces its font has no glyph for
};

// Run index to style, one entry per run of the page.
using StyleMap = std::vector<RunStyle>;
StyleMap run_styles(std::span<const TextRun> runs, const FontMap& fonts);

struct EncodedPiece {
  std::string codes;
  std::size_t run_index = 0;
  std::optional<std::string> standard_font;  // the Helvetica face shown instead of the run's font
  double width = 0;                          // advance along the line in user-space points
  std::vector<TextGap> gaps;                 // spaces the run's font shows as gaps
};

// One character and the run it came from (or whose style it takes).
struct CharEntry {
  char32_t c = 0;
  std::size_t run = 0;
  friend bool operator==(const CharEntry&, const CharEntry&) = default;
};

// A stretch of text in one run's style: its pieces (one, or one per change between the run's
// font and the standard face for characters the font lacks), or nothing when a width is
// unknown. What stands as it stood in the run keeps the run's codes (codes_for_new_text).
// Errors: MissingStandardGlyphs.
std::expected<std::optional<std::vector<EncodedPiece>>, EditTextError> paragraph_encode_text(const RunStyle& style,
                                                                                             std::size_t run_index,
                                                                                             std::string_view text);

// The entries cut into stretches of one run each, encoded. Errors: RunMoved (a run without a
// style, a stretch that cannot be measured), MissingStandardGlyphs.
std::expected<std::vector<EncodedPiece>, EditTextError> encode_pieces(std::span<const CharEntry> entries,
                                                                      const StyleMap& styles);

// The entries' width as encode_pieces would give it; none when some stretch cannot be encoded
// or measured. An empty list measures 0.
std::optional<double> measure_pieces(const StyleMap& styles, std::span<const CharEntry> entries);

// Without leading and trailing white space.
std::span<const CharEntry> trim_pieces(std::span<const CharEntry> entries);

// --- detection ------------------------------------------------------------------------------

struct ParagraphPiece {
  std::string text;
  std::uint64_t run_index = 0;
  friend bool operator==(const ParagraphPiece&, const ParagraphPiece&) = default;
};

struct Paragraph {
  std::vector<std::size_t> run_indices;
  std::string text;  // lines joined by spaces (or a hyphen seam)
  std::vector<ParagraphPiece> pieces;
  std::vector<CharEntry> char_runs;
  std::vector<std::size_t> run_first_ops;
  std::array<double, 4> bbox{};  // x0, y0, x1, y1
  double left = 0;               // where the lines after the first start
  double first_left = 0;         // where the first line starts
  double first_baseline = 0;
  double leading = 0;
  double width = 0;  // the wrap width from left; the first line ends at the same right edge
  std::size_t line_count = 0;
  double font_size = 0;
  std::uint32_t page_index = 0;
};

// Errors: those of extract_text_runs.
std::expected<std::vector<Paragraph>, EditTextError> detect_paragraphs(const doc::DocModel& model,
                                                                       std::uint32_t page_index);
// Detection over runs already read.
std::vector<Paragraph> detect_in_runs(std::span<const TextRun> runs, const StyleMap& styles, std::uint32_t page_index);

// The listing form of one paragraph.
struct ParagraphInfo {
  std::uint64_t index = 0;
  std::string text;
  std::vector<ParagraphPiece> pieces;
  std::vector<std::uint64_t> run_indices;
  util::Rect rect;
  float left = 0;
  float first_left = 0;
  float first_baseline = 0;
  float leading = 0;
  float width = 0;
  std::uint64_t line_count = 0;
  float font_size = 0;
  friend bool operator==(const ParagraphInfo&, const ParagraphInfo&) = default;
};
ParagraphInfo paragraph_info(const Paragraph& paragraph, std::size_t index);

// --- rewriting ------------------------------------------------------------------------------

struct ParagraphRewrite {
  std::size_t new_line_count = 1;
  double shift = 0;  // how far the runs below moved down; 0 when none moved
};

// [start, end) of each token: a run of white space, a run of letters and digits, or one other
// character.
std::vector<std::pair<std::size_t, std::size_t>> word_tokens(std::span<const char32_t> chars);

// The run each new character takes its style from, carried over from the old text's runs.
std::vector<CharEntry> carry_run_indices(std::span<const CharEntry> old_chars, std::span<const char32_t> new_chars,
                                         std::size_t default_run);

// What rewrite_paragraph would draw in a standard face. Errors: those of extract_text_runs,
// RunMoved, MissingStandardGlyphs.
std::expected<NewTextFonts, EditTextError> paragraph_text_fonts(const doc::DocModel& model, const Paragraph& paragraph,
                                                                std::string_view text);

// The new lines are drawn just before the text object the paragraph began in, so the page reads
// them in its place (after the page's content when the CTM there is not the one the paragraph
// was drawn with). Errors: RunMoved, MissingStandardGlyphs, NoRoomBelow, Doc, Encode, Decode,
// UnknownWidths.
std::expected<ParagraphRewrite, EditTextError> rewrite_paragraph(doc::DocModel& model, const Paragraph& paragraph,
                                                                 std::string_view text);

// --- room below -----------------------------------------------------------------------------

using Box = std::array<double, 4>;  // x0, y0, x1, y1, y upwards

struct RoomCheck {
  std::vector<std::size_t> moved;  // run indices, in chain order
  double shift = 0;
};

// Errors: NoRoomBelow, Doc, Decode.
std::expected<RoomCheck, EditTextError> room_below(const doc::DocModel& model, std::uint32_t page_index,
                                                   std::span<const TextRun> runs, const Paragraph& paragraph,
                                                   std::size_t new_line_count);

// The runs below the paragraph's last line that overlap its column, in page order.
std::vector<std::size_t> runs_below(std::span<const TextRun> runs, const Paragraph& paragraph);
// The lowest run bottom (y0 less a quarter of the drawn size); +inf for no runs.
double lowest_text_bottom(std::span<const TextRun> runs);
bool placement_blocked(std::span<const Box> rects, double limit, std::span<const Box> obstacles);
// The boxes of the paths the content fills or strokes (no error: undecodable content has none).
std::vector<Box> drawing_boxes(std::span<const std::uint8_t> content);
std::vector<Box> annotation_rects(const doc::DocModel& model, std::uint32_t page_index);

}  // namespace vellum::textedit
