/*
 * Tests the calls that list, add and remove page annotations, and those that edit the AcroForm, on
 * small documents built from strings. An object's number is its place in the list handed to load,
 * counted from 1, and the expected references rest on that. The table tests load one model per
 * case, and those that both add and remove do each on its own copy. Results are read back from the
 * model's objects, and where an edit must change nothing the whole object table is compared.
 */
#include "vellum/doc/annotations.hpp"

#include <gtest/gtest.h>

#include "vellum/doc/acroform.hpp"
#include "doc_fixtures.hpp"
#include "page_helpers.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

using test::load;

// Returns a copy, so a test can hold an object's earlier state and compare it after an edit. A
// missing object gives a default Object and not a failure.
pdf::Object object_of(const DocModel& model, ObjectRef ref) {
  const pdf::Object* found = model.document.find(ref);
  return found ? *found : pdf::Object{};
}

std::vector<ObjectRef> refs(std::initializer_list<std::uint32_t> numbers) {
  std::vector<ObjectRef> out;
  for (std::uint32_t n : numbers) out.push_back(ObjectRef{n, 0});
  return out;
}

// One page (3 0 R) whose Annots is given; annotations are objects 4 and 5, an array object 6.
DocModel page_with_annots(const std::string& annots) {
  // The last entry makes 7 0 R the number 42, for the error cases. Nothing is numbered 8 or above,
  // so 9 0 R dangles. A new object in this list would shift the numbers the tests use.
  return load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + annots + " >>",
               "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>",
               "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>", "[4 0 R]", "42"});
}

struct AnnotsCase {
  const char* name;
  std::string annots;
  // References alone, in the order of the array and with repeats kept.
  std::vector<ObjectRef> listed;
  std::vector<ObjectRef> after_adding_5;  // listing after adding 5 0 R
  // When false, the removal must fail with AnnotationNotOnPage and leave every object as it was.
  bool removing_4_works;
  std::vector<ObjectRef> after_removing_4;  // listing after removing 4 0 R (when it works)
};

TEST(DocPageAnnotations, EveryFormOfAnnots) {
  // A direct value that is not an array lists as empty and is replaced by a new array on adding.
  // Adding does not look for an existing entry: [4 5 4] becomes [4 5 4 5]. Removing takes out each
  // occurrence, so the same list without 4 is [5].
  const AnnotsCase cases[] = {
      {"direct array", "/Annots [4 0 R]", refs({4}), refs({4, 5}), true, {}},
      {"indirect array", "/Annots 6 0 R", refs({4}), refs({4, 5}), true, {}},
      {"absent", "", {}, refs({5}), false, {}},
      {"a dictionary", "/Annots << /X 1 >>", {}, refs({5}), false, {}},
      {"a number", "/Annots 12", {}, refs({5}), false, {}},
      {"twice the same", "/Annots [4 0 R 5 0 R 4 0 R]", refs({4, 5, 4}), refs({4, 5, 4, 5}), true, refs({5})},
      {"non-reference entries", "/Annots [1 4 0 R /X]", refs({4}), refs({4, 5}), true, {}},
  };
  for (const AnnotsCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocModel model = page_with_annots(c.annots);
    auto listed = doc_page_annotations(model, 0);
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(*listed, c.listed);

    DocModel added = model;
    ASSERT_TRUE(doc_add_page_annotation(added, 0, {5, 0}));
    EXPECT_EQ(doc_page_annotations(added, 0).value(), c.after_adding_5);

    DocModel removed = model;
    auto result = doc_remove_page_annotation(removed, 0, {4, 0});
    EXPECT_EQ(result.has_value(), c.removing_4_works);
    if (result) {
      EXPECT_EQ(doc_page_annotations(removed, 0).value(), c.after_removing_4);
    } else {
      EXPECT_EQ(result.error().kind, DocError::Kind::AnnotationNotOnPage);
      EXPECT_EQ(result.error().message(), "annotation (4, 0) is not on the given page's /Annots array");
      // Comparing the whole table also catches an edit that changed something before it reported
      // the error.
      EXPECT_EQ(removed.document.objects, model.document.objects) << "nothing is written";
    }
  }
}

TEST(DocPageAnnotations, IndirectArrayChangesLeaveThePageAlone) {
  DocModel model = page_with_annots("/Annots 6 0 R");
  // Copied before the edits. Object 6 goes from [4] to [4 5], then [5], then [], while the page
  // must keep its reference to it.
  const pdf::Object page = object_of(model, {3, 0});
  ASSERT_TRUE(doc_add_page_annotation(model, 0, {5, 0}));
  ASSERT_TRUE(doc_remove_page_annotation(model, 0, {4, 0}));
  EXPECT_EQ(object_of(model, {3, 0}), page);
  EXPECT_EQ(object_of(model, {6, 0}), pdf::Object(pdf::Array{pdf::Object(ObjectRef{5, 0})}));
  ASSERT_TRUE(doc_remove_page_annotation(model, 0, {5, 0}));
  EXPECT_EQ(object_of(model, {6, 0}), pdf::Object(pdf::Array{})) << "an emptied array stays";
}

TEST(DocPageAnnotations, NonReferenceEntriesKeepTheirPlace) {
  // The listing leaves out 1 and /X, so a removal that rebuilt the array from the listed
  // references would lose them. The stored array has to be edited itself.
  DocModel model = page_with_annots("/Annots [1 4 0 R /X 5 0 R]");
  ASSERT_TRUE(doc_remove_page_annotation(model, 0, {4, 0}));
  const pdf::Object page = object_of(model, {3, 0});
  EXPECT_EQ(*page.as_dict()->get("Annots"),
            pdf::Object(pdf::Array{pdf::Object(1), pdf::Object::name("X"), pdf::Object(ObjectRef{5, 0})}));
}

TEST(DocPageAnnotations, Errors) {
  DocModel model = page_with_annots("/Annots 7 0 R");  // 7 0 R is the number 42
  // A reference to an object of the wrong kind is an error, unlike the direct number 12 in the
  // table above, which counts as an empty list.
  EXPECT_EQ(doc_page_annotations(model, 0).error().message(), "object (7, 0) is not a dictionary");
  EXPECT_EQ(doc_add_page_annotation(model, 0, {4, 0}).error().kind, DocError::Kind::NotADictionary);
  // Indexes count from 0, so in a document of one page 1 is the first index out of range.
  EXPECT_EQ(doc_page_annotations(model, 1).error().message(), "page index 1 out of range (document has 1 pages)");
  DocModel dangling = page_with_annots("/Annots 9 0 R");
  // A reference to an object that does not exist is reported as such, not as an annotation missing
  // from the page.
  EXPECT_EQ(doc_remove_page_annotation(dangling, 0, {4, 0}).error().kind, DocError::Kind::Load);
}

// --- AcroForm --------------------------------------------------------------------------------

DocModel with_catalog(const std::string& catalog_extra, std::vector<std::string> more = {}) {
  // The catalog is object 1, an empty page tree 2 and two text fields 3 and 4, so the objects in
  // more start at 5. No page is needed, as the form calls work from the catalog.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
                                      "<< /Type /Pages /Kids [] /Count 0 >>", "<< /FT /Tx /T (a) >>",
                                      "<< /FT /Tx /T (b) >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return load(objects);
}

pdf::Dictionary acroform_of(const DocModel& model) {
  const pdf::Object catalog = object_of(model, {1, 0});
  const pdf::Object* entry = catalog.as_dict()->get("AcroForm");
  // EXPECT, because a function that returns a value cannot use ASSERT; the line after it then
  // guards the dereference. Callers should expect an AcroForm in an object of its own, since one
  // written directly in the catalog fails here.
  EXPECT_TRUE(entry && entry->as_reference()) << "the catalog refers to its AcroForm";
  if (!entry || !entry->as_reference()) return {};
  // The dictionary is copied out within the expression, while the temporary object it belongs to
  // is still alive.
  return object_of(model, *entry->as_reference()).as_dict() ? *object_of(model, *entry->as_reference()).as_dict()
                                                            : pdf::Dictionary{};
}

std::vector<ObjectRef> fields_of(const DocModel& model) {
  const pdf::Dictionary form = acroform_of(model);
  const pdf::Object* fields = form.get("Fields");
  // An absent Fields and an empty one look the same to a caller. A test that cares which it is has
  // to read the form itself.
  if (!fields) return {};
  const pdf::Object resolved = doc_resolve(model, *fields);
  return resolved.as_array() ? references_in(*resolved.as_array()) : std::vector<ObjectRef>{};
}

TEST(DocAcroForm, AddingAndRemovingFields) {
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> more;
    std::vector<ObjectRef> after_adding_4;
    // When false the call still succeeds and answers false, unlike removing an annotation that is
    // not on the page, which is an error.
    bool removes_3;
    std::vector<ObjectRef> after_removing_3;
  };
  // As with annotations, repeats are kept on adding and all removed together: [3 4 3] becomes [3 4
  // 3 4] with 4 added, and [4] with 3 removed. A direct AcroForm or Fields of the wrong kind is
  // replaced on adding and counts as holding no fields on removing.
  const Case cases[] = {
      {"no AcroForm", "", {}, refs({4}), false, {}},
      {"direct AcroForm", "/AcroForm << /Fields [3 0 R] /DA (/Helv 0 Tf 0 g) >>", {}, refs({3, 4}), true, {}},
      {"indirect AcroForm",
       "/AcroForm 5 0 R",
       {"<< /Fields [3 0 R 4 0 R 3 0 R] >>"},
       refs({3, 4, 3, 4}),
       true,
       refs({4})},
      {"indirect Fields", "/AcroForm 5 0 R", {"<< /Fields 6 0 R >>", "[3 0 R]"}, refs({3, 4}), true, {}},
      {"Fields of another kind", "/AcroForm 5 0 R", {"<< /Fields 7 >>"}, refs({4}), false, {}},
      {"AcroForm of another kind", "/AcroForm 7", {}, refs({4}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocModel model = with_catalog(c.catalog, c.more);
    DocModel added = model;
    ASSERT_TRUE(doc_add_form_field(added, {4, 0}));
    EXPECT_EQ(fields_of(added), c.after_adding_4);

    DocModel removed = model;
    auto result = doc_remove_form_field(removed, {3, 0});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, c.removes_3);
    if (c.removes_3) {
      EXPECT_EQ(fields_of(removed), c.after_removing_3);
    } else {
      EXPECT_EQ(removed.document.objects, model.document.objects) << "nothing is written or made";
    }
  }
}

TEST(DocAcroForm, DirectAcroFormIsMovedWithItsEntries) {
  DocModel model = with_catalog("/AcroForm << /Fields [3 0 R] /DA (/Helv 0 Tf 0 g) >>");
  // Removing a field is enough to move a direct AcroForm into its own object; acroform_of checks
  // that the catalog now refers to it.
  ASSERT_TRUE(doc_remove_form_field(model, {3, 0}).value());
  const pdf::Dictionary form = acroform_of(model);
  EXPECT_TRUE(form.get("DA")) << "the old entries moved along";
  // The emptied array stays under Fields. fields_of could not show this, as it gives an empty list
  // either way.
  EXPECT_EQ(*form.get("Fields"), pdf::Object(pdf::Array{}));

  // This form has no Fields, so the move is tested through the font call alone.
  DocModel font = with_catalog("/AcroForm << /DA (/Helv 0 Tf 0 g) >>");
  ASSERT_TRUE(doc_ensure_form_font(font, "Helv", "Helvetica"));
  EXPECT_TRUE(acroform_of(font).get("DA"));
}

TEST(DocAcroForm, EnsuringAFormFont) {
  struct Case {
    const char* name;
    std::string catalog;
    std::vector<std::string> more;
    // Whether a new font object is expected. The key Helv decides this, not its value: /Helv 12
    // counts as present, so nothing is written.
    bool adds;
  };
  const Case cases[] = {
      {"no AcroForm", "", {}, true},
      {"direct DR without Helv", "/AcroForm 5 0 R", {"<< /DR << /Font << /ZaDb 3 0 R >> >> >>"}, true},
      {"direct DR with Helv of another kind", "/AcroForm 5 0 R", {"<< /DR << /Font << /Helv 12 >> >> >>"}, false},
      {"indirect DR", "/AcroForm 5 0 R", {"<< /DR 6 0 R >>", "<< /Font 7 0 R >>", "<< /Helv 3 0 R >>"}, false},
      {"indirect DR and Font without Helv", "/AcroForm 5 0 R", {"<< /DR 6 0 R >>", "<< /Font 7 0 R >>", "<< >>"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocModel model = with_catalog(c.catalog, c.more);
    const std::uint32_t highest = model.document.max_object_number;
    const auto before = model.document.objects;
    auto form = doc_ensure_form_font(model, "Helv", "Helvetica");
    ASSERT_TRUE(form) << form.error().message();
    const bool created_form = c.catalog.empty();
    // One new object for the font and one for a form that did not exist. Without an AcroForm that
    // makes 1 + 1 = 2; with a DR that lacks Helv it is 1, so DR and Font must not get objects of
    // their own.
    EXPECT_EQ(model.document.max_object_number, highest + (c.adds ? 1 : 0) + (created_form ? 1 : 0));
    if (!c.adds) {
      EXPECT_EQ(model.document.objects, before);
    }
    // DR and Font are each resolved on the way down, since the cases hold them both directly and
    // by reference.
    const pdf::Object dr = doc_resolve(model, *acroform_of(model).get("DR"));
    const pdf::Object font = doc_resolve(model, *dr.as_dict()->get("Font"));
    ASSERT_TRUE(font.as_dict() && font.as_dict()->contains("Helv"));
    if (c.adds) {
      const pdf::Object helv = doc_resolve(model, *font.as_dict()->get("Helv"));
      ASSERT_TRUE(helv.as_dict());
      // Compares the complete key list in order, so an extra entry in the new font would fail too.
      EXPECT_EQ(helv.as_dict()->keys(), (std::vector<std::string>{"Type", "Subtype", "BaseFont"}));
      EXPECT_TRUE(helv.as_dict()->get("BaseFont")->is_name("Helvetica"));
    }
  }
  // An indirect DR is rewritten in its own object; the AcroForm stays as it was.
  DocModel model = with_catalog("/AcroForm 5 0 R", {"<< /DR 6 0 R >>", "<< /Font << >> >>"});
  const pdf::Object form = object_of(model, {5, 0});
  ASSERT_TRUE(doc_ensure_form_font(model, "ZaDb", "ZapfDingbats"));
  // Shows that the font went in through the reference: the form still holds 6 0 R and was not
  // given a direct copy of DR.
  EXPECT_EQ(object_of(model, {5, 0}), form);
  EXPECT_TRUE(object_of(model, {6, 0}).as_dict()->get("Font")->as_dict()->contains("ZaDb"));
}

TEST(DocAcroForm, SettingEntriesKeepsExistingKeysInPlace) {
  DocModel model = with_catalog("/AcroForm 5 0 R", {"<< >>"});
  pdf::Dictionary old;  // in code: the reader answers keys sorted
  old.set("Fields", pdf::Object(pdf::Array{}));
  old.set("NeedAppearances", pdf::Object(false));
  old.set("DA", pdf::Object::literal("x"));
  // Replaces the loaded empty form with one whose keys are not in sorted order, so that a later
  // reordering would show.
  doc_set_object(model, {5, 0}, pdf::Object(old));
  pdf::Dictionary entries;
  entries.set("DA", pdf::Object::literal("/Helv 0 Tf 0 g"));
  entries.set("NeedAppearances", pdf::Object(true));
  entries.set("SigFlags", pdf::Object(3));
  auto form = doc_set_acroform_entries(model, entries);
  ASSERT_TRUE(form);
  // The call answers the form's reference, which must be the existing object and not a new one.
  EXPECT_EQ(*form, (ObjectRef{5, 0}));
  const pdf::Dictionary dict = acroform_of(model);
  // The entries were set with DA first, yet DA keeps its third place: existing keys get new values
  // where they stand, and SigFlags, the one new key, goes to the end.
  EXPECT_EQ(dict.keys(), (std::vector<std::string>{"Fields", "NeedAppearances", "DA", "SigFlags"}));
  EXPECT_EQ(*dict.get("NeedAppearances"), pdf::Object(true));
  EXPECT_EQ(*dict.get("DA"), pdf::Object::literal("/Helv 0 Tf 0 g"));
}

TEST(DocAcroForm, Errors) {
  // Root is a number here and not a reference, so no catalog can be reached. All four form calls
  // must report that, even the removal, which answers plain false when there is merely no form.
  DocModel no_root = load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Root 7");
  EXPECT_EQ(doc_add_form_field(no_root, {1, 0}).error().message(), "document has no root Pages object");
  EXPECT_EQ(doc_remove_form_field(no_root, {1, 0}).error().kind, DocError::Kind::NoPagesRoot);
  EXPECT_EQ(doc_ensure_form_font(no_root, "Helv", "Helvetica").error().kind, DocError::Kind::NoPagesRoot);
  EXPECT_EQ(doc_set_acroform_entries(no_root, {}).error().kind, DocError::Kind::NoPagesRoot);

  // Fields refers to an object that is not an array. That is an error for both calls, while the
  // direct value 7 in the table above is replaced or passed over.
  DocModel not_array = with_catalog("/AcroForm 5 0 R", {"<< /Fields 6 0 R >>", "<< >>"});
  EXPECT_EQ(doc_add_form_field(not_array, {3, 0}).error().message(), "object (6, 0) is not a dictionary");
  EXPECT_EQ(doc_remove_form_field(not_array, {3, 0}).error().kind, DocError::Kind::NotADictionary);

  // The objects end at 4, so 9 0 R leads nowhere. The removal must fail to load it and not answer
  // false as if there were no form.
  DocModel dangling = with_catalog("/AcroForm 9 0 R");
  EXPECT_EQ(doc_remove_form_field(dangling, {3, 0}).error().kind, DocError::Kind::Load);
  // The form itself loads; the dangling reference is one level down, in DR, and must be reported
  // and not replaced by new resources.
  DocModel dangling_dr = with_catalog("/AcroForm 5 0 R", {"<< /DR 9 0 R >>"});
  EXPECT_EQ(doc_ensure_form_font(dangling_dr, "Helv", "Helvetica").error().kind, DocError::Kind::Load);
}

}  // namespace
}  // namespace vellum::doc
