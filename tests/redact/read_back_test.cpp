// The read-back check held to files made by hand: a correct redaction passes, and each way a
// faulty one could go wrong is caught (text or drawing outside the areas lost or moved, a covered
// glyph or the covered word left in the file). And words that annotations draw: found by the
// scan, redacted out of the appearance and the text the annotation holds, everything else kept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redaction_check.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/engine/temporary_document.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/text_string.hpp"

namespace vellum::redact_tests {
namespace {

namespace ts = vellum::testsupport;
using RbObjects = std::vector<ts::NumberedObject>;

const std::string kRbWord = "SECRETWORD";
const std::string kRbFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string rb_stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length ? >>\nstream\n" + data + "\nendstream";
}

// The page before and after its redaction: a gray band, the line with the word (its show given),
// a second line, and a line in white that shows nothing but is read as text.
struct RbPage {
  std::string first_line = "(Before " + kRbWord + " after it.) Tj";
  std::string band = "0.6 g 72 600 300 20 re f";
  std::string second_line = "BT /F1 12 Tf 72 684 Td (A second line stays.) Tj ET";
  std::string white_line = "1 g BT /F1 12 Tf 72 660 Td (White words stay too.) Tj ET";
  std::string cover;  // drawn last
  std::string xobjects;
  std::string annots;
  RbObjects extra;

  std::vector<std::uint8_t> pdf() const {
    const std::string content =
        band + " 0 g BT /F1 12 Tf 72 700 Td " + first_line + " ET " + second_line + " " + white_line + " " + cover;
    RbObjects objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 9 0 R >> " +
             xobjects + " >> " + annots + " >>"},
        {4, rb_stream("", content)},
        {9, kRbFont},
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return ts::build_pdf(objects);
  }
};

// The word's width in Helvetica (S E C R E T W O R D), in thousandths of the font size: a TJ
// offset of this much keeps the rest of the line where it was.
constexpr int kRbWordWidth = 667 + 667 + 722 + 722 + 667 + 611 + 944 + 778 + 722 + 722;
constexpr int kRbFirstLetterWidth = 667;

std::string rb_box(const util::Rect& area) {
  const util::Rect r = area.normalised();
  return "0 g " + std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1 - r.x0) + " " +
         std::to_string(r.y1 - r.y0) + " re f";
}

// A page as a correct redaction of the word leaves it: the word's glyphs gone, the rest of the
// line where it was, a box over the area.
RbPage rb_redacted(const util::Rect& area) {
  RbPage page;
  page.first_line = "[(Before ) -" + std::to_string(kRbWordWidth) + " ( after it.)] TJ";
  page.cover = rb_box(area);
  return page;
}

class ReadBack : public testing::Test {
 protected:
  void SetUp() override {
    ts::write_bytes(dir / "before.pdf", before);
    areas = marker_areas(dir / "before.pdf", kRbWord);
    ASSERT_EQ(areas.size(), 1u);
  }

  services::RedactionCheck check(const RbPage& after) {
    const auto& engine = *real_engine();
    const auto written = after.pdf();
    auto b = engine.open_bytes(before);
    auto a = engine.open_bytes(written);
    auto model = doc::doc_load(written);
    if (!b || !a || !model) {
      ADD_FAILURE() << "the files do not open";
      return {};
    }
    const engine::TemporaryDocument held_before(engine, *b), held_after(engine, *a);
    auto checked = services::check_redaction(engine, *b, *a, *model, areas);
    if (!checked) {
      ADD_FAILURE() << checked.error().message();
      return {};
    }
    return *checked;
  }

  ts::TempDir dir;
  std::vector<std::uint8_t> before = RbPage{}.pdf();
  std::vector<services::RedactArea> areas;
};

TEST_F(ReadBack, ACorrectRedactionPasses) {
  // As cut, and with the rest of the line a fraction of a point over, as a cut's offsets may
  // round: its glyphs blend into other pixels, which is no change.
  for (int offset : {kRbWordWidth, kRbWordWidth - 12, kRbWordWidth + 25}) {
    RbPage after = rb_redacted(areas[0].rect);
    after.first_line = "[(Before ) -" + std::to_string(offset) + " ( after it.)] TJ";
    const auto checked = check(after);
    EXPECT_TRUE(checked.still_readable.empty()) << offset;
    EXPECT_TRUE(checked.changed_outside.empty()) << offset;
  }
}

// Content sets words apart by moving between them as often as by a space: the strings a line
// shows may join two words into the redacted one ("SECRET" and "WORDS" on the line below it),
// which is no leftover of it.
TEST_F(ReadBack, TheWordJoinedAcrossAMoveElsewhereIsNoLeftover) {
  RbPage with_moves;
  with_moves.second_line = "BT /F1 12 Tf 72 684 Td [(A ) (SECRET) -600 (WORDS stay.)] TJ ET";
  before = with_moves.pdf();
  ts::write_bytes(dir / "before.pdf", before);
  areas = marker_areas(dir / "before.pdf", kRbWord);
  ASSERT_EQ(areas.size(), 1u);
  RbPage after = rb_redacted(areas[0].rect);
  after.second_line = with_moves.second_line;
  const auto checked = check(after);
  EXPECT_TRUE(checked.still_readable.empty());
  EXPECT_TRUE(checked.changed_outside.empty());
}

TEST_F(ReadBack, SomethingRemovedOrMovedOutsideTheAreasIsCaught) {
  struct Fault {
    const char* what;
    void (*spoil)(RbPage&);
  };
  const Fault faults[] = {
      // Text and drawing both.
      {"the second line removed", [](RbPage& p) { p.second_line.clear(); }},
      {"the second line moved by two points",
       [](RbPage& p) { p.second_line = "BT /F1 12 Tf 72 686 Td (A second line stays.) Tj ET"; }},
      {"the rest of the first line removed", [](RbPage& p) { p.first_line = "(Before ) Tj"; }},
      // Text alone: white words draw nothing on the white page.
      {"the white line removed", [](RbPage& p) { p.white_line.clear(); }},
      {"a white word removed", [](RbPage& p) { p.white_line = "1 g BT /F1 12 Tf 72 660 Td (White words stay) Tj ET"; }},
      // Drawing alone: the band holds no text.
      {"the band removed", [](RbPage& p) { p.band.clear(); }},
      {"the band lightened", [](RbPage& p) { p.band = "0.9 g 72 600 300 20 re f"; }},
      {"a corner of the band removed", [](RbPage& p) { p.band = "0.6 g 72 600 290 20 re f"; }},
  };
  for (const Fault& fault : faults) {
    RbPage after = rb_redacted(areas[0].rect);
    fault.spoil(after);
    const auto checked = check(after);
    EXPECT_EQ(checked.changed_outside, std::vector<std::uint32_t>{0}) << fault.what;
    EXPECT_TRUE(checked.still_readable.empty()) << fault.what;
  }
}

// A page that draws nothing but its text is held by its characters: each where it was and
// drawn as it was, and no other come.
TEST_F(ReadBack, APageOfTextAloneIsHeldByItsText) {
  RbPage text_alone;
  text_alone.band.clear();
  before = text_alone.pdf();
  ts::write_bytes(dir / "text.pdf", before);
  areas = marker_areas(dir / "text.pdf", kRbWord);
  ASSERT_EQ(areas.size(), 1u);
  struct Case {
    const char* what;
    void (*spoil)(RbPage&);
    bool changed;
  };
  const Case cases[] = {
      {"as redacted", [](RbPage&) {}, false},
      {"the second line red", [](RbPage& p) { p.second_line = "1 0 0 rg " + p.second_line + " 0 g"; }, true},
      {"the second line drawn invisibly",
       [](RbPage& p) { p.second_line = "BT 3 Tr /F1 12 Tf 72 684 Td (A second line stays.) Tj ET"; }, true},
      {"a word come beside", [](RbPage& p) { p.cover += " BT /F1 12 Tf 72 640 Td (Added) Tj ET"; }, true},
      {"a box drawn beside the area", [](RbPage& p) { p.cover += " 0 g 300 640 40 10 re f"; }, true},
  };
  for (const Case& c : cases) {
    RbPage after = rb_redacted(areas[0].rect);
    after.band.clear();
    c.spoil(after);
    const auto checked = check(after);
    EXPECT_EQ(checked.changed_outside, c.changed ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{})
        << c.what;
    EXPECT_TRUE(checked.still_readable.empty()) << c.what;
  }
}

// A line turned by 45 degrees, the area the upright box round its word as the scan gives it: the
// box reaches over the middles of the glyph before the word and the one after it, which a
// redaction keeps, and over a corner of the one after that. The check holds each glyph by its
// own box along its axes: the redaction passes, and a glyph left under the area, or one beside
// the word taken, is caught.
TEST_F(ReadBack, ATurnedLineIsHeldAlongItsOwnAxes) {
  const std::string turned = "0.707107 0.707107 -0.707107 0.707107 150 420 Tm ";
  RbPage page;
  page.band.clear();
  page.first_line = turned + "(Before " + kRbWord + " after it.) Tj";
  before = page.pdf();
  ts::write_bytes(dir / "turned.pdf", before);
  areas = marker_areas(dir / "turned.pdf", kRbWord);
  ASSERT_EQ(areas.size(), 1u);
  const std::string word = std::to_string(kRbWordWidth), rest = std::to_string(kRbWordWidth - kRbFirstLetterWidth);
  struct Case {
    const char* what;
    std::string line;
    bool readable;
    bool changed;
  };
  const Case cases[] = {
      {"as redacted", "[(Before ) -" + word + " ( after it.)] TJ", false, false},
      {"its first glyph kept", "[(Before S) -" + rest + " ( after it.)] TJ", true, false},
      // "f" (278 wide) after "a" (556): the area reaches into the box round it, not into its own.
      {"the second glyph after it taken", "[(Before ) -" + word + " ( a) -278 (ter it.)] TJ", false, true},
      {"the line after it moved on by two points",
       "[(Before ) -" + std::to_string(kRbWordWidth + 167) + " ( after it.)] TJ", false, true},
  };
  for (const Case& c : cases) {
    RbPage after = rb_redacted(areas[0].rect);
    after.band.clear();
    after.first_line = turned + c.line;
    const auto checked = check(after);
    EXPECT_EQ(checked.still_readable, c.readable ? areas : std::vector<services::RedactArea>{}) << c.what;
    EXPECT_EQ(checked.changed_outside, c.changed ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{})
        << c.what;
  }
}

TEST_F(ReadBack, WhatIsLeftOfTheWordUnderTheAreaIsCaught) {
  struct Fault {
    const char* what;
    void (*spoil)(RbPage&);
  };
  const Fault faults[] = {
      // Its first glyph, under the box: the page looks redacted.
      {"a covered glyph kept",
       [](RbPage& p) {
         p.first_line = "[(Before S) -" + std::to_string(kRbWordWidth - kRbFirstLetterWidth) + " ( after it.)] TJ";
       }},
      // The word, shown where no reader draws it.
      {"the word in a form the page does not draw",
       [](RbPage& p) {
         p.xobjects = "/XObject << /Fx 10 0 R >>";
         p.extra.push_back(
             {10, rb_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 9 0 R >> >>",
                            "BT /F1 12 Tf 0 5 Td (" + kRbWord + ") Tj ET")});
       }},
      {"the word in a hidden note over the area",
       [](RbPage& p) {
         p.annots = "/Annots [11 0 R]";
         p.extra.push_back(
             {11, "<< /Type /Annot /Subtype /Square /F 2 /Rect [72 690 400 715] /Contents (" + kRbWord + ") >>"});
       }},
      {"the word in a text run of its own, drawn white",
       [](RbPage& p) { p.cover += " 1 g BT /F1 1 Tf 500 100 Td (" + kRbWord + ") Tj ET"; }},
  };
  for (const Fault& fault : faults) {
    RbPage after = rb_redacted(areas[0].rect);
    fault.spoil(after);
    const auto checked = check(after);
    EXPECT_EQ(checked.still_readable, areas) << fault.what;
  }
}

// ---- Words that annotations draw.

const std::string kRbMarker = kMarker;

// A FreeText note and a filled text field, each drawing the marker between two words, under a
// line of page text.
std::vector<std::uint8_t> rb_annotated() {
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 300 30] /Resources << /Font << /Helv 9 0 R >> >>";
  return ts::build_pdf(RbObjects{
      {1,
       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R] /DA (/Helv 0 Tf 0 g) "
       "/DR << /Font << /Helv 9 0 R >> >> >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 9 0 R >> >> /Annots [11 0 R 12 0 R] >>"},
      {4, rb_stream("", "BT /F1 12 Tf 72 720 Td (Annotations below.) Tj ET")},
      {9, kRbFont},
      {11,
       "<< /Type /Annot /Subtype /FreeText /Rect [72 600 372 630] /F 4 /DA (/Helv 12 Tf 0 g) "
       "/Contents (Note " +
           kRbMarker + " kept) /AP << /N 13 0 R >> >>"},
      {12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (caller) /V (Call " + kRbMarker +
               " now) /F 4 "
               "/Rect [72 500 372 530] /P 3 0 R /DA (/Helv 12 Tf 0 g) /AP << /N 14 0 R >> >>"},
      {13, rb_stream(form, "BT /Helv 12 Tf 4 10 Td (Note " + kRbMarker + " kept) Tj ET")},
      {14, rb_stream(form, "/Tx BMC q BT /Helv 12 Tf 4 10 Td (Call " + kRbMarker + " now) Tj ET Q EMC")},
  });
}

// A text entry of the page's annotation of the subtype (the rewrite may number objects anew).
std::string rb_text_entry(const doc::DocModel& model, const char* subtype, const char* key) {
  auto annots = doc::doc_page_annotations(model, 0);
  if (!annots) return "(no annotations)";
  for (pdf::ObjectRef ref : *annots) {
    const pdf::Object* object = model.document.follow(ref);
    const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
    const pdf::Object* type = dict ? dict->get("Subtype") : nullptr;
    if (!type || !type->is_name(subtype)) continue;
    const pdf::Object* value = dict->resolved(model.document, key);
    const pdf::String* string = value ? value->as_string() : nullptr;
    return string ? pdf::decode_text_string(string->bytes) : "(none)";
  }
  return "(no such annotation)";
}

// Whether the area lies within the rectangle.
bool rb_within(const util::Rect& area, const util::Rect& rect) {
  const util::Rect a = area.normalised();
  return a.x0 >= rect.x0 && a.y0 >= rect.y0 && a.x1 <= rect.x1 && a.y1 <= rect.y1;
}

TEST(RedactAnnotationWords, ANoteAndAFilledFieldLoseTheWordAndKeepTheRest) {
  RedactionCase c{"a FreeText note and a filled field", rb_annotated()};
  c.kept_annotations = {"/FreeText", "/Widget"};
  {
    ts::TempDir dir;
    ts::write_bytes(dir / "annotated.pdf", c.pdf);
    // Found where they are drawn: one hit in each annotation's rectangle.
    const auto found = marker_areas(dir / "annotated.pdf", kRbMarker);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(rb_within(found[0].rect, {72, 600, 372, 630}));
    EXPECT_TRUE(rb_within(found[1].rect, {72, 500, 372, 530}));
  }
  // Removed for good: pdftotext, mutool, the qdf grep and the pixels outside the areas
  // (redaction_checks.py), and the read-back check.
  check_redaction(c);
  const auto redacted = last_redacted();
  ASSERT_FALSE(redacted.empty());

  ts::TempDir dir;
  ts::write_bytes(dir / "redacted.pdf", redacted);
  const std::string text = ts::pdftotext(dir / "redacted.pdf");
  for (const char* word : {"Annotations below.", "Note", "kept", "Call", "now"})
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  EXPECT_EQ(text.find(kRbMarker), std::string::npos);

  auto model = doc::doc_load(redacted);
  ASSERT_TRUE(model);
  EXPECT_EQ(rb_text_entry(*model, "FreeText", "Contents"), "Note  kept");
  EXPECT_EQ(rb_text_entry(*model, "Widget", "V"), "Call  now");
}

}  // namespace
}  // namespace vellum::redact_tests
