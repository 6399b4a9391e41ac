#pragma once
// Text runs: stretches of one page's text drawn by consecutive text-showing operations with the
// same font, size, colour, text state, orientation and baseline, close enough to read as one
// piece. Read fresh from the page's own content (not from form XObjects) for every listing and
// every edit; a run is named by its index in the list extract_text_runs answers.
//
// Operation indices count the operations of the page's content as one list: the bytes of
// doc_page_content decoded by pdf::parse_content. Every number read from an operand passes
// through single precision (operand_or_zero). Runs are values: they refer to nothing.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/textedit/error.hpp"
#include "vellum/textedit/font.hpp"
#include "vellum/util/rect.hpp"

namespace vellum::textedit {

// [a b c d e f], PDF's row-vector convention: a point (x, y) maps to (a x + c y + e, b x + d y + f).
using Matrix = std::array<double, 6>;
inline constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// m1 applied first, then m2 (PDF's m1 × m2).
Matrix multiply(const Matrix& m1, const Matrix& m2);

// The non-stroking colour as text editing tracks it: the last cs and the last colour operation.
struct FillColor {
  std::string key;                                // tells operand kinds and values apart; equal keys mean equal colours
  std::optional<pdf::ContentOperation> space_op;  // "cs"
  std::optional<pdf::ContentOperation> color_op;  // "sc", "scn", "rg", "g" or "k"
};

// One text-showing operation of a run.
struct RunPiece {
  bool advance_known = false;         // every glyph width was known (or nothing shown), size × Tz ≠ 0
  double advance = 0;                 // the operation's advance as a TJ number
  std::string op;                     // "Tj", "TJ", "'" or "\""
  std::vector<pdf::Object> operands;  // the shown string, or the TJ array's elements
  Matrix matrix = kIdentity;          // [1 0 0 1 0 Ts] × Tm × CTM at its start
  Matrix ctm = kIdentity;             // the CTM it is drawn with
  std::size_t op_index = 0;
  bool start_exact = true;  // no text of unknown width since the position was last set
};

struct TextRun {
  std::string text;
  std::vector<ShownCode> codes;  // what text was read from, in its order (none without the font)
  std::string font;              // the Tf resource name; empty when Tf's operand was no name
  FillColor fill;
  std::int64_t render_mode = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 100;
  std::vector<RunPiece> pieces;           // at least one, in content order
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box in user space, from the baseline up
  double size = 0;                        // the Tf size as written
  Matrix matrix = kIdentity;              // the first piece's; f is the baseline
  std::uint32_t page_index = 0;
  bool editable = false;
};

// The drawn size: sqrt(|a d − b c|) × size.
double drawn_size(const TextRun& run);

// What measuring one shown string learns.
struct ShownString {
  std::string text;
  std::vector<ShownCode> codes;  // ends within text; empty without a font
  std::size_t glyph_count = 0;
  std::size_t space_count = 0;
  bool width_known = false;
  double width = 0;  // text space per unit of font size, when known
  bool editable = false;
};

// An integer through single precision, a real as stored, anything else 0.
double operand_or_zero(const pdf::Object& object);

void fill_color_key(FillColor& fill);
// [r, g, b] in 0..1 from one, three or four operands (each clamped); none for a pattern, another
// count or no colour operation.
std::optional<std::array<double, 3>> fill_rgb(const FillColor& fill);

ShownString measure_shown_string(std::string_view codes, const FontInfo* font);

// One run per text-showing operation that shows a glyph, in content order. Errors: Decode.
std::expected<std::vector<TextRun>, EditTextError> scan_show_text(std::uint32_t page_index,
                                                                  std::span<const std::uint8_t> content,
                                                                  const FontMap& fonts);
// The same over operations already decoded.
std::vector<TextRun> scan_operations(std::uint32_t page_index, std::span<const pdf::ContentOperation> operations,
                                     const FontMap& fonts);

// Neighbouring one-piece runs merged.
std::vector<TextRun> merge_runs(std::vector<TextRun> pieces);

// The page's runs. Errors: Doc (content unreadable), Decode.
std::expected<std::vector<TextRun>, EditTextError> extract_text_runs(const doc::DocModel& model,
                                                                     std::uint32_t page_index);
// The same, the page found in a lookup taken from this model (for a walk over many pages).
std::expected<std::vector<TextRun>, EditTextError> extract_text_runs(const doc::DocModel& model,
                                                                     const doc::PageLookup& pages,
                                                                     std::uint32_t page_index);

// The gap (thousandths of text space, positive) that set the run's words apart without a space
// glyph: the mean of its TJ numbers that read as spaces and of the gaps between its pieces that
// read as spaces; none when it has neither.
std::optional<double> run_word_gap(const TextRun& run);

// The listing form of one run.
struct TextRunInfo {
  std::uint64_t index = 0;
  std::string text;  // in reading order: a right-to-left run's letters as they are read
  util::Rect rect;
  float font_size = 0;
  bool is_editable = false;
  std::string font_family;
  bool bold = false;
  bool italic = false;
  bool serif = false;
  bool monospace = false;
  std::optional<std::array<float, 3>> color;
  float baseline = 0;
  float drawn_size = 0;

  friend bool operator==(const TextRunInfo&, const TextRunInfo&) = default;
};

TextRunInfo text_run_info(const TextRun& run, std::size_t index, const FontMap& fonts);

}  // namespace vellum::textedit
