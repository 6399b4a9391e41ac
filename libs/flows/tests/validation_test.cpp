// Which step lists a flow may run, the split at its merge, and the step names.

#include "vellum/flows/validation.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "vellum/flows/step_kinds.hpp"

namespace vellum::flows {
namespace {

// Name and output settings play no part in these tests, so fixed values stand in for them.
Flow flow_of_steps(std::vector<FlowStep> steps) { return Flow{"f", std::move(steps), {}}; }

RotateStep rotate(std::int32_t degrees) { return RotateStep{PageSelection::All, degrees}; }
RedactStep redact(std::vector<services::RedactionCategory> categories, std::vector<std::string> terms) {
  RedactStep step;
  step.categories = std::move(categories);
  step.terms = std::move(terms);
  return step;
}
WatermarkStep watermark(std::string text) {
  WatermarkStep step;
  step.text = std::move(text);
  return step;
}

// (step, code) pairs of the issues found.
using Found = std::vector<std::pair<std::optional<std::size_t>, int>>;
// Reduces the issues to step and code, keeping their order, so that a whole list can be compared
// at once. Codes are compared as integers: inserting or reordering FlowIssueCode values shifts the
// numbers in the table below.
Found found(const std::vector<FlowStep>& steps) {
  Found out;
  for (const FlowIssue& issue : validate_flow(flow_of_steps(steps)))
    out.emplace_back(issue.step, static_cast<int>(issue.code));
  return out;
}

// Issues come in step order, and one step may have several: a 45 degree rotation after an export
// gives {1, 1} for its place and then {1, 6} for its angle.
TEST(FlowValidation, IssuesInStepOrder) {
  // An issue without a step index concerns the flow as a whole, as with the empty list.
  struct Case {
    const char* what;
    std::vector<FlowStep> steps;
    Found issues;
  };
  // The first export or protect step sets the reason for everything behind it: after
  // ExportMarkdown, Protect and a rotation both get code 1, although the rotation also follows a
  // protect step. A second and third merge are each reported, the first is not. Rotations must be
  // exactly 90, 180 or 270, so 0, 360 and -90 are refused and not brought into range.
  const Case cases[] = {
      {"no steps", {}, {{std::nullopt, 0}}},
      {"after an export, then a bad rotation", {ExportTextStep{}, rotate(45)}, {{1, 1}, {1, 6}}},
      {"export after protect", {ProtectStep{}, ExportMarkdownStep{}}, {{1, 2}}},
      {"the first terminal step decides", {ExportMarkdownStep{}, ProtectStep{}, rotate(90)}, {{1, 1}, {2, 1}}},
      {"protect first decides for all", {ProtectStep{}, ExportMarkdownStep{}, rotate(90)}, {{1, 2}, {2, 2}}},
      {"three merges", {MergeStep{}, MergeStep{}, MergeStep{}}, {{1, 3}, {2, 3}}},
      {"one merge first", {MergeStep{}, rotate(90)}, {}},
      {"one merge last", {rotate(90), MergeStep{}}, {}},
      {"redact: only a blank word", {redact({services::RedactionCategory::Term}, {"  "})}, {{0, 4}}},
      {"redact: nothing at all", {redact({}, {})}, {{0, 4}}},
      {"redact: an email, no words", {redact({services::RedactionCategory::Email}, {})}, {}},
      {"redact: a word, no categories", {redact({}, {"secret"})}, {}},
      {"watermark of blanks", {watermark("   ")}, {{0, 5}}},
      {"watermark with text", {watermark("DRAFT")}, {}},
      // Characters that draw nothing: a byte-order mark, zero-width space and joiner, a soft hyphen.
      {"watermark of invisible characters", {watermark("\uFEFF"), watermark(" \u200B\u200D\u00AD ")}, {{0, 5}, {1, 5}}},
      {"watermark with a mark among invisible ones", {watermark("\uFEFF.")}, {}},
      {"rotations",
       {rotate(0), rotate(90), rotate(180), rotate(270), rotate(360), rotate(-90)},
       {{0, 6}, {4, 6}, {5, 6}}},
      {"every other kind",
       {CompressStep{}, NumberPagesStep{}, SetPropertiesStep{}, FlattenStep{}, RemoveMarkupStep{}},
       {}},
  };
  // The description is printed on failure, since the table entries have no other label.
  for (const Case& c : cases) EXPECT_EQ(found(c.steps), c.issues) << c.what;
}

// The four steps give five issues: the rotation has two, the first merge one for following the
// export, and the second merge one for that and one for being a second merge. The last is
// therefore issues[4].
TEST(FlowValidation, MessagesAreTheUsersSentences) {
  const auto issues = validate_flow(flow_of_steps({ExportTextStep{}, rotate(1), MergeStep{}, MergeStep{}}));
  // Stops the test before the indexing below could read past the end of a shorter list.
  ASSERT_EQ(issues.size(), 5u);
  EXPECT_EQ(issues[0].message, "Nothing can come after an export: its output is text, not a PDF.");
  EXPECT_EQ(issues[1].message, "Pages turn by 90, 180 or 270 degrees.");
  EXPECT_EQ(issues[4].message, "Only one merge: after the first, there is a single file.");
  EXPECT_EQ(validate_flow(flow_of_steps({}))[0].message, "A flow needs at least one step.");
  EXPECT_EQ(validate_flow(flow_of_steps({ProtectStep{}, CompressStep{}}))[0].message,
            "Nothing can come after password protection: the next step could not open the file.");
  EXPECT_EQ(validate_flow(flow_of_steps({redact({}, {})}))[0].message,
            "Find & redact needs at least one kind of thing to find, or a word.");
  EXPECT_EQ(validate_flow(flow_of_steps({watermark("")}))[0].message, "The watermark has no text.");
}

// The merge itself belongs to neither part: of four steps with the merge at index 1, one lies
// before it and two after. The flow here has two merges, which validation would refuse, but the
// split does not depend on that check.
TEST(FlowValidation, SplitAtTheFirstMerge) {
  const Flow with_merge = flow_of_steps({rotate(90), MergeStep{}, CompressStep{}, MergeStep{}});
  const StepsAtMerge split = split_steps_at_merge(with_merge);
  ASSERT_EQ(split.merge_index, 1u);
  EXPECT_EQ(split.before.size(), 1u);
  ASSERT_TRUE(split.after);
  EXPECT_EQ(split.after->size(), 2u);  // a later merge stays in the part after

  const StepsAtMerge last = split_steps_at_merge(flow_of_steps({rotate(90), MergeStep{}}));
  ASSERT_TRUE(last.after);
  // An empty part after the merge is not the same as none. Present but empty means the merge is
  // the last step; absent means the flow has no merge, and then all steps are in the part before.
  EXPECT_TRUE(last.after->empty());

  const StepsAtMerge none = split_steps_at_merge(flow_of_steps({rotate(90), CompressStep{}}));
  EXPECT_EQ(none.before.size(), 2u);
  EXPECT_FALSE(none.merge_index);
  EXPECT_FALSE(none.after);

  // Neither merges nor the other steps here count as redaction; one redact step is enough for
  // true.
  EXPECT_FALSE(flow_has_redact(with_merge));
  EXPECT_TRUE(flow_has_redact(flow_of_steps({redact({services::RedactionCategory::Email}, {})})));
}

// Lists one step of each kind with its name. The same names label the lines of the summary and
// begin error messages such as "Password protect: no password was given for this run", so renaming
// one changes those texts too.
TEST(FlowValidation, DisplayNames) {
  const std::vector<FlowStep> steps = {RotateStep{},        CompressStep{}, RedactStep{},         NumberPagesStep{},
                                       SetPropertiesStep{}, FlattenStep{},  RemoveMarkupStep{},   WatermarkStep{},
                                       ProtectStep{},       MergeStep{},    ExportMarkdownStep{}, ExportTextStep{}};
  std::vector<std::string> names;
  for (const FlowStep& step : steps) names.emplace_back(step_display_name(step));
  EXPECT_EQ(names, (std::vector<std::string>{"Rotate pages", "Compress", "Find & redact", "Page numbers",
                                             "Set properties", "Flatten", "Remove markup", "Watermark",
                                             "Password protect", "Merge into one", "Export Markdown", "Export text"}));
}

// Every row runs its kind and adds a step, and every outcome a step can report has its sentence.
TEST(FlowValidation, EveryKindRunsAndEveryOutcomeHasItsSentence) {
  // One flag per alternative of the StepOutcome variant, addressed by its index. The size follows
  // the variant, so a newly added outcome is checked without a change here.
  std::vector<bool> said(std::variant_size_v<StepOutcome>, false);
  for (const StepKindInfo& row : step_kinds()) {
    EXPECT_NE(row.run, nullptr) << row.name;
    EXPECT_NE(row.added, nullptr) << row.name;
    for (const OutcomeSentence& sentence : row.reports) {
      // A row may hold entries without a sentence, which are skipped. The bound keeps a wrong
      // index from writing outside the vector.
      if (sentence.text != nullptr && sentence.outcome < said.size()) said[sentence.outcome] = true;
    }
  }
  // An outcome may be reported by any row; it fails here when no row has a sentence for it, and
  // the message gives its index in the variant.
  for (std::size_t outcome = 0; outcome < said.size(); ++outcome) EXPECT_TRUE(said[outcome]) << "outcome " << outcome;
}

// The step the page adds is of its row's kind and may run on its own.
TEST(FlowValidation, EachKindsAddedStepPassesTheCheck) {
  // Every added step has to be valid with its starting values. For instance a rotation must begin
  // at 90, 180 or 270, a watermark with visible text, and a redaction with something to find.
  for (const StepKindInfo& row : step_kinds()) {
    const FlowStep added = row.added();
    // Catches a row whose function builds a step of some other kind, which the validity check
    // alone would let through.
    EXPECT_EQ(step_kind(added), row.kind) << row.name;
    EXPECT_TRUE(validate_flow(flow_of_steps({added})).empty()) << row.name;
  }
}

}  // namespace
}  // namespace vellum::flows
