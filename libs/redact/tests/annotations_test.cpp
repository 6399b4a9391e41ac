// Annotations an area covers in part: those that draw what they hold are redacted inside their
// appearances and lose the text they hold, which a caller that knows the covered words gives
// back without them; the others, and those covered whole, go.
#include <gtest/gtest.h>

#include "redact_fixtures.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/redact/annotations.hpp"

namespace vellum::redact {
namespace {

using test::load;
using test::one_page;

std::string appearance_stream(const std::string& bbox, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form /BBox [" + bbox +
         "] /Resources << /Font << /F1 9 0 R >> >> /Length ? >>\n"
         "stream\n" +
         content + "\nendstream";
}

// A FreeText note (20), a text field's widget (21) whose value its parent field (40) holds, a
// check box (22) with two states, a note icon (23) and a FreeText (24) that the areas cover whole.
doc::DocModel annotated_model() {
  return load(one_page(
      "", "/Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R]",
      {{9, test::kHelvetica},
       {20,
        "<< /Type /Annot /Subtype /FreeText /Rect [100 500 400 520] /Contents (Note SECRET kept) "
        "/RC (<p>Note SECRET kept</p>) /DA (/F1 10 Tf 0 g) /AP << /N 30 0 R >> >>"},
       {21,
        "<< /Type /Annot /Subtype /Widget /Parent 40 0 R /Rect [100 300 400 320] /MK << /CA (SECRET) >> "
        "/AP << /N 31 0 R >> >>"},
       {22,
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Yes /AS /Yes /Rect [100 200 120 220] "
        "/AP << /N << /Yes 32 0 R /Off 33 0 R >> >> >>"},
       {23, "<< /Type /Annot /Subtype /Text /Rect [150 480 170 500] /Contents (SECRET note) >>"},
       {24, "<< /Type /Annot /Subtype /FreeText /Rect [130 600 160 610] /Contents (SECRET) /AP << /N 34 0 R >> >>"},
       {30, appearance_stream("0 0 300 20", "BT /F1 10 Tf 2 6 Td (Note SECRET kept) Tj ET")},
       {31, appearance_stream("0 0 300 20", "/Tx BMC BT /F1 10 Tf 2 6 Td (Call SECRET now) Tj ET EMC")},
       {32, appearance_stream("0 0 20 20", "0 0 m 20 20 l S")},
       {33, appearance_stream("0 0 20 20", "0 0 m 20 0 l S")},
       {34, appearance_stream("0 0 30 10", "BT /F1 8 Tf 0 2 Td (SECRET) Tj ET")},
       {40, "<< /FT /Tx /T (field) /V (Call SECRET now) /DV (Call SECRET now) /Kids [21 0 R] >>"},
       {41, "<< /Fields [40 0 R 22 0 R] >>"}},
      "/AcroForm 41 0 R"));
}

// "Note " and "Call " in Helvetica 10 end at x 123.9 and 123.35 from 102; SECRET takes 40.56.
const std::vector<PageArea> kOverWords = {
    {0, {125, 495, 166.5, 525}},  // SECRET of the note, and the icon below it
    {0, {124, 295, 166, 325}},    // SECRET of the field
    {0, {90, 190, 110, 230}},     // the left half of the check box
    {0, {120, 590, 170, 620}},    // the small note whole
};

std::string text_of_entry(const doc::DocModel& model, pdf::ObjectRef ref, const char* key) {
  const pdf::Dictionary dict = test::dict(model, ref);
  const pdf::Object* value = dict.get(key);
  if (!value) return "(none)";
  const pdf::String* string = value->as_string();
  return string ? pdf::decode_text_string(string->bytes) : "(not a string)";
}

std::string stream_text(const doc::DocModel& model, pdf::ObjectRef ref) {
  auto data = doc::doc_stream_content(model, ref);
  return data ? std::string(data->begin(), data->end()) : "";
}

TEST(RedactAnnotations, CoveredInPartTheyKeepWhatTheAreaLeavesOfTheirAppearance) {
  doc::DocModel model = annotated_model();
  const doc::DocModel before = model;
  ASSERT_TRUE(redact_areas(model, kOverWords, {1, 1, 1}));
  auto annots = doc::doc_page_annotations(model, 0);
  ASSERT_TRUE(annots);
  // The icon and the note covered whole went; the three that draw what they hold stay.
  EXPECT_EQ(*annots, (std::vector<pdf::ObjectRef>{{20, 0}, {21, 0}, {22, 0}}));

  const pdf::Dictionary note = test::dict(model, {20, 0});
  const auto note_ap = note.dict_at(model.document, "AP")->ref_at("N");
  ASSERT_TRUE(note_ap);
  EXPECT_NE(*note_ap, (pdf::ObjectRef{30, 0}));
  const std::string note_content = stream_text(model, *note_ap);
  EXPECT_EQ(note_content.find("SECRET"), std::string::npos) << note_content;
  EXPECT_NE(note_content.find("Note"), std::string::npos) << note_content;
  EXPECT_NE(note_content.find("kept"), std::string::npos) << note_content;
  const pdf::Dictionary widget = test::dict(model, {21, 0});
  const auto field_ap = widget.dict_at(model.document, "AP")->ref_at("N");
  ASSERT_TRUE(field_ap);
  EXPECT_EQ(stream_text(model, *field_ap).find("SECRET"), std::string::npos);
  // Each state of the check box has its own redacted copy, the state names kept.
  const pdf::Dictionary box = test::dict(model, {22, 0});
  const pdf::Dictionary* states = box.dict_at(model.document, "AP")->dict_at(model.document, "N");
  ASSERT_TRUE(states);
  EXPECT_EQ(states->keys(), (std::vector<std::string>{"Off", "Yes"}));
  EXPECT_NE(states->ref_at("Yes"), (pdf::ObjectRef{32, 0}));
  EXPECT_NE(states->ref_at("Off"), (pdf::ObjectRef{33, 0}));
  EXPECT_EQ(box.name_at(model.document, "AS")->bytes, "Yes");
  EXPECT_EQ(box.name_at(model.document, "V")->bytes, "Yes");  // a state, no text

  // Nothing says which words of their text lay under the areas: it goes.
  EXPECT_EQ(text_of_entry(model, {20, 0}, "Contents"), "(none)");
  EXPECT_EQ(text_of_entry(model, {20, 0}, "RC"), "(none)");
  EXPECT_EQ(text_of_entry(model, {40, 0}, "V"), "(none)");
  EXPECT_EQ(text_of_entry(model, {40, 0}, "DV"), "(none)");
  EXPECT_FALSE(widget.dict_at(model.document, "MK")->get("CA"));
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));

  // Given the words, the entries come back without them.
  restore_annotation_text(model, before, kOverWords, {{0, {"SECRET"}}});
  EXPECT_EQ(text_of_entry(model, {20, 0}, "Contents"), "Note  kept");
  EXPECT_EQ(text_of_entry(model, {20, 0}, "RC"), "<p>Note  kept</p>");
  EXPECT_EQ(text_of_entry(model, {40, 0}, "V"), "Call  now");
  EXPECT_EQ(text_of_entry(model, {40, 0}, "DV"), "Call  now");
  const pdf::Dictionary restored = test::dict(model, {21, 0});
  EXPECT_EQ(restored.dict_at(model.document, "MK")->get("CA")->as_string()->bytes, "");
  EXPECT_FALSE(test::saved_file_holds(model, "SECRET"));
  EXPECT_TRUE(test::saved_file_holds(model, "kept"));
}

TEST(RedactAnnotations, WhatTheAreaMissesOfThemStaysAsItWas) {
  // An area beside the note's words: its appearance has nothing there, and its text stays.
  doc::DocModel model = annotated_model();
  const std::vector<PageArea> beside = {{0, {300, 505, 350, 515}}};
  ASSERT_TRUE(redact_areas(model, beside, {1, 1, 1}));
  const pdf::Dictionary note = test::dict(model, {20, 0});
  EXPECT_EQ(note.dict_at(model.document, "AP")->ref_at("N"), (pdf::ObjectRef{30, 0}));
  EXPECT_EQ(text_of_entry(model, {20, 0}, "Contents"), "Note SECRET kept");
}

TEST(RedactAnnotations, OnesWhoseAppearanceCannotBeRedactedGoWhole) {
  // No appearance (the viewer would draw the text itself), and an appearance without a BBox.
  doc::DocModel model =
      load(one_page("", "/Annots [20 0 R 21 0 R]",
                    {{20, "<< /Type /Annot /Subtype /FreeText /Rect [100 500 400 520] /Contents (Note SECRET kept) >>"},
                     {21, "<< /Type /Annot /Subtype /Square /Rect [100 300 400 320] /AP << /N 30 0 R >> >>"},
                     {30, "<< /Length ? >>\nstream\n0 0 m 300 20 l S\nendstream"}}));
  const std::vector<PageArea> across = {{0, {120, 290, 160, 530}}};
  ASSERT_TRUE(redact_areas(model, across, {1, 1, 1}));
  auto annots = doc::doc_page_annotations(model, 0);
  ASSERT_TRUE(annots);
  EXPECT_TRUE(annots->empty());
}

}  // namespace
}  // namespace vellum::redact
