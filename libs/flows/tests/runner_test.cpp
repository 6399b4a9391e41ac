// The runner against a host in memory: refusal, cancellation, the merge, carried page counts,
// failing writes, protected and merely "/Encrypt"-holding inputs.

#include "vellum/flows/naming.hpp"
#include "vellum/flows/runner.hpp"

#include <gtest/gtest.h>

#include "fake_engine.hpp"
#include "memory_host.hpp"
#include "vellum/crypt/protect.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::flows {
namespace {

namespace ts = vellum::testsupport;
using session::testing::MemoryHost;

// Bytes that do not load, or whose pages cannot be counted, give 0. A broken output therefore
// shows up as a wrong page count in the calling test instead of a crash.
std::uint32_t pages_of(const std::vector<std::uint8_t>& bytes) {
  auto model = doc::doc_load(bytes);
  if (!model) return 0;
  return doc::doc_page_count(*model).value_or(0);
}

// If encryption fails, the expectation records it and the caller gets an empty vector, so the test
// goes on with an input that is no PDF.
std::vector<std::uint8_t> protected_pdf() {
  auto bytes = crypt::encrypt_pdf_bytes(ts::simple_pdf(1), "pw", "pw", {});
  EXPECT_TRUE(bytes);
  return bytes.value_or(std::vector<std::uint8_t>{});
}

// GoogleTest builds a new fixture for every test, so inputs, recorded calls, written files and
// engine hooks do not leak from one test to the next. A test fills the host first, then calls run,
// then reads the summary and what the host recorded.
class FlowRunner : public ::testing::Test {
 protected:
  // Names come from the number of inputs already present, not from i: the first is a.pdf, the next
  // b.pdf. A test may push an input of its own between two calls and the letters still match the
  // positions, as the merge test does with b.pdf. Letters run out after 26 inputs.
  void add_inputs(int count, int pages = 1) {
    for (int i = 0; i < count; ++i)
      host.inputs.push_back(
          {std::string(1, static_cast<char>('a' + host.inputs.size())) + ".pdf", ts::simple_pdf(pages)});
  }
  // For flows that are expected to be accepted. It also checks after each run that no engine
  // document stayed open, including runs that were cancelled or had failing files. A refusal is
  // recorded and answered with an empty summary, so tests of a refusal call execute_flow
  // themselves.
  FlowRunSummary run(const Flow& flow, const std::optional<std::string>& password = std::nullopt) {
    auto summary = execute_flow(engine, flow, password, host);
    EXPECT_TRUE(summary) << "refused";
    EXPECT_EQ(engine.open_count(), 0u) << "an engine document was left open";
    return summary.value_or(FlowRunSummary{});
  }

  ts::FakeEngine engine;
  MemoryHost host;
};

// Without a pattern of its own a test gets the default one, which turns a.pdf into
// a-processed.pdf.
Flow flow_of(std::vector<FlowStep> steps, std::string pattern = default_output_pattern()) {
  return Flow{"test", std::move(steps), OutputSettings{std::move(pattern), OnConflict::KeepBoth}};
}

// Inputs are present on purpose: the empty call list shows that the flow is checked before the
// host is asked even for their number.
TEST_F(FlowRunner, InvalidFlowIsRefusedBeforeAnything) {
  add_inputs(2);
  auto refused = execute_flow(engine, flow_of({}), std::nullopt, host);
  // Must be an ASSERT: reading error() of a result that holds a value is undefined behaviour.
  ASSERT_FALSE(refused);
  ASSERT_EQ(refused.error().size(), 1u);
  EXPECT_EQ(refused.error()[0].code, FlowIssueCode::Empty);
  EXPECT_TRUE(host.calls.empty());
}

// The plain path without a merge: each input gives one result in input order, and each is written
// under its own name before the next one starts.
TEST_F(FlowRunner, PassesEachFileAndWritesItUnderThePattern) {
  add_inputs(2);
  const auto summary = run(flow_of({RotateStep{PageSelection::All, 90}}));
  ASSERT_EQ(summary.results.size(), 2u);
  EXPECT_FALSE(summary.cancelled);
  EXPECT_FALSE(summary.summary_location);
  const FlowFileResult& first = summary.results[0];
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.inputs, std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(first.output_name, "a-processed.pdf");
  EXPECT_EQ(first.location, "/out/a-processed.pdf");
  EXPECT_EQ(first.output_kind, OutputKind::Pdf);
  EXPECT_EQ(first.input_size, ts::simple_pdf(1).size());
  // The size reported must be that of the bytes the host really received, not of an earlier stage.
  EXPECT_EQ(first.output_size, host.files.at("/out/a-processed.pdf").size());
  ASSERT_EQ(first.notes.size(), 1u);
  EXPECT_EQ(first.notes[0].step, 0u);
  EXPECT_EQ(first.notes[0].text, "Rotated 1 page by 90°");
  // Events carry the zero-based input index and the total, so the second of two files is "1/2".
  EXPECT_EQ(host.event_names(),
            (std::vector<std::string>{"started 0/2", "finished 0/2", "started 1/2", "finished 1/2"}));
  EXPECT_TRUE(host.files.contains("/out/b-processed.pdf"));
}

TEST_F(FlowRunner, CancelBeforeTheFirstInput) {
  add_inputs(3);
  // With 0 the very first check answers true.
  host.cancel_after_checks = 0;
  const auto summary = run(flow_of({MergeStep{}}));
  EXPECT_TRUE(summary.cancelled);
  // Empty even though the flow has a merge: a cancelled run does not add the "No file got as far
  // as the merge." result.
  EXPECT_TRUE(summary.results.empty());
  EXPECT_FALSE(summary.summary_location);
  // The exact call list shows the order: the number of inputs is asked, then cancellation is
  // checked, and no input is read.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"input_count", "is_cancelled"}));
}

// Cancellation is looked at between files, so a file that has started is also finished. Results
// gathered up to then stay in the summary.
TEST_F(FlowRunner, CancelDuringTheThirdOfFiveStopsBeforeTheMerge) {
  add_inputs(5);
  host.cancel_after_checks = 3;  // inputs 0, 1 and 2 start; the check before 3 answers true
  const auto summary = run(flow_of({RotateStep{PageSelection::All, 90}, MergeStep{}}));
  EXPECT_TRUE(summary.cancelled);
  ASSERT_EQ(summary.results.size(), 3u);
  EXPECT_EQ(host.event_names(), (std::vector<std::string>{"started 0/5", "finished 0/5", "started 1/5", "finished 1/5",
                                                          "started 2/5", "finished 2/5"}));
  // Files bound for a merge are held and not written one by one, so stopping before the merge
  // leaves no output at all.
  EXPECT_TRUE(host.files.empty());
}

// There is one more check after the last input. Both files keep their results, but no "merging"
// event follows and no merged result is added.
TEST_F(FlowRunner, CancelJustBeforeTheMerge) {
  add_inputs(2);
  host.cancel_after_checks = 2;  // both inputs run; the check before the merge answers true
  const auto summary = run(flow_of({MergeStep{}}));
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(summary.results.size(), 2u);
  EXPECT_EQ(host.event_names().back(), "finished 1/2");
}

// A merge with nothing to join is a failure with a result of its own, not an empty success. The
// merged result uses the number of inputs as its index, hence "finished 0/0".
TEST_F(FlowRunner, MergeWithNoInputs) {
  const auto summary = run(flow_of({MergeStep{}}));
  ASSERT_EQ(summary.results.size(), 1u);
  EXPECT_FALSE(summary.results[0].ok);
  EXPECT_EQ(summary.results[0].error, "No file got as far as the merge.");
  EXPECT_FALSE(summary.results[0].pending_merge);
  EXPECT_EQ(host.event_names(), (std::vector<std::string>{"merging 0", "finished 0/0"}));
}

// A file that fails before the merge does not stop it: the merge joins the rest and says how many
// were left out. The summary holds one result per input in input order, then the merged one, so
// three inputs give four results.
TEST_F(FlowRunner, MergeLeavesOutAProtectedFile) {
  add_inputs(1, 2);
  host.inputs.push_back({"b.pdf", protected_pdf()});
  add_inputs(1, 3);
  const auto summary = run(flow_of({RotateStep{PageSelection::All, 90}, MergeStep{}}));
  // "merging 2" counts the files that got as far as the merge, not the three inputs. The merged
  // file then finishes under index 3, one past the last input.
  EXPECT_EQ(host.event_names(), (std::vector<std::string>{"started 0/3", "finished 0/3", "started 1/3", "finished 1/3",
                                                          "started 2/3", "finished 2/3", "merging 2", "finished 3/3"}));
  ASSERT_EQ(summary.results.size(), 4u);
  const FlowFileResult& held = summary.results[0];
  EXPECT_TRUE(held.ok);
  EXPECT_TRUE(held.pending_merge);
  EXPECT_FALSE(held.output_name);
  EXPECT_FALSE(held.location);
  const FlowFileResult& refused = summary.results[1];
  EXPECT_FALSE(refused.ok);
  // The flag tells that the file was bound for the merge, whether or not it got there; ok tells
  // the two cases apart.
  EXPECT_TRUE(refused.pending_merge);
  EXPECT_EQ(refused.error, "This file is password-protected. A flow cannot open it; save an unprotected copy first.");
  EXPECT_TRUE(refused.notes.empty());

  const FlowFileResult& merged = summary.results[3];
  EXPECT_TRUE(merged.ok);
  EXPECT_FALSE(merged.pending_merge);
  EXPECT_EQ(merged.inputs, (std::vector<std::string>{"a.pdf", "c.pdf"}));
  // The merge's input is what the earlier steps produced, so its size is the sum of the held
  // output sizes, not of the original files.
  EXPECT_EQ(merged.input_size, held.output_size + summary.results[2].output_size);
  // The merged file takes its name from the first file that was joined.
  EXPECT_EQ(merged.output_name, "a-processed.pdf");
  ASSERT_EQ(merged.notes.size(), 1u);
  // The index counts in the whole flow: the rotation is step 0 and the merge step 1.
  EXPECT_EQ(merged.notes[0].step, 1u);
  EXPECT_EQ(merged.notes[0].text, "Merged 2 files into 5 pages; 1 file left out after failing");
  ASSERT_EQ(host.files.size(), 1u);
  // Two pages from a.pdf and three from c.pdf; the page of the protected file is missing.
  EXPECT_EQ(pages_of(host.files.at("/out/a-processed.pdf")), 5u);
}

// The numbering sees one file of 2 + 2 pages and so runs from 1 to 4. Its note has step 1, the
// position in the whole flow, although it is the first step after the merge.
TEST_F(FlowRunner, StepsAfterTheMergeRunOnceOnTheMergedFile) {
  add_inputs(2, 2);
  NumberPagesStep numbers;
  const auto summary = run(flow_of({MergeStep{}, numbers}, "{name}-all"));
  ASSERT_EQ(summary.results.size(), 3u);
  const FlowFileResult& merged = summary.results[2];
  ASSERT_EQ(merged.notes.size(), 2u);
  EXPECT_EQ(merged.notes[1].step, 1u);
  EXPECT_EQ(merged.notes[1].text, "Numbered 4 pages (1 – 4)");
  EXPECT_EQ(merged.numbered_pages, 4u);
  EXPECT_EQ(merged.location, "/out/a-all.pdf");
}

// With no step before the merge the files reach it byte for byte, which is why the input size is
// exactly three times that of the source file.
TEST_F(FlowRunner, OnlyAMergeJoinsTheFilesUnchanged) {
  add_inputs(3, 2);
  const auto summary = run(flow_of({MergeStep{}}));
  ASSERT_EQ(host.files.size(), 1u);
  EXPECT_EQ(pages_of(host.files.begin()->second), 6u);
  EXPECT_EQ(summary.results.back().input_size, 3 * ts::simple_pdf(2).size());
}

// Each file continues where the one before it ended, so the files have to be processed in input
// order.
TEST_F(FlowRunner, NumberingCarriesAcrossFiles) {
  add_inputs(3, 4);
  NumberPagesStep numbers;
  numbers.continue_across_files = true;
  const auto summary = run(flow_of({numbers}));
  std::vector<std::string> texts;
  for (const FlowFileResult& result : summary.results) {
    // This is the count for the one file, not the running total; the runner adds the counts up for
    // the next file.
    EXPECT_EQ(result.numbered_pages, 4u);
    texts.push_back(result.notes.at(0).text);
  }
  // carried 0, 4 and 8
  EXPECT_EQ(texts, (std::vector<std::string>{"Numbered 4 pages (1 – 4)", "Numbered 4 pages (5 – 8)",
                                             "Numbered 4 pages (9 – 12)"}));
}

// A failed write turns the result into a failure but keeps the output name, so that the message
// can say which file was meant. The location stays empty and the output size 0, and the next file
// is still tried.
TEST_F(FlowRunner, EveryWriteFailing) {
  add_inputs(2);
  host.write_failure = "No space left on device (os error 28)";
  const auto summary = run(flow_of({RotateStep{PageSelection::All, 90}}));
  ASSERT_EQ(summary.results.size(), 2u);
  for (const FlowFileResult& result : summary.results) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.output_name, input_stem(result.inputs[0]) + "-processed.pdf");
    EXPECT_EQ(result.error, "Could not write " + *result.output_name + ": No space left on device (os error 28)");
    EXPECT_FALSE(result.location);
    EXPECT_EQ(result.output_size, 0u);
  }
}

// Three failures at different points, and each input still gets its own result in order.
TEST_F(FlowRunner, FailuresAreRecordedAndTheRunGoesOn) {
  host.inputs.push_back({"gone.pdf", std::unexpected(std::string("No such file or directory (os error 2)"))});
  host.inputs.push_back({"junk.pdf", std::vector<std::uint8_t>{'n', 'o', 't'}});
  add_inputs(1);
  const auto summary = run(flow_of({ProtectStep{}}));
  ASSERT_EQ(summary.results.size(), 3u);
  EXPECT_EQ(summary.results[0].error, "Could not read the file: No such file or directory (os error 2)");
  EXPECT_FALSE(summary.results[0].pending_merge);
  // Nothing was read, so there is no size; the next file failed later and keeps the size of its
  // three bytes.
  EXPECT_EQ(summary.results[0].input_size, 0u);
  // The missing password is reported even for bytes that are no PDF, so the step looks for the
  // password before it opens the file.
  EXPECT_EQ(summary.results[1].error, "Password protect: no password was given for this run");
  EXPECT_EQ(summary.results[1].input_size, 3u);
  EXPECT_FALSE(summary.results[1].output_name);
  EXPECT_EQ(summary.results[2].error, summary.results[1].error);
}

// A run password no reader could type back fails each protect step; nothing is written.
TEST_F(FlowRunner, AProtectStepRefusesAPasswordThePreparationCannotCarry) {
  add_inputs(1);
  // The explicit length carries the zero character into the password. Built from the literal
  // alone, the string would end after "nul" and the step would have nothing to refuse.
  const auto summary = run(flow_of({ProtectStep{}}), std::string("nul\0inside", 11));
  ASSERT_EQ(summary.results.size(), 1u);
  EXPECT_FALSE(summary.results[0].ok);
  const std::string error = summary.results[0].error.value_or("");
  // The test looks for the code point in the message and leaves the rest of the wording free.
  EXPECT_NE(error.find("U+0000"), std::string::npos) << error;
  EXPECT_TRUE(host.files.empty());
}

TEST_F(FlowRunner, ATextThatMentionsEncryptIsNoProtection) {
  // The word stands inside a string drawn by the page's content, and the document has no
  // encryption dictionary. A search through the raw bytes would find it, so finding it must not be
  // enough to refuse the file.
  const auto bytes = ts::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
      {4, "<< /Length ? >>\nstream\nBT /F1 12 Tf (/Encrypt) Tj ET\nendstream"},
  });
  host.inputs.push_back({"mentions.pdf", bytes});
  const auto summary = run(flow_of({RotateStep{PageSelection::All, 180}}));
  ASSERT_EQ(summary.results.size(), 1u);
  EXPECT_TRUE(summary.results[0].ok) << summary.results[0].error.value_or("");
}

TEST_F(FlowRunner, ExportedTextIsTheOutput) {
  // The fake engine has no text by default; this hook answers the same two characters for any page
  // it is asked about.
  engine.on_page_chars = [](std::uint64_t, std::uint32_t) -> engine::EngineResult<std::vector<char32_t>> {
    return std::vector<char32_t>{U'H', U'é'};
  };
  add_inputs(1);
  // The pattern ends in .pdf on purpose: the output is text, so the name must come out as a.txt.
  const auto summary = run(flow_of({RotateStep{PageSelection::All, 90}, ExportTextStep{}}, "{name}.pdf"));
  const FlowFileResult& result = summary.results.at(0);
  EXPECT_EQ(result.output_kind, OutputKind::Text);
  EXPECT_EQ(result.output_name, "a.txt");
  // The count is of characters and includes the line break: H, é and the newline make 3. The file
  // itself has 4 bytes, as é takes two in UTF-8.
  EXPECT_EQ(result.notes.at(1).text, "Exported 3 characters as plain text");
  const auto& text = host.files.at("/out/a.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "Hé\n");
  EXPECT_EQ(result.output_size, text.size());
}

// Calls run_steps_on_file directly, because execute_flow refuses a flow with a step after an
// export before any step could run.
TEST_F(FlowRunner, NothingRunsAfterExportedText) {
  auto run = run_steps_on_file(engine, std::vector<FlowStep>{ExportTextStep{}, RotateStep{PageSelection::All, 90}}, 0,
                               "", "x", ts::simple_pdf(1), std::nullopt, 0, FlowFileResult{}, true);
  // The fake engine has no text: the export fails first. With text, the guard speaks.
  EXPECT_FALSE(run.result.ok);
  engine.on_page_chars = [](std::uint64_t, std::uint32_t) -> engine::EngineResult<std::vector<char32_t>> {
    return std::vector<char32_t>{U'x'};
  };
  run = run_steps_on_file(engine, std::vector<FlowStep>{ExportTextStep{}, RotateStep{PageSelection::All, 90}}, 0, "",
                          "x", ts::simple_pdf(1), std::nullopt, 0, FlowFileResult{}, true);
  EXPECT_EQ(run.result.error, "Nothing can come after an export: its output is text, not a PDF.");
  // The export's own note is kept; the rotation was stopped before it could add one.
  EXPECT_EQ(run.result.notes.size(), 1u);
  EXPECT_FALSE(run.finished);
}

// With an empty step list the result is ok and the bytes come back unchanged. The output name is
// still unset at this point.
TEST_F(FlowRunner, NoStepsPassTheBytesThrough) {
  const auto bytes = ts::simple_pdf(1);
  const auto run = run_steps_on_file(engine, {}, 0, "", "x", bytes, std::nullopt, 0, FlowFileResult{}, false);
  EXPECT_TRUE(run.result.ok);
  EXPECT_EQ(run.finished, bytes);
  EXPECT_FALSE(run.result.output_name);
}

}  // namespace
}  // namespace vellum::flows
