// Text run extraction: the page's content interpreted as far as text placement needs, every
// text-showing operation made a piece, neighbouring pieces merged into runs.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "bidi.hpp"
#include "number_helpers.hpp"
#include "text_helpers.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/textedit/runs.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::textedit {
namespace {

// Where the text reads a word space that no space glyph shows: a TJ number this far back or
// further (thousandths of text space), or a gap between merged pieces wider than this share of
// the size. The run's word gap is measured at the same places.
constexpr double kSpaceAdjustment = -120;
constexpr double kSpaceGap = 0.12;

// Saved and restored as a whole by q and Q. The text matrices live in Scanner instead, so those
// operators leave them alone.
struct GraphicsState {
  FillColor fill;
  std::int64_t render_mode = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  // A percentage: 100 means unscaled.
  double horizontal_scale = 100;
  std::string font;
  Matrix ctm = kIdentity;
  double size = 0;
  double leading = 0;
  double rise = 0;
};

using detail::truncated_i64;

// An operand list with each operand's kind and exact value: 1 and 1.0 differ.
void describe(const pdf::Object& object, std::string& out) {
  // The length in front keeps bytes that look like tags from being read as structure: the name Ab
  // becomes n2:Ab.
  const auto counted = [&](char tag, std::string_view bytes) {
    out += tag;
    out += util::format_uint(bytes.size());
    out += ':';
    out += bytes;
  };
  switch (object.kind()) {
    case pdf::Kind::Null: out += 'z'; break;
    case pdf::Kind::Boolean: out += *object.as_bool() ? "bt" : "bf"; break;
    // The closing semicolon keeps neighbouring numbers apart, so 1 then 23 differs from 12 then 3.
    case pdf::Kind::Integer: out += 'i' + util::format_int(*object.as_integer()) + ';'; break;
    // The float's bits are written, not its decimal form, so no two different values share a
    // description.
    case pdf::Kind::Real: out += 'r' + util::format_uint(std::bit_cast<std::uint32_t>(*object.as_real())) + ';'; break;
    case pdf::Kind::Name: counted('n', object.as_name()->bytes); break;
    case pdf::Kind::String: counted(object.as_string()->hex ? 'h' : 's', object.as_string()->bytes); break;
    case pdf::Kind::Array:
      out += '[';
      for (const pdf::Object& item : *object.as_array()) describe(item, out);
      out += ']';
      break;
    case pdf::Kind::Dictionary: {
      const pdf::Dictionary& dict = *object.as_dict();
      out += '<';
      // Entries are written in stored order, so equal dictionaries with their keys in another
      // order are described differently.
      for (std::size_t i = 0; i < dict.size(); ++i) {
        counted('k', dict.keys()[i]);
        describe(dict.value_at(i), out);
      }
      out += '>';
      break;
    }
    case pdf::Kind::Stream: out += 'S'; break;
    case pdf::Kind::Reference: {
      const auto ref = *object.as_reference();
      out += 'R' + util::format_uint(ref.number) + '.' + util::format_uint(ref.generation) + ';';
      break;
    }
  }
}

// The result serves as a comparison key: 1 0 0 rg with integer operands becomes "rg i1;i0;i0;;".
void describe_op(const pdf::ContentOperation& op, std::string& out) {
  out += op.op;
  out += ' ';
  for (const pdf::Object& operand : op.operands) describe(operand, out);
  out += ';';
}

// Two numbers written the same in shortest round-trip form: the same value, 0 and −0 apart,
// any two NaNs alike.
bool same_number(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Compares what joins does not check itself. Colours are compared by key, so black set with g and
// black set with rg count as different and keep runs apart.
bool same_state(const TextRun& a, const TextRun& b) {
  return a.fill.key == b.fill.key && a.render_mode == b.render_mode && same_number(a.char_spacing, b.char_spacing) &&
         same_number(a.word_spacing, b.word_spacing) && same_number(a.horizontal_scale, b.horizontal_scale);
}

// The smallest rectangle holding the points, ignoring those that are not numbers.
struct Bounds {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  // Stays false when every point had a NaN; the sides are then still the starting infinities and
  // not a usable box.
  bool any = false;
  void add(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return;
    any = true;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// The sums of one shown operation.
struct Shown {
  std::string text;
  // Each end is an offset into text just past what the code produced. An entry without a code
  // stands for a space that was read from a gap.
  std::vector<ShownCode> codes;
  std::size_t glyphs = 0;
  std::size_t spaces = 0;
  // In multiples of the font size; make_piece multiplies by the size.
  double width = 0;
  // One string of unknown width makes the whole operation's width unknown.
  bool width_known = true;
  bool editable = true;
  double adjust = 0;  // the TJ numbers' sum
};

// Turns content operations into one-piece runs. visit must get them in content order, because each
// depends on the state left by those before it. The font map is held by reference and must outlive
// the scanner.
class Scanner {
 public:
  Scanner(std::uint32_t page_index, const FontMap& fonts) : page_index_(page_index), fonts_(fonts) {}

  void visit(const pdf::ContentOperation& operation, std::size_t index) {
    const std::string& op = operation.op;
    const auto& operands = operation.operands;
    // Indexes without a check, so each branch tests the operand count before calling it.
    const auto num = [&](std::size_t i) { return operand_or_zero(operands[i]); };
    if (op == "q") {
      stack_.push_back(gs_);
    } else if (op == "Q") {
      // A Q without a matching q is ignored and the state stays as it is.
      if (!stack_.empty()) {
        gs_ = std::move(stack_.back());
        stack_.pop_back();
      }
    } else if (op == "cm") {
      if (operands.size() == 6) gs_.ctm = multiply({num(0), num(1), num(2), num(3), num(4), num(5)}, gs_.ctm);
    } else if (op == "BT") {
      // Both matrices restart, so the position no longer rests on any estimated width and counts
      // as exact again.
      tm_ = tlm_ = kIdentity;
      exact_ = true;
    } else if (op == "Tm") {
      if (operands.size() == 6) {
        // Tm replaces the text matrix instead of adding to it, and sets the line start as well,
        // from which the next Td counts.
        tm_ = tlm_ = {num(0), num(1), num(2), num(3), num(4), num(5)};
        exact_ = true;
      }
    } else if (op == "Td") {
      if (operands.size() == 2) move_line(num(0), num(1));
    } else if (op == "TD") {
      if (operands.size() == 2) {
        // The leading is the downward move: 0 -14 TD sets it to 14, so a following T* goes down
        // another 14. It is set even though the move itself does not use it.
        gs_.leading = -num(1);
        move_line(num(0), num(1));
      }
    } else if (op == "T*") {
      move_line(0, -gs_.leading);
    } else if (op == "TL") {
      if (!operands.empty()) gs_.leading = num(0);
    } else if (op == "Tc") {
      if (!operands.empty()) gs_.char_spacing = num(0);
    } else if (op == "Tw") {
      if (!operands.empty()) gs_.word_spacing = num(0);
    } else if (op == "Tz") {
      if (!operands.empty()) gs_.horizontal_scale = num(0);
    } else if (op == "Ts") {
      if (!operands.empty()) gs_.rise = num(0);
    } else if (op == "Tr") {
      if (!operands.empty()) gs_.render_mode = truncated_i64(num(0));
    } else if (op == "Tf") {
      if (operands.size() == 2) {
        const pdf::Name* name = operands[0].as_name();
        // An operand that is not a name leaves the font name empty, but the size is still taken.
        gs_.font = name ? valid_utf8(name->bytes) : std::string();
        gs_.size = num(1);
      }
    } else if (op == "cs") {
      gs_.fill.space_op = operation;
      gs_.fill.space_op->inline_image.clear();
      // A colour belongs to the space it was set in, so choosing a new space drops it. The key is
      // rebuilt after every such change.
      gs_.fill.color_op.reset();
      fill_color_key(gs_.fill);
    } else if (op == "sc" || op == "scn") {
      // The space operation is kept here, because these components are read in the space chosen by
      // cs.
      gs_.fill.color_op = pdf::ContentOperation{op, operands, {}};
      fill_color_key(gs_.fill);
    } else if (op == "rg" || op == "g" || op == "k") {
      gs_.fill.color_op = pdf::ContentOperation{op, operands, {}};
      // These operators bring their own colour space. An earlier cs left in place would make the
      // key differ between equal colours.
      gs_.fill.space_op.reset();
      fill_color_key(gs_.fill);
    } else if (op == "Tj") {
      if (!operands.empty() && operands[0].as_string()) show_string(operation, index, operands[0]);
    } else if (op == "'") {
      // The line move happens even when the operand is not a string and nothing is shown.
      move_line(0, -gs_.leading);
      if (!operands.empty() && operands[0].as_string()) show_string(operation, index, operands[0]);
    } else if (op == "\"") {
      if (operands.size() == 3) {
        // Word spacing comes first in the operands, then character spacing. Both stay in the state
        // for later text, and must be set before the string is measured.
        gs_.word_spacing = num(0);
        gs_.char_spacing = num(1);
      }
      move_line(0, -gs_.leading);
      if (operands.size() >= 3 && operands[2].as_string()) show_string(operation, index, operands[2]);
    } else if (op == "TJ") {
      if (!operands.empty() && operands[0].as_array()) show_array(operation, index, *operands[0].as_array());
    }
  }

  std::vector<TextRun> take() { return std::move(runs_); }

 private:
  void move_line(double tx, double ty) {
    // Moves from the start of the line, not from tm_, which has advanced past the shown text. From
    // a line at 72, 700 under an unscaled matrix, 0 -14 leads to 72, 686. The line start does not
    // depend on glyph widths, so the position is exact again.
    tlm_ = multiply({1, 0, 0, 1, tx, ty}, tlm_);
    tm_ = tlm_;
    exact_ = true;
  }

  // Null when the current font is not in the map; measure_shown_string then goes by the bytes
  // alone.
  const FontInfo* font() const {
    const auto found = fonts_.find(gs_.font);
    return found == fonts_.end() ? nullptr : &found->second;
  }

  void add_string(const pdf::Object& string, Shown& shown) const {
    const ShownString measured = measure_shown_string(string.as_string()->bytes, font());
    // Ends are shifted by the text gathered so far, so this must run before the append below:
    // after 3 bytes, a code ending at 1 is stored as ending at 4.
    for (const ShownCode& code : measured.codes) shown.codes.push_back({code.code, shown.text.size() + code.end});
    shown.text += measured.text;
    shown.glyphs += measured.glyph_count;
    shown.spaces += measured.space_count;
    shown.width += measured.width;
    shown.width_known = shown.width_known && measured.width_known;
    shown.editable = shown.editable && measured.editable;
  }

  void show_string(const pdf::ContentOperation& operation, std::size_t index, const pdf::Object& string) {
    Shown shown;
    add_string(string, shown);
    make_piece(operation, index, {string}, std::move(shown));
  }

  // Handles strings and the numbers between them as one operation. Elements that are neither count
  // as the number 0. The numbers' sum goes to make_piece, which subtracts it from the width.
  void show_array(const pdf::ContentOperation& operation, std::size_t index, const pdf::Array& array) {
    Shown shown;
    bool seen_string = false;
    for (const pdf::Object& element : array) {
      if (element.as_string()) {
        add_string(element, shown);
        seen_string = true;
        continue;
      }
      const double x = operand_or_zero(element);
      // With (Hel) -20 (lo) -250 (world) the text is "Hello world": -20 is mere kerning, -250
      // reads as a space. A number before any text adds none, and a second wide number finds the
      // space already there.
      if (x <= kSpaceAdjustment && !shown.text.empty() && shown.text.back() != ' ') {
        shown.text += ' ';
        shown.codes.push_back({std::nullopt, shown.text.size()});
      }
      shown.adjust += x;
    }
    // An array without a string has nothing to replace, so it is not editable.
    shown.editable = seen_string && shown.editable;
    make_piece(operation, index, array, std::move(shown));
  }

  // Computes how far the operation moves the pen, adds a run if it showed any text, and then moves
  // tm_ in either case, so an array of numbers alone still shifts what follows.
  void make_piece(const pdf::ContentOperation& operation, std::size_t index, std::vector<pdf::Object> operands,
                  Shown shown) {
    const double n = static_cast<double>(shown.glyphs);
    // Without known widths, each glyph is taken as half the font size wide.
    const double w = shown.width_known ? shown.width : 0.5 * n;
    const double scale = gs_.horizontal_scale / 100;
    // Width 2.5, adjustments of -250 and size 12 without extra spacing give (2.5 + 0.25) * 12 =
    // 33. Character spacing counts once for each glyph, the last one included.
    const double tx = ((w - shown.adjust / 1000) * gs_.size + n * gs_.char_spacing +
                       static_cast<double>(shown.spaces) * gs_.word_spacing) *
                      scale;
    if (shown.glyphs > 0 && !shown.text.empty()) {
      // The rise applies first, in text space, then the text matrix, then the page matrix.
      const Matrix m = multiply(multiply({1, 0, 0, 1, 0, gs_.rise}, tm_), gs_.ctm);
      // At least 1, so a zero or negative size still gives the box some height before the matrix
      // is applied.
      const double h = std::max(gs_.size, 1.0);
      Bounds box;
      // One edge runs along the baseline, the other up by the size. All four corners are added
      // because the text may be rotated. Nothing below the baseline is included.
      const double vx = tx * m[0], vy = tx * m[1], ux = h * m[2], uy = h * m[3];
      box.add(m[4], m[5]);
      box.add(m[4] + vx, m[5] + vy);
      box.add(m[4] + ux, m[5] + uy);
      box.add(m[4] + vx + ux, m[5] + vy + uy);
      const double unit = gs_.size * scale;
      RunPiece piece;
      // The advance as the TJ number that would move the pen equally far: 33 at size 12 gives
      // -2750. Negative numbers move forward.
      piece.advance = -tx / unit * 1000;
      // With a zero size or scale the division above has no meaning, so the advance is marked
      // unknown and run_word_gap skips it.
      piece.advance_known = (shown.width_known || shown.glyphs == 0) && !(unit == 0);
      piece.op = operation.op;
      piece.ctm = gs_.ctm;
      piece.operands = std::move(operands);
      piece.matrix = m;
      piece.op_index = index;
      // Tells whether this piece's start is exact, so it must be read before exact_ is updated for
      // the piece's own width.
      piece.start_exact = exact_;
      TextRun run;
      run.text = std::move(shown.text);
      run.codes = std::move(shown.codes);
      run.font = gs_.font;
      run.fill = gs_.fill;
      run.render_mode = gs_.render_mode;
      run.char_spacing = gs_.char_spacing;
      run.word_spacing = gs_.word_spacing;
      run.horizontal_scale = gs_.horizontal_scale;
      run.pieces.push_back(std::move(piece));
      if (box.any) {
        run.x0 = box.x0;
        run.y0 = box.y0;
        run.x1 = box.x1;
        run.y1 = box.y1;
      } else {
        // NaN sides fail the gap test in joins, so such a run stays on its own.
        run.x0 = run.y0 = run.x1 = run.y1 = std::numeric_limits<double>::quiet_NaN();
      }
      run.size = gs_.size;
      run.matrix = m;
      run.page_index = page_index_;
      run.editable = shown.editable;
      runs_.push_back(std::move(run));
    }
    // Only tm_ advances; tlm_ keeps the line start for the next line move.
    tm_ = multiply({1, 0, 0, 1, tx, 0}, tm_);
    // After an estimated width, positions stay inexact until BT, Tm or a line move sets them anew.
    // An operation without glyphs needs no width and changes nothing here.
    exact_ = exact_ && (shown.width_known || shown.glyphs == 0);
  }

  std::uint32_t page_index_;
  const FontMap& fonts_;
  GraphicsState gs_;
  std::vector<GraphicsState> stack_;
  Matrix tm_ = kIdentity;
  Matrix tlm_ = kIdentity;
  bool exact_ = true;
  std::vector<TextRun> runs_;
};

// Tells whether a piece continues the run to its right. The comparisons are written so that a NaN
// fails them. gap is set only once font, state and matrix agree, so it has meaning only when the
// result is true.
bool joins(const TextRun& run, const TextRun& piece, double& gap) {
  const double m = std::max(run.size, 1.0);
  if (piece.font != run.font || !(std::abs(piece.size - run.size) < 0.01) || piece.editable != run.editable)
    return false;
  if (!same_state(run, piece)) return false;
  // Only scale and direction are compared here; the position is judged by the gap and the baseline
  // below.
  for (int i = 0; i < 4; ++i) {
    if (!(std::abs(piece.matrix[i] - run.matrix[i]) < 1e-6)) return false;
  }
  gap = piece.x0 - run.x1;
  // Up to half the size apart or overlapping: at size 12, from -6 to 6.
  if (!(gap >= -0.5 * m && gap <= 0.5 * m)) return false;
  // The baselines must share a page height. This keeps raised text apart, and also pieces along a
  // slanted or vertical baseline, whose height changes as they advance.
  return std::abs(piece.matrix[5] - run.matrix[5]) < 0.01;
}

// max and min that keep the first value when the other is not a number.
double larger(double kept, double other) { return other > kept ? other : kept; }
double smaller(double kept, double other) { return other < kept ? other : kept; }

}  // namespace

// Applies m1 first, then m2, so the order matters: a move by 10 followed by a scale of 2 ends with
// an offset of 20, the other way round with 10.
Matrix multiply(const Matrix& m1, const Matrix& m2) {
  return {m1[0] * m2[0] + m1[1] * m2[2], m1[0] * m2[1] + m1[1] * m2[3],         m1[2] * m2[0] + m1[3] * m2[2],
          m1[2] * m2[1] + m1[3] * m2[3], m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5]};
}

double drawn_size(const TextRun& run) {
  const Matrix& m = run.matrix;
  // The root of the determinant is the matrix's mean scale: 2 in both directions draws size 12 at
  // 24, and 4 by 1 does the same. The absolute value handles mirrored text.
  return std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2])) * run.size;
}

double operand_or_zero(const pdf::Object& object) {
  // Integers pass through float so that they have the precision of real operands; 16777217 becomes
  // 16777216.
  if (const std::int64_t* integer = object.as_integer()) return static_cast<double>(static_cast<float>(*integer));
  if (const float* real = object.as_real()) return static_cast<double>(*real);
  return 0;
}

// Must be called after any change to either operation, since same_state compares only the key.
void fill_color_key(FillColor& fill) {
  fill.key.clear();
  if (fill.space_op) describe_op(*fill.space_op, fill.key);
  if (fill.color_op) describe_op(*fill.color_op, fill.key);
}

// Picks the colour model by operand count alone: one is grey, three RGB, four CMYK. A name among
// the operands, as for a pattern, another count or no colour operation gives no value, so a fill
// that was never set is not reported as black.
std::optional<std::array<double, 3>> fill_rgb(const FillColor& fill) {
  if (!fill.color_op) return std::nullopt;
  std::vector<double> values;
  for (const pdf::Object& operand : fill.color_op->operands) {
    if (operand.as_name()) return std::nullopt;
    values.push_back(std::clamp(operand_or_zero(operand), 0.0, 1.0));
  }
  if (values.size() == 1) return std::array<double, 3>{values[0], values[0], values[0]};
  if (values.size() == 3) return std::array<double, 3>{values[0], values[1], values[2]};
  if (values.size() == 4) {
    // Black scales down the other three: 0 1 1 0.5 gives 0.5 0 0.
    const double k = 1 - values[3];
    return std::array<double, 3>{(1 - values[0]) * k, (1 - values[1]) * k, (1 - values[2]) * k};
  }
  return std::nullopt;
}

ShownString measure_shown_string(std::string_view codes, const FontInfo* font) {
  ShownString shown;
  if (font != nullptr) {
    decode_shown_codes(*font, codes, shown.text, shown.codes);
    // Half the length rounded up, so a stray last byte counts as a glyph: 5 bytes give 3.
    shown.glyph_count = font->two_byte ? codes.size() - codes.size() / 2 : codes.size();
    // Word spacing applies to the single-byte code 32 only, so two-byte fonts report no spaces.
    shown.space_count = font->two_byte ? 0 : static_cast<std::size_t>(std::count(codes.begin(), codes.end(), ' '));
    if (const auto width = text_width_for_font(*font, codes)) {
      shown.width_known = true;
      shown.width = *width;
    }
    shown.editable = !font->two_byte || !font->from_unicode.empty();
    return shown;
  }
  shown.text = valid_utf8(codes);
  // Without a font, an even length with a zero in every first byte is taken as two-byte codes: 00
  // 41 00 42 counts as 2 glyphs. Such text is not editable; anything else counts one glyph a byte.
  bool two_byte_look = codes.size() >= 2 && codes.size() % 2 == 0;
  for (std::size_t i = 0; two_byte_look && i < codes.size(); i += 2) two_byte_look = codes[i] == 0;
  if (two_byte_look) {
    shown.glyph_count = codes.size() / 2;
    shown.editable = false;
  } else {
    shown.glyph_count = codes.size();
    shown.space_count = static_cast<std::size_t>(std::count(codes.begin(), codes.end(), ' '));
    shown.editable = true;
  }
  return shown;
}

std::vector<TextRun> scan_operations(std::uint32_t page_index, std::span<const pdf::ContentOperation> operations,
                                     const FontMap& fonts) {
  Scanner scanner(page_index, fonts);
  // The position in the span becomes each piece's op_index, which ties a run back to its
  // operations.
  for (std::size_t i = 0; i < operations.size(); ++i) scanner.visit(operations[i], i);
  return scanner.take();
}

std::expected<std::vector<TextRun>, EditTextError> scan_show_text(std::uint32_t page_index,
                                                                  std::span<const std::uint8_t> content,
                                                                  const FontMap& fonts) {
  auto operations = pdf::parse_content(content);
  // A parse failure gives an error, with no partial list of runs.
  if (!operations) return std::unexpected(EditTextError::decode(operations.error().message()));
  return scan_operations(page_index, *operations, fonts);
}

// Compares each piece with the latest run only, so content order decides: once other text comes
// between, an earlier run is not resumed. Each input must hold one piece, since only its first is
// carried over.
std::vector<TextRun> merge_runs(std::vector<TextRun> pieces) {
  std::vector<TextRun> runs;
  for (TextRun& piece : pieces) {
    double gap = 0;
    if (runs.empty() || !joins(runs.back(), piece, gap)) {
      runs.push_back(std::move(piece));
      continue;
    }
    TextRun& run = runs.back();
    const double m = std::max(run.size, 1.0);
    // At size 12 a gap above 1.44 reads as a space, unless either side already has one there.
    if (gap > kSpaceGap * m && !run.text.ends_with(' ') && !piece.text.starts_with(' ')) {
      run.text += ' ';
      run.codes.push_back({std::nullopt, run.text.size()});
    }
    // Must come after the added space and before the append, so that the ends are shifted by
    // exactly the text in front of the piece.
    for (const ShownCode& code : piece.codes) run.codes.push_back({code.code, run.text.size() + code.end});
    run.text += piece.text;
    run.x1 = larger(run.x1, piece.x1);
    run.y0 = smaller(run.y0, piece.y0);
    run.y1 = larger(run.y1, piece.y1);
    run.pieces.push_back(std::move(piece.pieces.front()));
  }
  return runs;
}

std::expected<std::vector<TextRun>, EditTextError> extract_text_runs(const doc::DocModel& model,
                                                                     std::uint32_t page_index) {
  // The page lookup is built for this one call; a caller reading many pages can build it once and
  // use the other overload.
  return extract_text_runs(model, doc::PageLookup(model), page_index);
}

std::expected<std::vector<TextRun>, EditTextError> extract_text_runs(const doc::DocModel& model,
                                                                     const doc::PageLookup& pages,
                                                                     std::uint32_t page_index) {
  auto content = doc::doc_page_content(model, pages, page_index);
  if (!content) return std::unexpected(EditTextError::from_doc(std::move(content.error())));
  const FontMap fonts = page_font_map(model, pages, page_index);
  auto pieces = scan_show_text(page_index, *content, fonts);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  return merge_runs(std::move(*pieces));
}

// Averages the gaps that were read as spaces, in thousandths of the size and positive for forward
// gaps. Gives no value when there were none, which differs from a mean of 0.
std::optional<double> run_word_gap(const TextRun& run) {
  double sum = 0;
  std::size_t count = 0;
  const auto add = [&](double gap) {
    sum += gap;
    ++count;
  };
  for (const RunPiece& piece : run.pieces) {
    if (piece.op != "TJ") continue;
    // The numbers between two shown strings; a space was read there when one is kSpaceAdjustment
    // or less.
    bool text_before = false;
    bool wide = false;
    double between = 0;
    for (const pdf::Object& element : piece.operands) {
      if (const pdf::String* string = element.as_string()) {
        // An empty string does not end a gap, so the numbers on both sides of it are added
        // together.
        if (string->bytes.empty()) continue;
        // With (a) -250 (b) -350 (c) the gaps are 250 and 350 and the mean is 300. Numbers before
        // the first string or after the last are not counted.
        if (text_before && wide) add(-between);
        text_before = true;
        wide = false;
        between = 0;
        continue;
      }
      const double x = operand_or_zero(element);
      // One number must be wide enough by itself, as in show_array: two of -70 make no space.
      wide = wide || x <= kSpaceAdjustment;
      between += x;
    }
  }
  // Between pieces: where a merge read a space, along the baseline in text space.
  const double unit = run.size * run.horizontal_scale / 100;
  const double m = std::max(run.size, 1.0);
  // A zero unit would divide by zero below, so gaps between pieces are then left out.
  for (std::size_t i = 1; i < run.pieces.size() && unit != 0; ++i) {
    const RunPiece& before = run.pieces[i - 1];
    const RunPiece& after = run.pieces[i];
    const Matrix& a = before.matrix;
    const double length = std::hypot(a[0], a[1]);
    // Without a known advance, the end of the earlier piece cannot be placed.
    if (!before.advance_known || !(length > 0)) continue;
    // Turns the stored TJ number back into a distance: -2750 at size 12 is 33.
    const double tx = -before.advance / 1000 * unit;
    // From where the earlier piece ended to where the next one starts.
    const double dx = after.matrix[4] - (a[4] + tx * a[0]);
    const double dy = after.matrix[5] - (a[5] + tx * a[1]);
    const double along = (dx * a[0] + dy * a[1]) / length;  // user space
    // Dividing by the length goes back to text space, and by the unit to shares of the size: at
    // size 12 unscaled, 3 units are 250; with a matrix scale of 2, they are 125.
    if (along > kSpaceGap * m) add(along / length / unit * 1000);
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

TextRunInfo text_run_info(const TextRun& run, std::size_t index, const FontMap& fonts) {
  TextRunInfo info;
  info.index = index;
  info.text = reading_order(run.text);
  info.rect = util::Rect{static_cast<float>(run.x0), static_cast<float>(run.y0), static_cast<float>(run.x1),
                         static_cast<float>(run.y1)};
  info.font_size = static_cast<float>(run.size);
  info.is_editable = run.editable;
  // A font missing from the map leaves the family and style fields at their defaults.
  if (const auto found = fonts.find(run.font); found != fonts.end()) {
    info.font_family = found->second.base_font;
    info.bold = found->second.bold;
    info.italic = found->second.italic;
    info.serif = found->second.serif;
    info.monospace = found->second.monospace;
  }
  if (const auto rgb = fill_rgb(run.fill)) {
    info.color = std::array<float, 3>{static_cast<float>((*rgb)[0]), static_cast<float>((*rgb)[1]),
                                      static_cast<float>((*rgb)[2])};
  }
  // The height of the first piece's origin on the page, with rise and page matrix included.
  // font_size above is the bare Tf operand, while drawn_size takes in the matrix scale.
  info.baseline = static_cast<float>(run.matrix[5]);
  info.drawn_size = static_cast<float>(drawn_size(run));
  return info;
}

}  // namespace vellum::textedit
