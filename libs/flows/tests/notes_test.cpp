// The sentence of every outcome, sizes, and the redaction summary byte for byte.

#include "vellum/flows/notes.hpp"

#include <gtest/gtest.h>

namespace vellum::flows {
namespace {

using RC = services::RedactionCategory;

// The expected strings pin wording, spacing, dashes and arrows exactly, so changing a sentence
// means changing its entry here. The cases sit at the points where grammar or shape switches:
// counts of 0, 1 and more, an absent value, and one page against several.
TEST(FlowNotes, Sentences) {
  // Zero takes the plural, as in "0 pages" and "0 SSNs", and a category with a zero count is still
  // listed. In Compressed the image part depends on the image count: {10, 20, 0, 150} drops the
  // 150 dpi because no image was reduced, while two images without a resolution read "2 images
  // reduced". For 2000000 bytes, 2000000 / 1048576 is 1.907, shown as 1.9 MB, and 1000000 / 1024
  // is 976.6, shown as 977 KB.
  const std::pair<StepOutcome, const char*> cases[] = {
      {outcome::Rotated{1, 90}, "Rotated 1 page by 90°"},
      {outcome::Rotated{3, -90}, "Rotated 3 pages by -90°"},
      {outcome::Rotated{0, 180}, "Rotated 0 pages by 180°"},
      {outcome::Compressed{1023, 1024, 0, std::nullopt}, "Compressed 1023 B → 1 KB"},
      {outcome::Compressed{1048575, 1048576, 0, std::nullopt}, "Compressed 1024 KB → 1.0 MB"},
      {outcome::Compressed{2000000, 1000000, 1, 150}, "Compressed 1.9 MB → 977 KB; 1 image reduced to 150 dpi"},
      {outcome::Compressed{10, 20, 0, 150}, "Compressed 10 B → 20 B"},
      {outcome::Compressed{10, 20, 2, std::nullopt}, "Compressed 10 B → 20 B; 2 images reduced"},
      {outcome::Redacted{1, {{RC::Email, 1}}, {2}}, "Redacted 1 item: 1 email address (page 2)"},
      {outcome::Redacted{7, {{RC::Phone, 2}, {RC::Ssn, 1}, {RC::Card, 1}, {RC::Iban, 1}, {RC::Term, 2}}, {1, 4, 9}},
       "Redacted 7 items: 2 phone numbers, 1 SSN, 1 card number, 1 IBAN, 2 words (pages 1, 4, 9)"},
      {outcome::Redacted{2, {{RC::Email, 2}, {RC::Ssn, 0}}, {3}},
       "Redacted 2 items: 2 email addresses, 0 SSNs (page 3)"},
      {outcome::NothingToRedact{}, "Nothing to redact was found"},
      {outcome::PagesWithoutText{{3}}, "No text to search on page 3 — scanned pages need OCR first"},
      {outcome::PagesWithoutText{{1, 2}}, "No text to search on pages 1, 2 — scanned pages need OCR first"},
      {outcome::ChangedOutside{{2}}, "Something outside the redacted areas changed too (page 2) — check this file"},
      {outcome::RemovedWhole{{redact::WholeRemoval::Image}, {3}},
       "Content beside the redacted areas that could not be cut at their edges went with them: an image that cannot "
       "be redacted pixel by pixel (page 3) — check this file"},
      {outcome::RemovedWhole{{redact::WholeRemoval::Text, redact::WholeRemoval::Form, redact::WholeRemoval::SoftMask,
                              redact::WholeRemoval::ImageSamples},
                             {1, 2}},
       "Content beside the redacted areas that could not be cut at their edges went with them: text in a font whose "
       "letter widths are unknown, a drawing nested too deep to cut, a transparency mask, whole pixels of a coarse "
       "image (pages 1, 2) — check this file"},
      {outcome::Numbered{1, "7", "7"}, "Numbered 1 page (7)"},
      {outcome::Numbered{0, "1", "0"}, "Numbered 0 pages (1 – 0)"},
      {outcome::Numbered{5, "p.007", "p.011"}, "Numbered 5 pages (p.007 – p.011)"},
      {outcome::PropertiesSet{{"title", "author"}}, "Set title, author"},
      {outcome::PropertiesSet{}, "Properties unchanged"},
      {outcome::Flattened{1, 0}, "Flattened 1 annotation or field"},
      {outcome::Flattened{4, 2}, "Flattened 4 annotations and fields; 2 left interactive"},
      {outcome::MarkupRemoved{0, 0}, "Removed 0 annotations and 0 markup layers"},
      {outcome::MarkupRemoved{1, 1}, "Removed 1 annotation and 1 markup layer"},
      {outcome::Watermarked{1}, "Watermarked 1 page"},
      {outcome::Watermarked{12}, "Watermarked 12 pages"},
      {outcome::Protected{}, "Password-protected"},
      {outcome::Merged{2, 10, 1}, "Merged 2 files into 10 pages; 1 file left out after failing"},
      {outcome::Merged{1, 1, 0}, "Merged 1 file into 1 page"},
      {outcome::Merged{3, 9, 2}, "Merged 3 files into 9 pages; 2 files left out after failing"},
      {outcome::Exported{OutputKind::Markdown, 1}, "Exported 1 character as Markdown"},
      {outcome::Exported{OutputKind::Text, 12}, "Exported 12 characters as plain text"},
      {outcome::Exported{OutputKind::Pdf, 0}, "Exported 0 characters as PDF"},
  };
  // EXPECT_EQ does not stop the loop, so one run shows every sentence that differs.
  for (const auto& [outcome, text] : cases) EXPECT_EQ(step_note_text(outcome), text);

  // The note keeps the step index it was given beside the finished sentence. The summary later
  // uses that index to find the step's name, so the index must count from the start of the flow.
  const FlowNote note = make_flow_note(4, outcome::Protected{});
  EXPECT_EQ(note.step, 4u);
  EXPECT_EQ(note.text, "Password-protected");
}

TEST(FlowNotes, SizesRoundHalfToEven) {
  // The unit is chosen from the byte count before rounding. That is why 1048575, one byte short of
  // a megabyte, reads "1024 KB" and does not move up to "1.0 MB".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},      {1024, "1 KB"},
      {1536, "2 KB"},       {2560, "2 KB"},        {3584, "4 KB"},
      {1048575, "1024 KB"}, {1048576, "1.0 MB"},   {1153434, "1.1 MB"},
      {1205862, "1.1 MB"},  {10485760, "10.0 MB"}, {1101004, "1.0 MB"},  // 1.04999... stays below the half
      {1205863, "1.2 MB"},                                               // 1.15 MiB lies between these two
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
  // 1.25 MiB and 1.75 MiB are exact halves of a tenth: to the even digit.
  EXPECT_EQ(format_byte_size(1310720), "1.2 MB");
  EXPECT_EQ(format_byte_size(1835008), "1.8 MB");
}

// Builds the result of a file that was processed and written, with one input and a known location.
FlowFileResult written(std::string input, std::string location, std::vector<FlowNote> notes) {
  FlowFileResult result;
  result.inputs = {std::move(input)};
  result.ok = true;
  // This name must not turn up in the expected summary: when a location is present, the summary
  // shows the location.
  result.output_name = "unused";
  result.location = std::move(location);
  result.notes = std::move(notes);
  return result;
}

// Covers a run that finished: header, totals, then one block per file with blank lines between
// blocks and none after the last.
TEST(FlowNotes, SummaryOfTwoFiles) {
  RedactStep redact;
  redact.categories = {RC::Email, RC::Phone};
  // The blanks around the name are there to be trimmed; the summary starts with "Flow: Client
  // letters".
  const Flow flow{"  Client letters ", {redact, CompressStep{}}, {}};
  // The sizes are picked to give short figures: 1258291 / 1048576 is just under 1.2, 655360 / 1024
  // is 640, 307200 / 1024 is 300 and 286720 / 1024 is 280.
  const std::vector<FlowFileResult> results = {
      written("a.pdf", "/out/a-processed.pdf",
              {make_flow_note(0, outcome::Redacted{2, {{RC::Email, 1}, {RC::Phone, 1}}, {1}}),
               make_flow_note(1, outcome::Compressed{1258291, 655360, 0, std::nullopt})}),
      written("b.pdf", "/out/b-processed.pdf",
              {make_flow_note(0, outcome::NothingToRedact{}),
               make_flow_note(1, outcome::Compressed{307200, 286720, 0, std::nullopt})}),
  };
  // The last argument says whether the run was cancelled; with false the totals line has no remark
  // after it.
  EXPECT_EQ(flow_summary_text(flow, results, false),
            "Flow: Client letters\n"
            "Steps: Find & redact → Compress\n"
            "Outputs: 2 written, 0 failed\n"
            "\n"
            "a.pdf → /out/a-processed.pdf\n"
            "  Find & redact: Redacted 2 items: 1 email address, 1 phone number (page 1)\n"
            "  Compress: Compressed 1.2 MB → 640 KB\n"
            "\n"
            "b.pdf → /out/b-processed.pdf\n"
            "  Find & redact: Nothing to redact was found\n"
            "  Compress: Compressed 300 KB → 280 KB\n");
}

// Puts five differently shaped results into one summary. The totals read 2 written and 1 failed
// although three results are ok and two are not, because results marked pending_merge count on
// neither side: they are inputs of the merged file, not outputs.
TEST(FlowNotes, SummaryOfAMergeStoppedEarly) {
  RedactStep redact;
  redact.terms = {"x"};
  // A name of nothing but blanks is replaced by "Untitled flow".
  const Flow flow{" \t", {redact, MergeStep{}}, {}};
  FlowFileResult held;
  held.inputs = {"a.pdf"};
  held.ok = true;
  // Together with ok this gives the line "a.pdf — into the merge" in place of an arrow and an
  // output.
  held.pending_merge = true;
  held.notes = {make_flow_note(0, outcome::NothingToRedact{})};
  // The copy keeps pending_merge true, so this failure gets its own line but stays out of the
  // failed total. The flag, the error and the notes have to be reset by hand.
  FlowFileResult failed_held = held;
  failed_held.inputs = {"b.pdf"};
  failed_held.ok = false;
  failed_held.error = "Find & redact: boom";
  failed_held.notes.clear();
  // Here pending_merge is not set, so this is the one failure that the totals count.
  FlowFileResult unreadable;
  unreadable.inputs = {"c.pdf"};
  unreadable.error = "Could not read the file: gone";
  FlowFileResult merged;
  merged.inputs = {"a.pdf", "d.pdf"};
  merged.ok = true;
  // With no location set, the summary falls back to the output name after the arrow.
  merged.output_name = "a-processed.pdf";
  // Step 7 does not exist in this flow of two steps. Its note must still be printed, under the
  // plain label "Step", without reading past the end of the step list.
  merged.notes = {make_flow_note(1, outcome::Merged{2, 3, 2}), make_flow_note(7, outcome::Protected{})};
  // A success with neither name nor location is printed as its input alone, without an arrow, and
  // still counts as written.
  FlowFileResult bare;
  bare.inputs = {"e.pdf"};
  bare.ok = true;

  EXPECT_EQ(flow_summary_text(flow, std::vector{held, failed_held, unreadable, merged, bare}, true),
            "Flow: Untitled flow\n"
            "Steps: Find & redact → Merge into one\n"
            "Outputs: 2 written, 1 failed (stopped before the end)\n"
            "\n"
            "a.pdf — into the merge\n"
            "  Find & redact: Nothing to redact was found\n"
            "\n"
            "b.pdf — failed: Find & redact: boom\n"
            "\n"
            "c.pdf — failed: Could not read the file: gone\n"
            "\n"
            "a.pdf + d.pdf → a-processed.pdf\n"
            "  Merge into one: Merged 2 files into 3 pages; 2 files left out after failing\n"
            "  Step: Password-protected\n"
            "\n"
            "e.pdf\n");
}

}  // namespace
}  // namespace vellum::flows
