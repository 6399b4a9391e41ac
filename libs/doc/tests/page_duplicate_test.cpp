// Page duplication on a hand-made page with every kind of annotation and field it treats apart.

#include <gtest/gtest.h>

#include <algorithm>

#include "vellum/doc/field_tree.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/pdf/text_string.hpp"
#include "doc_fixtures.hpp"
#include "page_helpers.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;
using test::dict_of;
using test::load;

// Page 3 holds: 10 a text field that is its own widget (Name; Name_2 exists elsewhere), 11 and
// 12 two widgets of the radio group 17 (whose third widget 16 is on page 4), 13 a note with its
// popup 14, 15 the field Group.Name, 21 a field with a UTF-16 name, 22 a field without T, 23 a field whose name is
// PDFDocEncoding ("A", em dash, "B"), 24 one whose name is UTF-8 with a byte-order mark, and a reference to a missing
// object.
std::vector<std::string> duplicate_fixture() {
  // Entry n - 1 is the body of object n: o[2] is page object 3, o[9] is object 10. Entries 5 to 8
  // are not assigned below, so objects 6 to 9 stay null.
  std::vector<std::string> o(24, "null");
  o[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>";
  o[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  // Eleven references but ten annotations, since nothing defines object 99. StructParents here and
  // StructParent on object 10 are present so that the test can see them dropped from the copy.
  o[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << >> >> /Contents 5 0 R "
      "/StructParents 0 /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 21 0 R 22 0 R 23 0 R 24 0 R 99 0 R] >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [16 0 R] >>";
  o[4] = "<< /Length ? >>\nstream\n0 0 m 10 10 l S\nendstream";
  o[9] =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Rect [0 0 10 10] /P 3 0 R /StructParent 1 "
      "/AP << /N 30 0 R >> >>";
  // FT repeats what the group field 17 already says, while DA appears nowhere on the group. The
  // test uses this pair to tell a redundant key from one that would be lost if the widget gave it
  // up.
  o[10] =
      "<< /Type /Annot /Subtype /Widget /Parent 17 0 R /AS /a /P 3 0 R /FT /Btn /DA (/ZaDb 0 Tf) "
      "/AP << /N << /a 31 0 R /Off 32 0 R >> >> >>";
  o[11] =
      "<< /Type /Annot /Subtype /Widget /Parent 17 0 R /AS /Off /P 3 0 R /AP << /N << /b 31 0 R /Off 32 0 R >> >> >>";
  // Popup points at an annotation of the same page and IRT at one on page 4, so one link has to be
  // redirected in the copy and the other left alone.
  o[12] = "<< /Type /Annot /Subtype /Text /Contents (note) /Popup 14 0 R /P 3 0 R /IRT 16 0 R >>";
  o[13] = "<< /Type /Annot /Subtype /Popup /Parent 13 0 R /P 3 0 R >>";
  // Its full name is Group.Name, so it does not collide with the top-level Name. It has no P
  // entry, unlike objects 10 to 14.
  o[14] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /Parent 18 0 R >>";
  o[15] = "<< /Type /Annot /Subtype /Widget /Parent 17 0 R /P 4 0 R >>";
  o[16] = "<< /FT /Btn /Ff 49152 /T (Radio) /V /a /TU (Pick one) /Kids [11 0 R 12 0 R 16 0 R] >>";
  o[17] = "<< /T (Group) /Kids [15 0 R] >>";
  // A field with no widget on any page. It takes the name Name_2, so the copy of Name has to go on
  // to Name_3.
  o[18] = "<< /FT /Tx /T (Name_2) >>";
  // Eight fields are listed; the test skips exactly that many to reach the ones a duplication
  // adds, so a field added here changes that offset.
  o[19] = "<< /Fields [10 0 R 17 0 R 18 0 R 19 0 R 21 0 R 22 0 R 23 0 R 24 0 R] /NeedAppearances true >>";
  o[20] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T <FEFF00DC006E00EF> >>";
  o[21] = "<< /Type /Annot /Subtype /Widget /FT /Tx >>";
  o[22] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T <418442> >>";
  o[23] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T <EFBBBF43C3A9> >>";
  for (int n : {30, 31, 32}) {
    o.resize(std::max<std::size_t>(o.size(), n));
    o[n - 1] = "<< /Length ? /BBox [0 0 10 10] >>\nstream\n0 g 0 0 10 10 re f\nendstream";
  }
  // Growing the list from 24 to 30 entries puts empty strings in the places of objects 25 to 29.
  // They become null here so that every number up to 32 has a body that parses.
  for (std::string& body : o)
    if (body.empty()) body = "null";
  return o;
}

// A missing key and a value that is not a reference both give a default ObjectRef, so a wrong
// dictionary shows up as a failed comparison and not as a null dereference.
ObjectRef ref_at(const pdf::Dictionary& dict, const char* key) {
  const Object* value = dict.get(key);
  return value && value->as_reference() ? *value->as_reference() : ObjectRef{};
}

// The value is resolved first, so the array may sit in the dictionary itself or behind a
// reference. A missing key or a non-array gives an empty list.
std::vector<ObjectRef> refs_at(const DocModel& model, const pdf::Dictionary& dict, const char* key) {
  const Object* value = dict.get(key);
  const Object array = value ? doc_resolve(model, *value) : Object();
  return array.as_array() ? references_in(*array.as_array()) : std::vector<ObjectRef>{};
}

// Decodes T to text, so names written in different encodings can be compared with one kind of
// literal. The marker keeps a missing T apart from an empty name.
std::string name_of(const pdf::Dictionary& dict) {
  const Object* t = dict.get("T");
  return t && t->as_string() ? pdf::decode_text_string(t->as_string()->bytes) : "<none>";
}

TEST(PageDuplicate, CopiesThePageWithItsAnnotationsAndFields) {
  DocModel model = load(duplicate_fixture());
  auto index = doc_duplicate_page(model, 0);
  ASSERT_TRUE(index) << index.error().message();
  // The result is the index of the copy, which goes directly after its source: source 0, copy 1,
  // and the old second page moves to 2.
  EXPECT_EQ(*index, 1u);
  const auto pages = doc_page_list(model);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (ObjectRef{3, 0}));
  EXPECT_EQ(pages[2], (ObjectRef{4, 0}));
  const ObjectRef copy_ref = pages[1];
  const pdf::Dictionary copy = dict_of(model, copy_ref);
  // The key ties a page to its entry in the structure tree's parent tree, so two pages carrying
  // the same number would claim the same tagged content.
  EXPECT_FALSE(copy.contains("StructParents"));
  EXPECT_EQ(*copy.get("Resources"), *dict_of(model, {3, 0}).get("Resources")) << "resources are shared";
  const ObjectRef contents = ref_at(copy, "Contents");
  EXPECT_NE(contents, (ObjectRef{5, 0})) << "the content stream is a copy";
  EXPECT_EQ(doc_stream_content(model, contents).value(), doc_stream_content(model, {5, 0}).value());

  const auto annots = refs_at(model, copy, "Annots");
  ASSERT_EQ(annots.size(), 10u) << "the missing annotation is left out";
  // Listed in the order of the page's Annots, without 99. The copies keep that order, so annots[i]
  // is the copy of source[i], which the bindings and indexes below rely on.
  const std::vector<ObjectRef> source{{10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
                                      {15, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}};
  for (std::size_t i = 0; i < annots.size(); ++i) {
    EXPECT_EQ(std::count(source.begin(), source.end(), annots[i]), 0) << "annotation " << i << " is a new object";
    const pdf::Dictionary annot = dict_of(model, annots[i]);
    // P must name the new page even where the source annotation had none, as with 15 and 21 to 24.
    EXPECT_EQ(ref_at(annot, "P"), copy_ref) << "annotation " << i;
    EXPECT_FALSE(annot.contains("StructParent"));
  }
  // The tuple holds the dictionaries by value and the const reference keeps it alive to the end of
  // the test, so these names do not depend on later changes to the model.
  const auto& [name, radio_a, radio_b, note, popup, grouped, utf16, bare, pdfdoc, utf8] = std::tuple{
      dict_of(model, annots[0]), dict_of(model, annots[1]), dict_of(model, annots[2]), dict_of(model, annots[3]),
      dict_of(model, annots[4]), dict_of(model, annots[5]), dict_of(model, annots[6]), dict_of(model, annots[7]),
      dict_of(model, annots[8]), dict_of(model, annots[9])};

  // Names: unique against every full name, decoded from any text-string form, stored as text strings.
  struct Case {
    const pdf::Dictionary& field;
    std::string partial;
  };
  // Numbering starts at _2 and takes the first free full name. Name gives Name_3 because Name_2
  // exists, while Group.Name may become Group.Name_2, since the top-level Name_2 has a different
  // full name. A field without T is named from the base "field" and still gets a suffix.
  for (const Case& c : {Case{name, "Name_3"}, Case{grouped, "Name_2"}, Case{utf16, "\u00DCn\u00EF_2"},
                        Case{bare, "field_2"}, Case{pdfdoc, "A\u2014B_2"}, Case{utf8, "C\u00E9_2"}}) {
    EXPECT_EQ(name_of(c.field), c.partial);
    EXPECT_EQ(*c.field.get("T"), pdf::pdf_text_string(c.partial));
  }
  EXPECT_EQ(field_full_name(model.document, annots[5]), "Group.Name_2");
  // The copy joins the same parent field as its original, and the parent has to list it in Kids as
  // well, after the original; the two directions must agree.
  EXPECT_EQ(ref_at(grouped, "Parent"), (ObjectRef{18, 0}));
  EXPECT_EQ(refs_at(model, dict_of(model, {18, 0}), "Kids"), (std::vector<ObjectRef>{{15, 0}, annots[5]}));

  // Appearance streams are copies; the note and its popup point at each other's copies.
  const ObjectRef appearance = ref_at(*name.get("AP")->as_dict(), "N");
  EXPECT_NE(appearance, (ObjectRef{30, 0}));
  EXPECT_TRUE(model.document.find(appearance)->as_stream());
  // Both ends of the pair are on the copied page, so each link is redirected. A link left as it
  // was would tie the copied note to the original's popup.
  EXPECT_EQ(ref_at(note, "Popup"), annots[4]);
  EXPECT_EQ(ref_at(popup, "Parent"), annots[3]);
  EXPECT_EQ(ref_at(note, "IRT"), (ObjectRef{16, 0})) << "an annotation elsewhere stays the target";

  // The radio group: one new field with the group's keys and the two widgets of this page.
  const ObjectRef group = ref_at(radio_a, "Parent");
  EXPECT_EQ(ref_at(radio_b, "Parent"), group);
  const pdf::Dictionary radio = dict_of(model, group);
  EXPECT_EQ(name_of(radio), "Radio_2");
  EXPECT_EQ(*radio.get("Ff"), Object(49152));
  EXPECT_EQ(*radio.get("V"), Object::name("a"));
  EXPECT_TRUE(radio.contains("TU"));
  // Widget 16 sits on page 4, so it stays with the old group and is not among the new field's
  // kids.
  EXPECT_EQ(refs_at(model, radio, "Kids"), (std::vector<ObjectRef>{annots[1], annots[2]}));
  EXPECT_EQ(*radio_a.get("AS"), Object::name("a"));
  EXPECT_FALSE(radio_a.contains("FT")) << "the new field holds FT";
  EXPECT_EQ(*radio_a.get("DA"), Object::literal("/ZaDb 0 Tf")) << "the field has no DA: the widget keeps its own";
  // With several states, N is a dictionary of streams and not a stream, so copying has to go one
  // level deeper than for the text field above.
  const ObjectRef on = ref_at(*radio_a.get("AP")->as_dict()->get("N")->as_dict(), "a");
  EXPECT_NE(on, (ObjectRef{31, 0}));

  // The form lists the new top-level fields after the old ones.
  const auto fields = refs_at(model, dict_of(model, {20, 0}), "Fields");
  // Six new entries in page order. The two radio widgets are represented by their group, the copy
  // of Group.Name hangs below Group, and the note and popup are not fields.
  EXPECT_EQ(std::vector<ObjectRef>(fields.begin() + 8, fields.end()),
            (std::vector<ObjectRef>{annots[0], group, annots[6], annots[7], annots[8], annots[9]}));

  // A second copy sees the names the first one chose.
  ASSERT_TRUE(doc_duplicate_page(model, 0));
  // The second copy also lands at index 1 and pushes the first one to index 2. Name_2 and Name_3
  // are now taken, hence Name_4, and likewise Group.Name_3 below.
  const pdf::Dictionary second = dict_of(model, doc_page_list(model)[1]);
  const auto second_annots = refs_at(model, second, "Annots");
  EXPECT_EQ(name_of(dict_of(model, second_annots[0])), "Name_4");
  EXPECT_EQ(field_full_name(model.document, second_annots[5]), "Group.Name_3");
  EXPECT_EQ(doc_page_list(model).size(), 4u);
}

// Widgets that no form reaches (a page taken out of a form by an old tool) are copied as they
// are: making a form for the copies alone would leave the originals outside it.
TEST(PageDuplicate, WidgetsOutsideAnyFormStayPlainAnnotations) {
  // The catalog has no AcroForm, though widget 4 still has a parent field, object 6, that lists it
  // as a kid.
  DocModel model = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R] >>",
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (alone) /Parent 6 0 R >>",
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (bare) >>", "<< /T (group) /Kids [4 0 R] >>"});
  ASSERT_TRUE(doc_duplicate_page(model, 0));
  const auto annots = refs_at(model, dict_of(model, doc_page_list(model)[1]), "Annots");
  ASSERT_EQ(annots.size(), 2u);
  EXPECT_EQ(name_of(dict_of(model, annots[0])), "alone");
  // The copy keeps pointing at field 6, but that field's Kids are not extended, as the last check
  // shows. Names get no suffix either.
  EXPECT_EQ(ref_at(dict_of(model, annots[0]), "Parent"), (ObjectRef{6, 0}));
  EXPECT_EQ(name_of(dict_of(model, annots[1])), "bare");
  EXPECT_FALSE(dict_of(model, {1, 0}).contains("AcroForm"));
  EXPECT_EQ(refs_at(model, dict_of(model, {6, 0}), "Kids"), (std::vector<ObjectRef>{{4, 0}}));
}

TEST(PageDuplicate, PlainPageAndErrors) {
  // The same stream stands twice in Contents; the copy must keep both entries, because the content
  // is drawn once for each.
  DocModel model =
      load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 4 0 R] >>", "<< /Length ? >>\nstream\nq Q\nendstream"});
  auto index = doc_duplicate_page(model, 0);
  ASSERT_TRUE(index);
  EXPECT_EQ(*index, 1u);
  const pdf::Dictionary copy = dict_of(model, doc_page_list(model)[1]);
  EXPECT_FALSE(copy.contains("Annots"));
  const Object* contents = copy.get("Contents");
  ASSERT_TRUE(contents && contents->as_array());
  EXPECT_EQ(contents->as_array()->size(), 2u);
  EXPECT_FALSE(dict_of(model, {1, 0}).contains("AcroForm")) << "no form is made for a page without fields";
  EXPECT_EQ(*dict_of(model, {2, 0}).get("Count"), Object(2));
  // The count in the message is 2 because the duplication above has already added a page.
  EXPECT_EQ(doc_duplicate_page(model, 5).error().message(), "page index 5 out of range (document has 2 pages)");

  // Object 9 does not exist. Missing page content fails the duplication, whereas a missing
  // annotation is left out.
  DocModel dangling = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>"});
  EXPECT_EQ(doc_duplicate_page(dangling, 0).error().kind, DocError::Kind::Load);
}

}  // namespace
}  // namespace vellum::doc
