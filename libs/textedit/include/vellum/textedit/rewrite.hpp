#pragma once
// Page content rewriting and the two edits of a single run. Old operands are never patched in
// place: an edit takes the run's operations out of the page's operation list (leaving a TJ
// number behind where that keeps later text in place), then either puts replacement
// operations where the run began or appends one self-contained block after the old content
// wrapped in q ... Q.
//
// The runs handed in must come from extract_text_runs on the page as it is now: every edit
// reads the content again and checks the operator at each recorded index, so stale input is
// refused with RunMoved before anything is stored. A failed edit may leave a standard font
// added to the page's resources; the page content is written only as the last step.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vellum/doc/model.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/textedit/error.hpp"
#include "vellum/textedit/runs.hpp"

namespace vellum::textedit {

enum class UnknownShift {
  // Refuse (UnknownWidths) when dropping a piece of unknown advance would move later text of
  // the same text object.
  Refuse,
  Allow,  // the replace-in-place way: the page changes as the old operations did
};

struct RemoveOptions {
  UnknownShift unknown_shift{};  // Refuse
  // Operations put in before the operation at this index (none when past the end).
  std::size_t block_at = static_cast<std::size_t>(-1);
  std::span<const pdf::ContentOperation> block;
};

// The content without the runs' operations (each replaced as the Part of page content rewriting
// says), the replacement operations where the first given run began. Errors: Decode, Encode,
// RunMoved, UnknownWidths.
std::expected<std::vector<std::uint8_t>, EditTextError> remove_run_ops(
    std::span<const std::uint8_t> content, std::span<const TextRun* const> runs,
    const std::optional<std::vector<pdf::ContentOperation>>& replacement, const RemoveOptions& options = {});

// The same on decoded operations.
std::expected<std::vector<pdf::ContentOperation>, EditTextError> remove_run_operations(
    std::span<const pdf::ContentOperation> operations, std::span<const TextRun* const> runs,
    const std::optional<std::vector<pdf::ContentOperation>>& replacement, const RemoveOptions& options = {});

// "q\n", the remaining content, "\nQ\n", then the block.
std::vector<std::uint8_t> append_content_block(std::span<const std::uint8_t> remaining,
                                               std::span<const std::uint8_t> block);

// The remaining content closed for a block after it: a Q with no open q is dropped (viewers
// ignore it, but it would end the wrapping q) and each q left open is closed at the end, so
// the block starts from the page's initial state.
std::vector<pdf::ContentOperation> balance_saves(std::span<const pdf::ContentOperation> operations);

// The operations after removal, balanced, encoded and followed by the block: what the block way
// of every edit stores.
std::vector<std::uint8_t> with_block(std::span<const pdf::ContentOperation> remaining,
                                     std::span<const pdf::ContentOperation> block);

// Tr, Tc, Tw and Tz, each only when it differs from the initial text state.
std::vector<pdf::ContentOperation> text_state_ops(std::int64_t render_mode, double char_spacing, double word_spacing,
                                                  double horizontal_scale);

// The elements of a TJ array that shows codes with their gaps: the codes between two gaps as one
// hexadecimal string, each gap as its number.
pdf::Array shown_elements(std::string_view codes, std::span<const TextGap> gaps);

// The operation that shows them: Tj of one hexadecimal string without gaps, else TJ.
pdf::ContentOperation show_operation(std::string_view codes, std::span<const TextGap> gaps);

// New text for the run, given in reading order (right-to-left text is put in the order the page
// draws it), in its font wherever that font shows it (a space it has no glyph for
// set as the run's own word gap), the characters it lacks in a standard Helvetica face; what
// stands as it stood in the run keeps the run's own codes (codes_for_new_text). The new
// operations take the place of the run's first one, so the page's text reads in its order:
// after them the run's font is set again and, for a run whose start is exactly known, a TJ
// number takes the position to where the old run's first operation left it. New text whose
// width is unknown is drawn after the content in a block of its own instead.
// Errors: MissingStandardGlyphs, LineTooLong, Doc, Encode, Decode, RunMoved, UnknownWidths.
std::expected<void, EditTextError> replace_run_text(doc::DocModel& model, const TextRun& run, std::string_view text);

// What replace_run_text would draw in a standard face. Errors: MissingStandardGlyphs.
std::expected<NewTextFonts, EditTextError> run_text_fonts(const doc::DocModel& model, const TextRun& run,
                                                          std::string_view text);

// The run drawn again, shifted by (dx, dy) points. Errors: Doc, Decode, Encode, RunMoved,
// UnknownWidths (a piece whose start is not exactly known).
std::expected<void, EditTextError> move_run_by_offset(doc::DocModel& model, const TextRun& run, double dx, double dy);

// The block that draws the run's pieces at their places shifted by (dx, dy).
std::vector<pdf::ContentOperation> emit_moved_run(const TextRun& run, double dx, double dy);

}  // namespace vellum::textedit
