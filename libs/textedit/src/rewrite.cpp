// Page content rewriting: removing runs' operations, appending a self-contained block, and the
// run edits built on them.

#include "vellum/textedit/rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "bidi.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"

namespace vellum::textedit {
namespace {

using pdf::ContentOperation;
using pdf::Object;

// True for the operators after which the next shown glyph no longer depends on the advance of the
// text before it. The two quote operators count because they move to the next line before they
// show their string. remove_run_operations ends its search for text that would slide at the first
// of these.
bool sets_text_position(const std::string& op) {
  return op == "Tm" || op == "Td" || op == "TD" || op == "T*" || op == "'" || op == "\"" || op == "BT" || op == "ET";
}

Object real(double value) { return Object::real(value); }

// Only the translation part takes dx and dy, so the shift is measured in the coordinates the
// matrix maps into and is not scaled or rotated by the matrix itself.
ContentOperation matrix_op(const char* op, const Matrix& m, double dx = 0, double dy = 0) {
  return pdf::op(op, {real(m[0]), real(m[1]), real(m[2]), real(m[3]), real(m[4] + dx), real(m[5] + dy)});
}

// The space has to go before the colour, since choosing a colour space resets the current colour.
// A fill with neither part adds nothing, which leaves the colour already in force.
void append_fill(const FillColor& fill, std::vector<ContentOperation>& out) {
  if (fill.space_op) out.push_back(*fill.space_op);
  if (fill.color_op) out.push_back(*fill.color_op);
}

std::expected<std::vector<ContentOperation>, EditTextError> decoded(std::span<const std::uint8_t> content) {
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(EditTextError::decode(operations.error().message()));
  return std::move(*operations);
}

// Parses the whole content of the page, so the indexes of the result are the ones that a
// RunPiece's op_index is compared with.
std::expected<std::vector<ContentOperation>, EditTextError> page_operations(const doc::DocModel& model,
                                                                            std::uint32_t page) {
  auto content = doc::doc_page_content(model, page);
  if (!content) return std::unexpected(EditTextError::from_doc(std::move(content.error())));
  return decoded(*content);
}

// Replaces the page's entire content, so callers pass the full rewritten stream and not just the
// changed part.
std::expected<void, EditTextError> store(doc::DocModel& model, std::uint32_t page,
                                         std::span<const std::uint8_t> content) {
  auto stored = doc::doc_replace_page_content(model, page, content);
  if (!stored) return std::unexpected(EditTextError::from_doc(std::move(stored.error())));
  return {};
}

// The advance of new text in text space (Tz applied), before the text matrix; none when some
// stretch cannot be measured.
std::optional<double> new_text_advance(const TextRun& run, const FontInfo& font,
                                       std::span<const NewTextCodes> stretches) {
  // Worked example: a width of 2.5 at size 12 is 30, five codes with a character spacing of 0.2
  // add 1, and one space with a word spacing of 1 adds 1. The total of 32 becomes 16 at a
  // horizontal scale of 50.
  double total = 0;
  for (const NewTextCodes& stretch : stretches) {
    const auto width = new_text_width(font, stretch);
    if (!width) return std::nullopt;
    const CodeCounts counts = count_codes(font, stretch);
    total += *width * run.size + static_cast<double>(counts.codes) * run.char_spacing +
             static_cast<double>(counts.spaces) * run.word_spacing;
  }
  return run.horizontal_scale / 100 * total;
}

// The page-box test of an exactly placed run: a run inside the page (0.5 pt slack) must end
// inside it.
std::expected<void, EditTextError> check_line_end(const doc::DocModel& model, const TextRun& run,
                                                  std::optional<double> advance) {
  // Text that could not be measured passes here; replace_run_text then draws it in a block of its
  // own instead of in place.
  if (!advance) return {};
  const double w = *advance;
  auto box = doc::doc_page_media_box(model, run.page_index);
  if (!box) return std::unexpected(EditTextError::from_doc(std::move(box.error())));
  // The box may name its corners in either order, so min and max sort them before the slack is
  // added.
  const double L = std::min<double>(box->x0, box->x1) - 0.5;
  const double R = std::max<double>(box->x0, box->x1) + 0.5;
  const double B = std::min<double>(box->y0, box->y1) - 0.5;
  const double T = std::max<double>(box->y0, box->y1) + 0.5;
  const auto inside = [&](double x, double y) { return L <= x && x <= R && B <= y && y <= T; };
  // A run that already starts or ends outside the page is exempt, so it can still be edited.
  if (!(inside(run.x0, run.y0) && inside(run.x1, run.y1))) return {};
  const Matrix& m = run.matrix;
  // The end point is (w, 0) taken through the run's matrix. With matrix [1 0 0 1 500 700] and a
  // box 612 wide, an advance of 100 ends at 600 and fits, while 120 ends at 620, past the limit of
  // 612.5, and is refused.
  if (!inside(m[0] * w + m[4], m[1] * w + m[5])) return std::unexpected(EditTextError::line_too_long());
  return {};
}

// The operations that show the stretches from the current point, each in its font (a Tf where
// the font changes from `current`); answers the font they leave set.
std::string append_stretches(const TextRun& run, std::span<const NewTextCodes> stretches,
                             std::span<const std::string> resources, std::string current, bool as_arrays,
                             std::vector<ContentOperation>& out) {
  // The two spans run in parallel: resources[i] is the font resource name for stretches[i], so
  // there must be at least as many names as stretches.
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    if (resources[i] != current) {
      out.push_back(pdf::op("Tf", {Object::name(resources[i]), real(run.size)}));
      current = resources[i];
    }
    if (as_arrays) {
      out.push_back(pdf::op("TJ", {Object(shown_elements(stretches[i].codes, stretches[i].gaps))}));
    } else {
      out.push_back(show_operation(stretches[i].codes, stretches[i].gaps));
    }
  }
  return current;
}

}  // namespace

// Copies the operations, leaving out those that belong to the runs and putting something in their
// place that keeps the later text where it was: the replacement at the first piece, a bare TJ
// advance at the others. The input is left unchanged, and an error gives back no partial list.
std::expected<std::vector<ContentOperation>, EditTextError> remove_run_operations(
    std::span<const ContentOperation> operations, std::span<const TextRun* const> runs,
    const std::optional<std::vector<ContentOperation>>& replacement, const RemoveOptions& options) {
  // Keyed by operation index; when two pieces name the same operation, the first one entered is
  // kept.
  std::map<std::size_t, const RunPiece*> pieces;
  std::optional<std::size_t> first;
  for (const TextRun* run : runs) {
    for (const RunPiece& piece : run->pieces) {
      // This is the first piece in the order the runs were given, not the lowest index, so the
      // order of the runs decides where the replacement goes.
      if (!first) first = piece.op_index;
      pieces.emplace(piece.op_index, &piece);
    }
  }
  const auto removed_at = [&](std::size_t i) -> const RunPiece* {
    const auto found = pieces.find(i);
    // The operator name must match as well as the index. Content that has changed since the run
    // was read then shows up as a missing match, which the final test reports as run_moved.
    return found != pieces.end() && operations[i].op == found->second->op ? found->second : nullptr;
  };

  std::vector<ContentOperation> out;
  out.reserve(operations.size() + 4);
  // Stays true until the replacement has been written, so it is written at most once and its
  // absence can be noticed at the end.
  bool pending = replacement.has_value();
  std::size_t removed = 0;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const ContentOperation& operation = operations[i];
    // block_at counts in the input's indexes, so removals before it do not shift it. The block
    // goes ahead of that operation whether the operation is kept or removed.
    if (i == options.block_at) out.insert(out.end(), options.block.begin(), options.block.end());
    const RunPiece* piece = removed_at(i);
    if (piece == nullptr) {
      out.push_back(operation);
      continue;
    }
    ++removed;
    // A double quote operator also sets word spacing and character spacing, in that operand order,
    // and both stay in force for later text. They are written out as Tw and Tc so that removing
    // the string does not lose them.
    const bool double_quote = operation.op == "\"";
    if (double_quote && operation.operands.size() >= 2) {
      out.push_back(pdf::op("Tw", {operation.operands[0]}));
      out.push_back(pdf::op("Tc", {operation.operands[1]}));
    }
    // Both quote operators move to the next line before showing. The T* keeps that move, on which
    // the replacement and any later relative line moves depend.
    if (double_quote || operation.op == "'") out.push_back(pdf::op("T*"));
    if (first && i == *first && pending) {
      out.insert(out.end(), replacement->begin(), replacement->end());
      pending = false;
    } else if (piece->advance_known) {
      // A TJ holding only a number shows nothing but moves the text position as the removed string
      // did.
      out.push_back(pdf::op("TJ", {Object(pdf::Array{real(piece->advance)})}));
    } else if (options.unknown_shift == UnknownShift::Refuse) {
      // Nothing takes the piece's room: text shown after it before the position is set again
      // would slide back by an advance nobody knows.
      for (std::size_t k = i + 1; k < operations.size(); ++k) {
        const std::string& later = operations[k].op;
        if (later == "Tj" || later == "TJ") {
          // Other removed pieces show nothing any more, so they cannot slide; the search goes on
          // past them to text that stays.
          if (removed_at(k) != nullptr) continue;
          return std::unexpected(EditTextError::unknown_widths());
        }
        if (sets_text_position(later)) break;
      }
    }
  }
  // Pieces can share an operation, which is removed once, so the count to compare with is that of
  // distinct indexes.
  std::set<std::size_t> distinct;
  for (const TextRun* run : runs) {
    for (const RunPiece& piece : run->pieces) distinct.insert(piece.op_index);
  }
  // A replacement that was not placed is an error even if other pieces matched. Several runs must
  // have each of their operations found, while a single run needs at least one.
  if (removed == 0 || pending || (runs.size() >= 2 && removed != distinct.size()))
    return std::unexpected(EditTextError::run_moved());
  return out;
}

// The same removal for callers that hold encoded content: decode, remove, encode.
std::expected<std::vector<std::uint8_t>, EditTextError> remove_run_ops(
    std::span<const std::uint8_t> content, std::span<const TextRun* const> runs,
    const std::optional<std::vector<ContentOperation>>& replacement, const RemoveOptions& options) {
  auto operations = decoded(content);
  if (!operations) return std::unexpected(std::move(operations.error()));
  auto remaining = remove_run_operations(*operations, runs, replacement, options);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  return pdf::encode_content(*remaining);
}

// The q and Q around the old content undo whatever graphics state it leaves, such as a changed
// transformation or clip, so the block starts from the page's initial state. This holds only if
// the old content is balanced, which with_block ensures through balance_saves.
std::vector<std::uint8_t> append_content_block(std::span<const std::uint8_t> remaining,
                                               std::span<const std::uint8_t> block) {
  std::vector<std::uint8_t> out;
  out.reserve(remaining.size() + block.size() + 5);
  out.push_back('q');
  out.push_back('\n');
  out.insert(out.end(), remaining.begin(), remaining.end());
  // The newline before Q keeps it from joining the last token of the content. Together with the
  // opening "q\n" these are the 5 extra bytes reserved above.
  for (char c : std::string_view("\nQ\n")) out.push_back(static_cast<std::uint8_t>(c));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Makes each q have its Q, so the content can be wrapped in another pair. For example, "Q q q Q"
// becomes "q q Q Q": the leading Q is dropped and one is added at the end.
std::vector<ContentOperation> balance_saves(std::span<const ContentOperation> operations) {
  std::vector<ContentOperation> out;
  out.reserve(operations.size());
  std::size_t open = 0;
  for (const ContentOperation& operation : operations) {
    if (operation.op == "q") {
      ++open;
    } else if (operation.op == "Q") {
      // A Q with nothing open would close the wrapper's own q and let the state that follows leak
      // into the appended block.
      if (open == 0) continue;
      --open;
    }
    out.push_back(operation);
  }
  for (; open > 0; --open) out.push_back(pdf::op("Q"));
  return out;
}

// Only the remaining content is balanced here; the block has to close what it opens, as the blocks
// built below do.
std::vector<std::uint8_t> with_block(std::span<const ContentOperation> remaining,
                                     std::span<const ContentOperation> block) {
  const auto kept = pdf::encode_content(balance_saves(remaining));
  const auto drawn = pdf::encode_content(block);
  return append_content_block(kept, drawn);
}

// Values equal to the PDF defaults are left out, so the result is right only where the defaults
// are in force, as in a block that with_block appends. The horizontal scale is a percentage, with
// 100 as the default.
std::vector<ContentOperation> text_state_ops(std::int64_t render_mode, double char_spacing, double word_spacing,
                                             double horizontal_scale) {
  std::vector<ContentOperation> ops;
  if (render_mode != 0) ops.push_back(pdf::op("Tr", {Object(render_mode)}));
  if (!(char_spacing == 0)) ops.push_back(pdf::op("Tc", {real(char_spacing)}));
  if (!(word_spacing == 0)) ops.push_back(pdf::op("Tw", {real(word_spacing)}));
  if (std::abs(horizontal_scale - 100) > 1e-6) ops.push_back(pdf::op("Tz", {real(horizontal_scale)}));
  return ops;
}

// Splits the codes at the gaps to make the operand of a TJ. The codes "ABCD" with one gap of -100
// at byte 2 give <AB> -100 <CD>.
pdf::Array shown_elements(std::string_view codes, std::span<const TextGap> gaps) {
  pdf::Array out;
  std::size_t from = 0;
  for (const TextGap& gap : gaps) {
    // An offset past the end is clamped to it, so the gap's number then follows the last code.
    const std::size_t at = std::min(gap.at, codes.size());
    if (at > from) out.push_back(Object::hex(codes.substr(from, at - from)));
    out.push_back(real(gap.number));
    // Taking the larger offset means a gap that points backwards adds its number but does not show
    // codes a second time.
    from = std::max(from, at);
  }
  // With no codes and no gaps the array still gets one empty string; after a gap at the very end
  // no empty string is added.
  if (from < codes.size() || out.empty()) out.push_back(Object::hex(codes.substr(from)));
  return out;
}

ContentOperation show_operation(std::string_view codes, std::span<const TextGap> gaps) {
  if (gaps.empty()) return pdf::op("Tj", {Object::hex(codes)});
  return pdf::op("TJ", {Object(shown_elements(codes, gaps))});
}

// Swaps the run's text in one of two ways. If the room it takes can be worked out, or the run's
// start is itself not exact, the new operations go where the old ones stood. Otherwise the old
// ones give way to their advances and the new text is drawn in a separate block after the page's
// content.
std::expected<void, EditTextError> replace_run_text(doc::DocModel& model, const TextRun& run, std::string_view text) {
  const FontMap fonts = page_font_map(model, run.page_index);
  const auto known = fonts.find(run.font);
  // A font that is not in the page's map is treated as an empty FontInfo, which leaves it to
  // codes_for_new_text to find codes or fail.
  const FontInfo font = known != fonts.end() ? known->second : FontInfo{};
  // Typed in reading order; a page draws right-to-left text from its left end.
  auto stretches = codes_for_new_text(font, drawing_order(text), run_word_gap(run), {run.text, run.codes});
  if (!stretches) return std::unexpected(std::move(stretches.error()));
  const bool start_known = !run.pieces.empty() && run.pieces.front().start_exact;
  const std::optional<double> advance = new_text_advance(run, font, *stretches);
  if (start_known) {
    // Checked before any fallback font is requested, so text refused for its length has added no
    // font to the page.
    if (auto fits = check_line_end(model, run, advance); !fits) return fits;
  }
  // One name per stretch, in the same order, as append_stretches needs: the run's own font, or the
  // page resource of the standard face the stretch fell back to.
  std::vector<std::string> resources;
  for (const NewTextCodes& stretch : *stretches) {
    if (!stretch.standard_face) {
      resources.push_back(run.font);
      continue;
    }
    auto added = doc::doc_ensure_page_font(model, run.page_index, *stretch.standard_face);
    if (!added) return std::unexpected(EditTextError::from_doc(std::move(added.error())));
    resources.push_back(std::move(*added));
  }
  auto operations = page_operations(model, run.page_index);
  if (!operations) return std::unexpected(std::move(operations.error()));
  const TextRun* runs[] = {&run};

  // Where the old run stood, so the text reads in its place: the new text shows from the run's
  // start in the state it was drawn with, then the run's font again, then (when the run's start
  // is exact) a TJ number that takes the text position on to where the old first piece left it,
  // so the text after it in the same text object stays where it was.
  const RunPiece* first = run.pieces.empty() ? nullptr : &run.pieces.front();
  // The distance in text space that 1000 units of a TJ number cover, with the horizontal scale
  // included as it is in advance. A zero size or scale makes it zero, and the division below would
  // have no meaning.
  const double unit = run.size * run.horizontal_scale / 100;
  // start_known implies that the run has pieces, so first is not null by the time it is read here.
  const bool measured = start_known && advance && first->advance_known && unit != 0 && std::isfinite(*advance / unit);
  if (!start_known || measured) {
    std::vector<ContentOperation> replacement;
    const std::string last =
        append_stretches(run, *stretches, resources, run.font, /*as_arrays=*/!start_known, replacement);
    // Text after the run may rely on the font set before it, so a fallback font must not stay
    // selected.
    if (last != run.font) replacement.push_back(pdf::op("Tf", {Object::name(run.font), real(run.size)}));
    if (measured) {
      // TJ numbers move backwards when positive, so an old advance of 50 at size 10 is stored as
      // -5000. New text 30 wide uses up 3000, and the remaining -2000 moves on by the missing 20.
      // Only the first piece is settled here; the later ones leave their own advances during
      // removal.
      const double rest = first->advance + *advance / unit * 1000;
      if (rest != 0) replacement.push_back(pdf::op("TJ", {Object(pdf::Array{real(rest)})}));
    }
    // A start after text of unknown width changes the page as the old operations did.
    const RemoveOptions removal{.unknown_shift = start_known ? UnknownShift::Refuse : UnknownShift::Allow};
    auto remaining = remove_run_operations(*operations, runs, replacement, removal);
    if (!remaining) return std::unexpected(std::move(remaining.error()));
    return store(model, run.page_index, pdf::encode_content(*remaining));
  }

  // New text of unknown width: drawn again after the page's content, in a block of its own.
  auto remaining = remove_run_operations(*operations, runs, std::nullopt);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  std::vector<ContentOperation> block{pdf::op("q")};
  append_fill(run.fill, block);
  block.push_back(pdf::op("BT"));
  for (auto& state : text_state_ops(run.render_mode, run.char_spacing, run.word_spacing, run.horizontal_scale))
    block.push_back(std::move(state));
  // The first stretch's font is set here and passed on as the current one, so append_stretches
  // adds a Tf only where a later stretch differs.
  block.push_back(pdf::op("Tf", {Object::name(resources.front()), real(run.size)}));
  block.push_back(matrix_op("Tm", run.matrix));
  append_stretches(run, *stretches, resources, resources.front(), /*as_arrays=*/false, block);
  block.push_back(pdf::op("ET"));
  block.push_back(pdf::op("Q"));
  return store(model, run.page_index, with_block(*remaining, block));
}

// Encodes the text with the same inputs as replace_run_text, so it names the fallback faces that
// edit would use, without changing the model.
std::expected<NewTextFonts, EditTextError> run_text_fonts(const doc::DocModel& model, const TextRun& run,
                                                          std::string_view text) {
  const FontMap fonts = page_font_map(model, run.page_index);
  const auto known = fonts.find(run.font);
  const FontInfo font = known != fonts.end() ? known->second : FontInfo{};
  auto stretches = codes_for_new_text(font, drawing_order(text), run_word_gap(run), {run.text, run.codes});
  if (!stretches) return std::unexpected(std::move(stretches.error()));
  NewTextFonts out;
  for (const NewTextCodes& stretch : *stretches)
    if (stretch.standard_face) add_fallback(out, font, *stretch.standard_face, stretch.codes);
  return out;
}

// Draws the run again from its recorded pieces, shifted by dx and dy. The block opens and closes
// its own q and sets the fill, text state and font itself, since it inherits none of them from the
// run's old place.
std::vector<ContentOperation> emit_moved_run(const TextRun& run, double dx, double dy) {
  std::vector<ContentOperation> block{pdf::op("q")};
  append_fill(run.fill, block);
  block.push_back(pdf::op("BT"));
  for (auto& state : text_state_ops(run.render_mode, run.char_spacing, run.word_spacing, run.horizontal_scale))
    block.push_back(std::move(state));
  block.push_back(pdf::op("Tf", {Object::name(run.font), real(run.size)}));
  for (const RunPiece& piece : run.pieces) {
    // Each piece gets its own matrix, so its position does not depend on the advance of the piece
    // before it.
    block.push_back(matrix_op("Tm", piece.matrix, dx, dy));
    block.push_back(pdf::op("TJ", {Object(pdf::Array(piece.operands))}));
  }
  block.push_back(pdf::op("ET"));
  block.push_back(pdf::op("Q"));
  return block;
}

// Removes the run where it stood, leaving advances so that its neighbours stay put, and draws it
// shifted at the end of the content. The moved run is therefore painted after, and so over, the
// rest of the page's content.
std::expected<void, EditTextError> move_run_by_offset(doc::DocModel& model, const TextRun& run, double dx, double dy) {
  // A piece after text of unknown width sits at a guessed place; drawing it there again would
  // move it by the guess's error.
  if (std::any_of(run.pieces.begin(), run.pieces.end(), [](const RunPiece& p) { return !p.start_exact; }))
    return std::unexpected(EditTextError::unknown_widths());
  auto operations = page_operations(model, run.page_index);
  if (!operations) return std::unexpected(std::move(operations.error()));
  const TextRun* runs[] = {&run};
  auto remaining = remove_run_operations(*operations, runs, std::nullopt);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  return store(model, run.page_index, with_block(*remaining, emit_moved_run(run, dx, dy)));
}

}  // namespace vellum::textedit
