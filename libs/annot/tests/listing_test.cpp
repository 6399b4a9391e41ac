/*
 * Builds small PDFs in memory, loads them into a document model and checks how a page's
 * annotations are read, how their text is decoded and how one is deleted. The fixtures set the
 * object numbers, and the expected ids, page indexes and serialized strings rest on them. Reading
 * goes through read_page_annotations, which also lists dictionaries written straight into Annots,
 * while doc_page_annotations gives the referenced ones alone, so the two counts differ on purpose.
 * The deletion tests edit a model in place and then read it again, so the order of their steps
 * matters.
 */
#include "vellum/annot/listing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vellum/doc/annotations.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::annot {
namespace {

namespace ts = vellum::testsupport;
using doc::ObjectRef;

// EXPECT stands here because ASSERT returns without a value and cannot be used in a function that
// returns one. The fixtures must therefore be loadable: the result is dereferenced right after the
// check.
doc::DocModel load(const std::vector<ts::NumberedObject>& objects) {
  auto model = doc::doc_load(ts::build_pdf(objects));
  EXPECT_TRUE(model) << model.error().message();
  return *std::move(model);
}

// Two pages: page 0 (object 3) with the annotations under test, page 1 (object 4) with one note.
doc::DocModel annotated() {
  // Page 0 holds twelve entries, eleven references and one direct dictionary, and the deletion
  // tests count on both numbers. Object 30 is a field and its widget in one and stands in Fields
  // itself. Object 32 is a widget reached only through its parent field 31, which is on no page.
  return load({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [30 0 R 31 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
       "/Annots [10 0 R << /Subtype /Text >> 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 30 0 R 32 0 R] "
       ">>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [20 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Highlight /Rect [10 20 30 40] /Contents <FEFF00480069> >>"},
      {11, "<< /Type /Annot /Subtype /Text /Rect [10 20 30] /Contents (H\xe9) >>"},
      {12, "<< /Type /Annot /Subtype /Square /Rect 40 0 R /Contents (x\x80) >>"},
      {13, "<< /Type /Annot /Subtype (Link) /Rect [1.5 2 3 4] /A << /S /URI /URI (https://example.com) >> >>"},
      {14, "<< /Type /Annot /Subtype /Link /Rect [72 700 144 712] /Dest [4 0 R /XYZ 0 0 0] >>"},
      {15, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (https://a.example/) >> >>"},
      {16, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
      {17, "<< /Type /Annot /Subtype 41 0 R /Rect [0 0 1 1] /Contents 42 0 R >>"},
      {18, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 1 1] /Contents <FEFF004800> >>"},
      {20, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>"},
      {30, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 100 200 120] >>"},
      {31, "<< /FT /Btn /T (group) /Kids [32 0 R] >>"},
      {32, "<< /Type /Annot /Subtype /Widget /Parent 31 0 R /Rect [100 140 110 150] >>"},
      {40, "[1 2 3 4]"},
      {41, "/Ink"},
      {42, "(by reference)"},
  });
}

// Turns the rectangle into array text in the order x0, y0, x1, y1, so that a row can state it as
// one string. Whole numbers keep a decimal, as in 10.0.
std::string text(const util::Rect& r) {
  return pdf::serialize_object(
      pdf::Object(pdf::Array{pdf::Object(r.x0), pdf::Object(r.y0), pdf::Object(r.x1), pdf::Object(r.y1)}));
}

TEST(Listing, EveryAnnotationInOrder) {
  // The model is a temporary that is gone after this statement, so the checks below need a list
  // that holds its own data.
  auto list = read_page_annotations(annotated(), 0);
  ASSERT_TRUE(list) << list.error().message();
  struct Row {
    ObjectRef id;
    std::string subtype;
    std::string rect;
    std::optional<std::string> contents;
    std::optional<doc::LinkTarget> link;
  };
  // The rows follow the order of Annots. Object 10's text starts with the byte order mark FEFF,
  // then 0048 and 0069 give "Hi". A Rect that is not a direct array of four numbers becomes all
  // zeros and the annotation is still listed. Object 14 points at object 4, the second kid, hence
  // page index 1. Object 16 is a Link with neither Dest nor A, so its link stays empty.
  const std::vector<Row> rows = {
      {{10, 0}, "Highlight", "[10.0 20.0 30.0 40.0]", "Hi", {}},
      {{0, 0}, "Text", "[0.0 0.0 0.0 0.0]", {}, {}},            // written in Annots itself
      {{11, 0}, "Text", "[0.0 0.0 0.0 0.0]", "H\u00e9", {}},    // three numbers; not UTF-8
      {{12, 0}, "Square", "[0.0 0.0 0.0 0.0]", "x\u2022", {}},  // Rect through a reference; PDFDocEncoding
      {{13, 0}, "", "[1.5 2.0 3.0 4.0]", {}, {}},               // a string Subtype: no link
      {{14, 0}, "Link", "[72.0 700.0 144.0 712.0]", {}, doc::LinkTarget::to_page(1)},
      {{15, 0}, "Link", "[0.0 0.0 1.0 1.0]", {}, doc::LinkTarget::to_uri("https://a.example/")},
      {{16, 0}, "Link", "[0.0 0.0 1.0 1.0]", {}, {}},
      {{17, 0}, "", "[0.0 0.0 1.0 1.0]", {}, {}},           // entries held by reference are not followed
      {{18, 0}, "FreeText", "[0.0 0.0 1.0 1.0]", "H", {}},  // the odd last byte is dropped
      {{30, 0}, "Widget", "[100.0 100.0 200.0 120.0]", {}, {}},
      {{32, 0}, "Widget", "[100.0 140.0 110.0 150.0]", {}, {}},
  };
  // This has to stop the test on a mismatch, because the loop indexes the list by the row count.
  ASSERT_EQ(list->size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const AnnotationInfo& info = (*list)[i];
    // Puts the row's id into any failure message, since all rows share the same checks.
    SCOPED_TRACE(pdf::to_string(rows[i].id));
    EXPECT_EQ(info.id, rows[i].id);
    EXPECT_EQ(info.subtype, rows[i].subtype);
    EXPECT_EQ(text(info.rect), rows[i].rect);
    EXPECT_EQ(info.contents, rows[i].contents);
    EXPECT_EQ(info.link, rows[i].link);
  }
}

TEST(Listing, APageWithoutAnnotsListsNothing) {
  auto model = load({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}});
  // A missing Annots is a success with an empty list, not an error.
  EXPECT_TRUE(read_page_annotations(model, 0)->empty());
  // Page indexes start at 0, so in a document of one page index 1 is already past the end.
  auto out_of_range = read_page_annotations(model, 1);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "page index 1 out of range (document has 1 pages)");
}

// One dangling reference used to fail the page's whole listing, and the page then kept its old
// list for the whole document: nothing could be seen, followed or deleted.
TEST(Listing, PassesOverEntriesThatAreNoDictionary) {
  // Reference 99 has no object behind it and object 11 is a stream, so neither gives a dictionary.
  // The good entry 12 comes last to show that reading goes on after both.
  auto model =
      load({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 99 0 R 11 0 R 12 0 R] >>"},
            {10, "<< /Subtype /Square /Rect [0 0 1 1] >>"},
            {11, "<< /Length ? >>\nstream\nxx\nendstream"},
            {12, "<< /Subtype /Circle /Rect [0 0 1 1] >>"}});
  auto list = read_page_annotations(model, 0);
  ASSERT_TRUE(list) << list.error().message();
  // Four entries less the two passed over leaves objects 10 and 12, still in array order.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].subtype, "Square");
  EXPECT_EQ((*list)[1].subtype, "Circle");
}

TEST(TextStrings, DecodedAsTheirFormSays) {
  // The length is passed because the text holds zero bytes, at which a plain C string would end.
  // After the mark FE FF each pair of bytes is one UTF-16 unit.
  EXPECT_EQ(decode_annotation_text(std::string("\xFE\xFF\x00\x48\x00\x69", 6)), "Hi");
  // D800 opens a surrogate pair but 0041 cannot close it. Only the D800 becomes the replacement
  // character; the unit after it is still read as "A".
  EXPECT_EQ(decode_annotation_text(std::string("\xFE\xFF\xD8\x00\x00\x41", 6)), "\uFFFDA");  // unpaired surrogate
  // C3 A9 is valid UTF-8 and is taken as such, without a mark in front.
  EXPECT_EQ(decode_annotation_text("caf\xC3\xA9"), "caf\u00e9");
  // A lone 8D is not valid UTF-8, so the bytes are read as PDFDocEncoding, where 8D and 8E are the
  // curly double quotes.
  EXPECT_EQ(decode_annotation_text("\x8Dquoted\x8E"), "\u201cquoted\u201d");
  EXPECT_EQ(decode_annotation_text(""), "");
}

TEST(Deleting, TakesTheAnnotationOffItsPage) {
  doc::DocModel model = annotated();
  ASSERT_TRUE(remove_annotation(model, 0, {10, 0}));
  auto refs = *doc::doc_page_annotations(model, 0);
  EXPECT_EQ(std::count(refs.begin(), refs.end(), ObjectRef{10, 0}), 0);
  // Eleven references less one. The listing below gives 11 because it also counts the direct
  // dictionary.
  EXPECT_EQ(refs.size(), 10u);
  EXPECT_TRUE(model.document.find({10, 0}));  // the object stays
  EXPECT_EQ(read_page_annotations(model, 0)->size(), 11u);

  // What counts is the page's Annots, not whether the object exists: object 10 is still in the
  // document, yet a second deletion fails.
  auto again = remove_annotation(model, 0, {10, 0});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "annotation (10, 0) is not on the given page's /Annots array");
}

TEST(Deleting, AnAnnotationOfAnotherPageChangesNothing) {
  doc::DocModel model = annotated();
  // Object 20 is a real annotation, but on page 1. The error must leave both pages' arrays as they
  // were, which the two counts below check.
  auto wrong = remove_annotation(model, 0, {20, 0});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "annotation (20, 0) is not on the given page's /Annots array");
  EXPECT_EQ(doc::doc_page_annotations(model, 0)->size(), 11u);
  EXPECT_EQ(doc::doc_page_annotations(model, 1)->size(), 1u);
}

// Some producers write every annotation into the page's Annots itself: such a page's comments
// are listed, named by their place among the direct ones, and can be deleted one by one.
doc::DocModel written_in_annots() {
  // Page 0 mixes four direct dictionaries with a reference and the integer 7, which is no
  // annotation. Page 1 holds its Annots as a separate array object, 11, so reading and deleting
  // have to go through a reference there.
  return load({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [<< /Subtype /Square /Rect [0 0 5 5] >> 10 0 R "
       "<< /Subtype /Text /Rect [1 1 2 2] /Contents (first) >> 7 "
       "<< /Subtype /Link /Rect [3 3 4 4] /Dest [4 0 R /Fit] >> << /Subtype /Text /Contents (last) >>] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 11 0 R >>"},
      {10, "<< /Subtype /Circle /Rect [0 0 1 1] >>"},
      {11, "[<< /Subtype /Text /Contents (in an array object) >>]"},
  });
}

// Gives one string for each annotation: id, subtype and, where present, the contents. The page
// must be readable, as the result is used unchecked.
std::vector<std::string> listed_ids(const doc::DocModel& model, std::uint32_t page) {
  std::vector<std::string> out;
  // Kept in a variable so that the list outlives the loop; a temporary dereferenced in the loop
  // header could be destroyed before the first pass.
  const auto listed = read_page_annotations(model, page);
  for (const AnnotationInfo& info : *listed)
    out.push_back(pdf::to_string(info.id) + " " + info.subtype + (info.contents ? " " + *info.contents : ""));
  return out;
}

TEST(DirectAnnotations, ListedByTheirPlaceAmongTheDirectOnes) {
  const doc::DocModel model = written_in_annots();
  // A direct annotation has object number 0, and its second number counts the direct ones before
  // it. The reference and the integer do not count: the Link is at array index 4 but is named (0,
  // 2).
  EXPECT_EQ(listed_ids(model, 0), (std::vector<std::string>{"(0, 0) Square", "(10, 0) Circle", "(0, 1) Text first",
                                                            "(0, 2) Link", "(0, 3) Text last"}));
  EXPECT_EQ((*read_page_annotations(model, 0))[3].link, doc::LinkTarget::to_page(1));
  EXPECT_EQ(listed_ids(model, 1), (std::vector<std::string>{"(0, 0) Text in an array object"}));
}

TEST(DirectAnnotations, DeletedOneByOne) {
  doc::DocModel model = written_in_annots();
  // Names of direct annotations hold only until the next deletion. The Link was (0, 2) and is (0,
  // 1) from here on, so a caller with several to delete must list again or start from the highest.
  ASSERT_TRUE(remove_annotation(model, 0, {0, 1}));  // the later direct ones move up one place
  EXPECT_EQ(listed_ids(model, 0),
            (std::vector<std::string>{"(0, 0) Square", "(10, 0) Circle", "(0, 1) Link", "(0, 2) Text last"}));
  ASSERT_TRUE(remove_annotation(model, 0, {10, 0}));  // a referenced one moves no direct name
  EXPECT_EQ(listed_ids(model, 0), (std::vector<std::string>{"(0, 0) Square", "(0, 1) Link", "(0, 2) Text last"}));
  // The array's other entries stay as they were, the integer among them.
  EXPECT_EQ(pdf::serialize_object(*model.document.find({3, 0})->as_dict()->get("Annots")),
            "[<< /Rect [0 0 5 5] /Subtype /Square >> 7 << /Dest [4 0 R /Fit] /Rect [3 3 4 4] /Subtype /Link >> "
            "<< /Contents (last) /Subtype /Text >>]");

  // Two direct ones are left of the original four after one deletion plus the earlier names'
  // shift, so the old name (0, 3) of the last note no longer matches an entry.
  auto gone = remove_annotation(model, 0, {0, 3});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "annotation (0, 3) is not on the given page's /Annots array");
  ASSERT_TRUE(remove_annotation(model, 1, {0, 0}));  // an Annots array object is rewritten in place
  EXPECT_TRUE(listed_ids(model, 1).empty());
  // Object 11 keeps its number and becomes an empty array; the page's reference to it stays valid.
  EXPECT_EQ(pdf::serialize_object(*model.document.find({11, 0})), "[]");
}

// Expects the catalog as object 1 and a form with Fields, as annotated() builds them. AcroForm may
// be a direct dictionary or a reference.
std::string fields_of(const doc::DocModel& model) {
  const pdf::Dictionary* catalog = model.document.find({1, 0})->as_dict();
  const pdf::Object* form = catalog->get("AcroForm");
  const pdf::Dictionary* dict = form->as_dict() ? form->as_dict() : model.document.follow(*form)->as_dict();
  return pdf::serialize_object(*dict->get("Fields"));
}

TEST(Deleting, ATopLevelWidgetLeavesTheFieldsToo) {
  doc::DocModel model = annotated();
  // Object 30 is named in both Annots and Fields, and one call must clear both; otherwise the form
  // would still list a field whose widget is on no page.
  ASSERT_TRUE(remove_annotation(model, 0, {30, 0}));
  EXPECT_EQ(fields_of(model), "[31 0 R]");
  // A kid of a field is not a top-level field: the field tree stays.
  ASSERT_TRUE(remove_annotation(model, 0, {32, 0}));
  EXPECT_EQ(fields_of(model), "[31 0 R]");
  // Field 31 still names 32 as its kid, although the page no longer shows it.
  EXPECT_EQ(pdf::serialize_object(*model.document.find({31, 0})->as_dict()->get("Kids")), "[32 0 R]");
}

}  // namespace
}  // namespace vellum::annot
