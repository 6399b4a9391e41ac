// Paragraph rewriting: new text carried onto the old runs' styles, wrapped greedily to the
// paragraph's width with its pitch, drawn as one block in place of the old runs.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "text_helpers.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/textedit/paragraph.hpp"
#include "vellum/textedit/rewrite.hpp"

namespace vellum::textedit {
namespace {

using pdf::ContentOperation;
using pdf::Object;
using Tokens = std::vector<std::pair<std::size_t, std::size_t>>;

// Beyond this many cells the middle of the text counts as replaced whole.
constexpr std::uint64_t kMaxTokenTable = 4'000'000;

// White space and words form tokens as long as they last, while any other character is a token of
// its own.
enum class TokenKind { White, Word, Other };

TokenKind kind_of(char32_t c) {
  if (is_white(c)) return TokenKind::White;
  if (is_alphanumeric(c)) return TokenKind::Word;
  return TokenKind::Other;
}

// Turns CR LF and a lone CR into one line feed and a tab into one space, because wrap breaks only
// at line feeds and spaces. "a\r\nb\tc" becomes "a\nb c".
std::string normalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      // Skips the line feed of a CR LF pair, which would otherwise give an extra empty line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Gives each new character the run of the old text it matches. It compares tokens: the common
// start and end first, then a longest common subsequence of the middle; inserted tokens take the
// run of what they replace or stand next to.
class Carrier {
 public:
  Carrier(std::span<const CharEntry> old_chars, std::span<const char32_t> new_chars, std::size_t default_run)
      : old_(old_chars), out_(new_chars.size()) {
    // The characters are final from here on; later steps change only their run.
    for (std::size_t i = 0; i < new_chars.size(); ++i) out_[i] = {new_chars[i], default_run};
    std::vector<char32_t> old_text;
    for (const CharEntry& e : old_chars) old_text.push_back(e.c);
    old_tokens_ = word_tokens(old_text);
    new_tokens_ = word_tokens(new_chars);
    // Moved only now, since word_tokens still reads it above.
    old_text_ = std::move(old_text);
    new_text_.assign(new_chars.begin(), new_chars.end());
  }

  // Old "The red car" and new "The blue car" share two tokens at each end, so "blue" takes the run
  // of "red". May be called once, as the result is moved out.
  std::vector<CharEntry> run() {
    const std::size_t on = old_tokens_.size();
    const std::size_t nn = new_tokens_.size();
    std::size_t prefix = 0;
    while (prefix < on && prefix < nn && equal(prefix, prefix)) ++prefix;
    // The bounds leave out the tokens of the prefix, so no token is matched from both ends when
    // the text repeats itself.
    std::size_t suffix = 0;
    while (suffix < on - prefix && suffix < nn - prefix && equal(on - 1 - suffix, nn - 1 - suffix)) ++suffix;
    for (std::size_t k = 0; k < prefix; ++k) pair(k, k);
    for (std::size_t k = 0; k < suffix; ++k) pair(on - 1 - k, nn - 1 - k);
    const std::size_t n = on - prefix - suffix;
    const std::size_t m = nn - prefix - suffix;
    const std::size_t after = on - suffix;
    // The product is taken in 64 bits so that it cannot wrap. A middle of 2000 by 2000 tokens is
    // just within the limit.
    if (static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(m) <= kMaxTokenTable) {
      walk(prefix, n, m);
    } else {
      // Both lists are non-empty here, since the product is above 0, so the whole new middle takes
      // the run of its first old token.
      for (std::size_t i = 0; i < n; ++i) deleted_.push_back(prefix + i);
      for (std::size_t j = 0; j < m; ++j) inserted_.push_back(prefix + j);
    }
    // Settles edits left over after the last match; the anchor is the first token of the common
    // end.
    flush(after);
    return std::move(out_);
  }

 private:
  // Lengths are compared first, so the comparison of characters cannot run past the new token.
  bool equal(std::size_t o, std::size_t n) const {
    const auto [oa, ob] = old_tokens_[o];
    const auto [na, nb] = new_tokens_[n];
    return ob - oa == nb - na && std::equal(old_text_.begin() + static_cast<std::ptrdiff_t>(oa),
                                            old_text_.begin() + static_cast<std::ptrdiff_t>(ob),
                                            new_text_.begin() + static_cast<std::ptrdiff_t>(na));
  }

  void pair(std::size_t o, std::size_t n) {
    const auto [oa, ob] = old_tokens_[o];
    const auto [na, nb] = new_tokens_[n];
    for (std::size_t i = 0; i < nb - na && oa + i < ob; ++i) out_[na + i].run = old_[oa + i].run;
  }

  // Fills the table from the end, so that the walk from the start can see which step keeps the
  // longest match still ahead.
  void walk(std::size_t base, std::size_t n, std::size_t m) {
    // table[i][j]: the longest common token subsequence of old base+i.. and new base+j..
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    // The extra last row and column stay 0 and stand for an exhausted side. The decrement inside
    // the test lets an unsigned index reach 0 without wrapping.
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = equal(base + i, base + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && equal(base + i, base + j)) {
        // The edits before this match are settled first, with the matched old token as their
        // anchor.
        flush(base + i);
        pair(base + i, base + j);
        ++i;
        ++j;
      } else if (j < m && (i == n || at(i + 1, j) < at(i, j + 1))) {
        // The check for i == n comes before the table is read, as row n + 1 does not exist.
        inserted_.push_back(base + j++);
      } else {
        // Taken on a tie as well, and once the new tokens are used up.
        deleted_.push_back(base + i++);
      }
    }
  }

  // Gives the collected inserted tokens one run and empties both lists. The anchor is the index of
  // the old token that follows the gap; deletions alone change no character.
  void flush(std::size_t anchor) {
    if (!inserted_.empty()) {
      std::size_t run = out_.empty() ? 0 : out_.front().run;
      if (!deleted_.empty()) {
        // A replacement takes the style in which the replaced text began.
        run = old_[old_tokens_[deleted_.front()].first].run;
      } else if (anchor == 0) {
        // Text put before everything takes the first old character's run; with no old text the
        // default run stays.
        if (!old_.empty()) run = old_.front().run;
      } else if (anchor >= old_tokens_.size()) {
        // The old text cannot be empty here, because an empty one has anchor 0 and is handled
        // above.
        run = old_.back().run;
      } else {
        // Text put between tokens follows the character to its left: a comma added after a bold
        // "Hello" becomes bold, even if the space after it is regular.
        run = old_[old_tokens_[anchor].first - 1].run;
      }
      for (std::size_t token : inserted_) {
        for (std::size_t k = new_tokens_[token].first; k < new_tokens_[token].second; ++k) out_[k].run = run;
      }
    }
    inserted_.clear();
    deleted_.clear();
  }

  // Borrowed from the caller, so the old characters must outlive the Carrier.
  std::span<const CharEntry> old_;
  std::vector<CharEntry> out_;
  std::vector<char32_t> old_text_;
  std::vector<char32_t> new_text_;
  Tokens old_tokens_;
  Tokens new_tokens_;
  // Token indices gathered since the last match, waiting for flush.
  std::vector<std::size_t> deleted_;
  std::vector<std::size_t> inserted_;
};

using Line = std::vector<EncodedPiece>;

double width_of(const std::vector<EncodedPiece>& pieces) {
  double total = 0;
  for (const EncodedPiece& piece : pieces) total += piece.width;
  return total;
}

// Lines of at most `width`, the first of at most `first_width`.
std::expected<std::vector<Line>, EditTextError> wrap(std::span<const CharEntry> chars, double first_width, double width,
                                                     const StyleMap& styles) {
  // The small allowance keeps rounding from pushing out a word that fits exactly.
  const double rest_limit = width + 0.01;
  double limit = first_width + 0.01;
  std::vector<Line> lines;
  Line current;
  double w = 0;
  std::vector<CharEntry> pending;
  std::size_t i = 0;
  while (i < chars.size()) {
    if (chars[i].c == U'\n') {
      // A line feed closes the line even when it is empty, so two in a row leave a blank line.
      // Spaces still pending are dropped.
      lines.push_back(std::move(current));
      limit = rest_limit;
      // A moved-from vector has no promised content, so it is cleared before it is used again.
      current.clear();
      w = 0;
      pending.clear();
      ++i;
      continue;
    }
    // Spaces wait until a word follows them on the same line, so none are drawn at a line's end.
    // Other white space, such as a no-break space, counts as part of a word.
    if (chars[i].c == U' ') {
      while (i < chars.size() && chars[i].c == U' ') pending.push_back(chars[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < chars.size() && chars[end].c != U'\n' && chars[end].c != U' ') ++end;
    const auto word = chars.subspan(i, end - i);
    i = end;
    auto pieces = encode_pieces(word, styles);
    if (!pieces) return std::unexpected(std::move(pieces.error()));
    const double ww = width_of(*pieces);
    if (!current.empty()) {
      auto spaces = encode_pieces(pending, styles);
      if (!spaces) return std::unexpected(std::move(spaces.error()));
      pending.clear();
      const double sw = width_of(*spaces);
      // With a limit of 200.01, 150 used and a space of 3, a word of 40 fits at 193, while one of
      // 50 would reach 203 and goes to the next line.
      if (w + sw + ww <= limit) {
        current.insert(current.end(), spaces->begin(), spaces->end());
        current.insert(current.end(), pieces->begin(), pieces->end());
        w += sw + ww;
        continue;
      }
      lines.push_back(std::move(current));
      limit = rest_limit;
      current.clear();
      w = 0;
    }
    // Spaces before the first word of a line are dropped.
    pending.clear();
    if (ww <= limit) {
      current = std::move(*pieces);
      w = ww;
      continue;
    }
    // A word wider than a whole line is broken between characters: with a width of 20 and
    // characters of 8, two go on each line. The next word may still follow on its last line.
    for (const CharEntry& one : word) {
      auto piece = encode_pieces(std::span<const CharEntry>(&one, 1), styles);
      if (!piece) return std::unexpected(std::move(piece.error()));
      const double pw = width_of(*piece);
      // The test for an empty line lets a character wider than the limit stand alone instead of
      // adding empty lines without end.
      if (!current.empty() && w + pw > limit) {
        lines.push_back(std::move(current));
        limit = rest_limit;
        current.clear();
        w = 0;
      }
      current.insert(current.end(), piece->begin(), piece->end());
      w += pw;
    }
  }
  // Empty text still gives one empty line, while a final line feed adds no line after it.
  if (!current.empty() || lines.empty()) lines.push_back(std::move(current));
  return lines;
}

// Compares bits, so a NaN equals the same NaN, and 0.0 differs from -0.0.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A NaN always differs.
bool differs(double a, double b) { return !(a == b); }

// What the block has set so far, so that paragraph_block writes an operator only on a change. The
// numeric starting values must match those in_place sets before the block.
struct BlockState {
  std::string colour_key;
  std::int64_t render_mode = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 100;
  // Empty at first, because PDF text has no default font and the first drawn piece must write a
  // Tf.
  std::optional<std::string> font;
  double size = 0;
};

// Draws each piece at its own absolute position. The baseline falls by the leading per line, so
// 700 with a leading of 14 puts the third line at 672, and x advances by the measured widths.
std::vector<ContentOperation> paragraph_block(const Paragraph& paragraph, const std::vector<Line>& lines,
                                              const StyleMap& styles,
                                              const std::map<std::string, std::string>& face_names) {
  std::vector<ContentOperation> ops{pdf::op("q"), pdf::op("BT")};
  BlockState state;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double y = paragraph.first_baseline - static_cast<double>(i) * paragraph.leading;
    double x = i == 0 ? paragraph.first_left : paragraph.left;
    for (const EncodedPiece& piece : lines[i]) {
      if (piece.codes.empty() && !piece.gaps.empty()) {
        x += piece.width;  // spaces only, shown as gaps: nothing to draw
        continue;
      }
      const RunStyle& style = styles[piece.run_index];
      const TextRun& run = *style.run;
      if (style.fill.key != state.colour_key) {
        if (style.fill.space_op) ops.push_back(*style.fill.space_op);
        if (style.fill.color_op) ops.push_back(*style.fill.color_op);
        // Without recorded colour operators the fill is set to black, the PDF default, so the
        // colour of an earlier piece does not carry over.
        if (!style.fill.space_op && !style.fill.color_op) ops.push_back(pdf::op("g", {Object(0)}));
        state.colour_key = style.fill.key;
      }
      if (style.render_mode != state.render_mode) ops.push_back(pdf::op("Tr", {Object(style.render_mode)}));
      if (differs(style.char_spacing, state.char_spacing))
        ops.push_back(pdf::op("Tc", {Object::real(style.char_spacing)}));
      if (differs(style.word_spacing, state.word_spacing))
        ops.push_back(pdf::op("Tw", {Object::real(style.word_spacing)}));
      if (differs(style.horizontal_scale, state.horizontal_scale))
        ops.push_back(pdf::op("Tz", {Object::real(style.horizontal_scale)}));
      state.render_mode = style.render_mode;
      state.char_spacing = style.char_spacing;
      state.word_spacing = style.word_spacing;
      state.horizontal_scale = style.horizontal_scale;
      // The map must hold the name of each standard font used in the lines, as at throws
      // otherwise; rewrite_paragraph fills it beforehand.
      const std::string& font = piece.standard_font ? face_names.at(*piece.standard_font) : run.font;
      if (!state.font || *state.font != font || differs(run.size, state.size)) {
        ops.push_back(pdf::op("Tf", {Object::name(font), Object::real(run.size)}));
        state.font = font;
        state.size = run.size;
      }
      const Matrix& m = run.matrix;
      // Tm replaces the whole text matrix, so the run's scale is kept while its old position gives
      // way to x and y.
      ops.push_back(pdf::op("Tm", {Object::real(m[0]), Object::real(m[1]), Object::real(m[2]), Object::real(m[3]),
                                   Object::real(x), Object::real(y)}));
      ops.push_back(show_operation(piece.codes, piece.gaps));
      x += piece.width;
    }
  }
  ops.push_back(pdf::op("ET"));
  ops.push_back(pdf::op("Q"));
  return ops;
}

// The operations that draw the new lines where the paragraph's text object began, so the page
// reads them in the paragraph's place: from the page's own state there, with the CTM undone and
// the text state the block leaves unsaid set back to its start.
struct InPlace {
  std::size_t at = 0;  // the BT of the first run's text object
  std::vector<ContentOperation> ops;
};

// Returns nothing when the place or its matrix cannot be established; rewrite_paragraph then hands
// the block to with_block instead.
std::optional<InPlace> in_place(std::span<const ContentOperation> operations, std::span<const TextRun> runs,
                                const Paragraph& paragraph, std::span<const ContentOperation> block) {
  // Finds the piece with the lowest operation index, since the runs are listed in reading order,
  // which need not be the order of the content.
  const RunPiece* first = nullptr;
  for (std::size_t index : paragraph.run_indices) {
    for (const RunPiece& piece : runs[index].pieces)
      if (first == nullptr || piece.op_index < first->op_index) first = &piece;
  }
  // The recorded operator must still stand at its index, or the runs do not belong to these
  // operations.
  if (first == nullptr || first->op_index >= operations.size() || operations[first->op_index].op != first->op)
    return std::nullopt;
  std::size_t at = first->op_index;
  for (;;) {
    if (at == 0) return std::nullopt;
    const std::string& op = operations[--at].op;
    if (op == "BT") break;
    // The CTM there would not be the run's.
    if (op == "ET" || op == "cm" || op == "q" || op == "Q") return std::nullopt;
  }
  const Matrix& m = first->ctm;
  // A matrix that flattens the page onto a line has a determinant of 0 and no inverse.
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-9) return std::nullopt;
  // Undoes the CTM because the block uses page coordinates: {2, 0, 0, 2, 10, 20} has the inverse
  // {0.5, 0, 0, 0.5, -5, -10}.
  const Matrix inverse{m[3] / det,
                       -m[1] / det,
                       -m[2] / det,
                       m[0] / det,
                       (m[2] * m[5] - m[3] * m[4]) / det,
                       (m[1] * m[4] - m[0] * m[5]) / det};
  if (!std::all_of(inverse.begin(), inverse.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
  // The position is that of the BT itself, as q and cm may not stand inside a text object.
  InPlace out{at, {pdf::op("q")}};
  if (m != kIdentity) {
    std::vector<Object> operands;
    for (double v : inverse) operands.push_back(Object::real(v));
    out.ops.push_back(pdf::op("cm", std::move(operands)));
  }
  // The page may have changed these values earlier, and the block writes them only when they
  // differ from BlockState's start. The text rise is not tracked there, so it is set to 0 here.
  out.ops.push_back(pdf::op("Tc", {Object(0)}));
  out.ops.push_back(pdf::op("Tw", {Object(0)}));
  out.ops.push_back(pdf::op("Tz", {Object(100)}));
  out.ops.push_back(pdf::op("Tr", {Object(0)}));
  out.ops.push_back(pdf::op("Ts", {Object(0)}));
  out.ops.insert(out.ops.end(), block.begin(), block.end());
  out.ops.push_back(pdf::op("Q"));
  return out;
}

}  // namespace

// The tokens cover the text without gaps: "Hi, you" gives 0-2, 2-3, 3-4 and 4-7. Carrier depends
// on this when it steps back one character from a token's start.
Tokens word_tokens(std::span<const char32_t> chars) {
  Tokens tokens;
  std::size_t i = 0;
  while (i < chars.size()) {
    const TokenKind kind = kind_of(chars[i]);
    std::size_t end = i + 1;
    if (kind != TokenKind::Other) {
      while (end < chars.size() && kind_of(chars[end]) == kind) ++end;
    }
    tokens.emplace_back(i, end);
    i = end;
  }
  return tokens;
}

std::vector<CharEntry> carry_run_indices(std::span<const CharEntry> old_chars, std::span<const char32_t> new_chars,
                                         std::size_t default_run) {
  return Carrier(old_chars, new_chars, default_run).run();
}

namespace {

// The page's runs, the paragraph's among them where it recorded them. Errors: those of
// extract_text_runs; RunMoved.
std::expected<std::vector<TextRun>, EditTextError> paragraph_runs(const doc::DocModel& model,
                                                                  const Paragraph& paragraph) {
  auto runs = extract_text_runs(model, paragraph.page_index);
  if (!runs) return std::unexpected(std::move(runs.error()));
  // Both lists are read by the same index below, and later code takes the first run index without
  // a check.
  if (paragraph.run_first_ops.size() != paragraph.run_indices.size() || paragraph.run_indices.empty())
    return std::unexpected(EditTextError::run_moved());
  // The runs are extracted afresh, so a changed page may number them differently; the recorded
  // first operation of each run shows whether it is still the same one.
  for (std::size_t k = 0; k < paragraph.run_indices.size(); ++k) {
    const std::size_t index = paragraph.run_indices[k];
    if (index >= runs->size() || (*runs)[index].pieces.empty() ||
        (*runs)[index].pieces.front().op_index != paragraph.run_first_ops[k])
      return std::unexpected(EditTextError::run_moved());
  }
  return runs;
}

// Needs at least one run index when the old text is empty, which paragraph_runs has checked by
// then. The new text is matched against the joined old text, not against the single lines.
std::vector<CharEntry> new_paragraph_chars(const Paragraph& paragraph, std::string_view text) {
  const std::vector<char32_t> new_chars = code_points(normalised(text));
  const std::size_t default_run =
      paragraph.char_runs.empty() ? paragraph.run_indices.front() : paragraph.char_runs.front().run;
  return carry_run_indices(paragraph.char_runs, new_chars, default_run);
}

}  // namespace

// Encodes the new text as a rewrite would, without changing the model, and gathers the pieces that
// fall back to a standard font.
std::expected<NewTextFonts, EditTextError> paragraph_text_fonts(const doc::DocModel& model, const Paragraph& paragraph,
                                                                std::string_view text) {
  auto runs = paragraph_runs(model, paragraph);
  if (!runs) return std::unexpected(std::move(runs.error()));
  const StyleMap styles = run_styles(*runs, page_font_map(model, paragraph.page_index));
  std::vector<CharEntry> chars = new_paragraph_chars(paragraph, text);
  // Line feeds only break lines.
  std::erase_if(chars, [](const CharEntry& entry) { return entry.c == U'\n'; });
  auto pieces = encode_pieces(chars, styles);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  NewTextFonts out;
  for (const EncodedPiece& piece : *pieces)
    if (piece.standard_font) add_fallback(out, *styles[piece.run_index].font, *piece.standard_font, piece.codes);
  return out;
}

// Encoding, wrapping, the room below and the widths of moved runs are settled before the first
// call that may change the model, so a failure in them leaves the page as it was.
std::expected<ParagraphRewrite, EditTextError> rewrite_paragraph(doc::DocModel& model, const Paragraph& paragraph,
                                                                 std::string_view text) {
  const std::uint32_t page = paragraph.page_index;
  auto runs = paragraph_runs(model, paragraph);
  if (!runs) return std::unexpected(std::move(runs.error()));

  StyleMap styles = run_styles(*runs, page_font_map(model, page));
  // Justified lines each have their own word spacing; the rewrapped lines get none.
  const double first_spacing = (*runs)[paragraph.run_indices.front()].word_spacing;
  const bool mixed = std::any_of(paragraph.run_indices.begin(), paragraph.run_indices.end(),
                                 [&](std::size_t i) { return !same_bits((*runs)[i].word_spacing, first_spacing); });
  if (mixed) {
    // Only the styles change, not the runs. The measured widths and the Tw operators both read the
    // style, so they still agree.
    for (std::size_t index : paragraph.run_indices) styles[index].word_spacing = 0;
  }

  const std::vector<CharEntry> chars = new_paragraph_chars(paragraph, text);

  // The first line gets the width up to the shared right edge: with left 72, first_left 90 and
  // width 400 it has 382, and both end at 472.
  auto lines = wrap(chars, paragraph.width + (paragraph.left - paragraph.first_left), paragraph.width, styles);
  if (!lines) return std::unexpected(std::move(lines.error()));
  const std::size_t new_count = lines->size();
  // Three lines that become five with a leading of 14 grow by 28. Fewer lines give 0, and the test
  // also keeps the unsigned subtraction from wrapping.
  const double growth =
      static_cast<double>(new_count > paragraph.line_count ? new_count - paragraph.line_count : 0) * paragraph.leading;
  std::vector<std::size_t> moved;
  if (new_count > paragraph.line_count) {
    auto room = room_below(model, page, *runs, paragraph, new_count);
    if (!room) return std::unexpected(std::move(room.error()));
    moved = std::move(room->moved);
  }
  // Moved runs are drawn again at their recorded positions, so a piece whose start is not exact
  // would end up in the wrong place.
  for (std::size_t index : moved) {
    const auto& pieces = (*runs)[index].pieces;
    if (std::any_of(pieces.begin(), pieces.end(), [](const RunPiece& p) { return !p.start_exact; }))
      return std::unexpected(EditTextError::unknown_widths());
  }

  // Maps each standard font to its resource name on this page, asking for it once however many
  // pieces use it.
  std::map<std::string, std::string> face_names;
  for (const Line& line : *lines) {
    for (const EncodedPiece& piece : line) {
      if (!piece.standard_font || face_names.contains(*piece.standard_font)) continue;
      auto name = doc::doc_ensure_page_font(model, page, *piece.standard_font);
      if (!name) return std::unexpected(EditTextError::from_doc(std::move(name.error())));
      face_names.emplace(*piece.standard_font, std::move(*name));
    }
  }

  std::vector<ContentOperation> block = paragraph_block(paragraph, *lines, styles, face_names);
  for (std::size_t index : moved) {
    // Page y grows upwards, so moving down takes a negative shift.
    auto drawn = emit_moved_run((*runs)[index], 0, -growth);
    block.insert(block.end(), drawn.begin(), drawn.end());
  }

  auto content = doc::doc_page_content(model, page);
  if (!content) return std::unexpected(EditTextError::from_doc(std::move(content.error())));
  auto operations = pdf::parse_content(*content);
  if (!operations) return std::unexpected(EditTextError::decode(operations.error().message()));
  // These pointers refer into runs, which must not be resized until the removal is done. The moved
  // runs are taken out too, because the block draws them again.
  std::vector<const TextRun*> removed;
  for (std::size_t index : paragraph.run_indices) removed.push_back(&(*runs)[index]);
  for (std::size_t index : moved) removed.push_back(&(*runs)[index]);
  // Where the paragraph stood when its CTM is known there; else after the page's content.
  const std::optional<InPlace> placed = in_place(*operations, *runs, paragraph, block);
  RemoveOptions options;
  if (placed) {
    options.block_at = placed->at;
    options.block = placed->ops;
  }
  auto remaining = remove_run_operations(*operations, removed, std::nullopt, options);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  // When the block was placed, the remaining operations already contain it; with_block would draw
  // it a second time.
  auto stored = doc::doc_replace_page_content(model, page,
                                              placed ? pdf::encode_content(*remaining) : with_block(*remaining, block));
  if (!stored) return std::unexpected(EditTextError::from_doc(std::move(stored.error())));
  // The shift is reported as 0 when nothing below had to move, even if the paragraph grew.
  return ParagraphRewrite{new_count, moved.empty() ? 0.0 : growth};
}

}  // namespace vellum::textedit
