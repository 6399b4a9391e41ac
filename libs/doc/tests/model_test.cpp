// Object access and the small helpers of the document model.

#include <gtest/gtest.h>

#include "vellum/doc/model.hpp"
#include "doc_fixtures.hpp"
#include "page_helpers.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using pdf::Object;
using test::load;

// 1 catalog, 2 pages, 3 page, 4 a bare reference to 5 (files cannot hold one; edits can),
// 5 an array, 6 a hex-encoded stream, 7 a stream whose filter fails, 8 a dictionary holding a
// dangling reference.
DocModel model_fixture() {
  // Objects are numbered by their place in the list, starting at 1, so adding one in the middle
  // would shift the numbers the tests use.
  DocModel model =
      load({"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.5 792] >>", "null", "[1 2 3]",
            "<< /Length ? /Filter /ASCIIHexDecode >>\nstream\n48656C6C6F>\nendstream",
            "<< /Length ? /Filter /FlateDecode >>\nstream\nnot deflate data\nendstream", "<< /Gone 99 0 R >>"});
  // The null loaded as object 4 only holds the number free; the bare reference is put there after
  // loading.
  doc_set_object(model, {4, 0}, Object(ObjectRef{5, 0}));
  return model;
}

// Pins the exact wording, so a changed message has to be changed here too. Where two numbers are
// given, the order matters: page_out_of_range takes the index and then the page count,
// bad_permutation the indices given and then the pages.
TEST(DocError, DisplayTexts) {
  struct Case {
    DocError error;
    const char* text;
  };
  for (const Case& c :
       {Case{DocError::load("object (12, 0) is missing"), "failed to load PDF: object (12, 0) is missing"},
        Case{DocError::no_pages(), "document has no pages"},
        Case{DocError::page_out_of_range(5, 3), "page index 5 out of range (document has 3 pages)"},
        Case{DocError::not_a_dictionary({12, 0}), "object (12, 0) is not a dictionary"},
        Case{DocError::write("disk full"), "failed to write incremental update: disk full"},
        Case{DocError::bad_permutation(2, 3),
             "reorder must be a permutation of every page index (got 2 indices for 3 pages)"},
        Case{DocError::no_pages_root(), "document has no root Pages object"},
        Case{DocError::annotation_not_on_page({7, 1}), "annotation (7, 1) is not on the given page's /Annots array"},
        Case{DocError::crop_outside_page(), "the crop rectangle does not overlap the visible page"},
        Case{DocError::bad_rotation(-45), "page rotation must be a multiple of 90 degrees (got -45)"}}) {
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(ObjectAccess, LookupsAndKinds) {
  DocModel model = model_fixture();
  EXPECT_EQ(*doc_object(model, {4, 0}), Object(pdf::Array{Object(1), Object(2), Object(3)}))
      << "a stored bare reference is followed";
  // A missing object is a Load error, while one of the wrong type is NotADictionary, so callers
  // can tell the two apart.
  EXPECT_EQ(doc_object(model, {99, 0}).error().message(), "failed to load PDF: object (99, 0) is missing");
  EXPECT_EQ(doc_array(model, {5, 0})->size(), 3u);
  // The kind is NotADictionary even though an array was asked for.
  EXPECT_EQ(doc_array(model, {3, 0}).error().kind, DocError::Kind::NotADictionary);
  EXPECT_EQ(doc_dict(model, {5, 0}).error().message(), "object (5, 0) is not a dictionary");
  EXPECT_EQ(doc_dict(model, {6, 0}).error().kind, DocError::Kind::NotADictionary) << "a stream is not a dictionary";
  // The assertion comes first because the next line dereferences the result without a check.
  ASSERT_TRUE(doc_dict_mut(model, {6, 0})) << "but its dictionary can be changed";
  (*doc_dict_mut(model, {6, 0}))->set("Marked", Object(true));
  // Reading back through the stream shows that the change reached the stream's own dictionary and
  // not a copy.
  EXPECT_TRUE(model.document.find({6, 0})->as_stream()->dict.contains("Marked"));

  // A dangling reference stays one: resolving answers it unchanged, looking it up fails.
  const Object gone = *doc_dict(model, {8, 0})->get("Gone");
  EXPECT_EQ(gone, Object(ObjectRef{99, 0}));
  EXPECT_EQ(doc_resolve(model, gone), gone);
  EXPECT_EQ(doc_resolve(model, Object(ObjectRef{5, 0})).as_array()->size(), 3u);
}

TEST(ObjectAccess, StreamContentDecodesOrFallsBackToStoredBytes) {
  DocModel model = model_fixture();
  auto text = [](const pdf::Bytes& b) { return std::string(b.begin(), b.end()); };
  // The hex digits 48 65 6C 6C 6F are the letters of Hello, and > ends the data.
  EXPECT_EQ(text(*doc_stream_content(model, {6, 0})), "Hello");
  // A failed decode is no error here: the stored bytes come back, and the result alone does not
  // show that they were not decoded.
  EXPECT_EQ(text(*doc_stream_content(model, {7, 0})), "not deflate data");
  EXPECT_EQ(doc_stream_content(model, {5, 0}).error().kind, DocError::Kind::NotADictionary);
  EXPECT_EQ(doc_stream_content(model, {50, 0}).error().kind, DocError::Kind::Load);
}

TEST(ObjectAccess, ReadRect) {
  // Object 2 is a whole rectangle and object 3 a single number, for the cases that reach them by
  // reference.
  DocModel model = load({"<< /Type /Catalog >>", "[1 2 3 4.5]", "10"});
  struct Case {
    Object value;
    std::optional<util::Rect> rect;
  };
  // A rectangle needs exactly four numbers, so a fifth item or a name gives none. References are
  // followed both for the whole array and for one of its items, and a dangling item spoils the
  // rectangle. The fractions .5 are exact in binary, so plain equality holds.
  const std::vector<Case> cases = {
      {Object(pdf::Array{Object(0), Object(0), Object(612), Object::real(792.5)}), util::Rect{0, 0, 612, 792.5f}},
      {Object(pdf::Array{Object(0), Object(0), Object(612), Object(792), Object(5)}), std::nullopt},
      {Object(pdf::Array{Object(0), Object(0), Object::name("x"), Object(792)}), std::nullopt},
      {Object(pdf::Array{Object(0), Object(ObjectRef{3, 0}), Object(1), Object(2)}), util::Rect{0, 10, 1, 2}},
      {Object(ObjectRef{2, 0}), util::Rect{1, 2, 3, 4.5f}},
      {Object(pdf::Array{Object(0), Object(ObjectRef{9, 0}), Object(1), Object(2)}), std::nullopt},
      {Object(5), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_rect(model, c.value), c.rect) << pdf::to_string(ObjectRef{});
}

TEST(ObjectAccess, InfoDictionary) {
  struct Case {
    const char* trailer;
    bool found;
  };
  // In order: a reference to a dictionary, a direct dictionary, no entry, a dangling reference and
  // a reference to an array. Only the first two have a Title to find.
  for (const Case& c :
       {Case{"/Root 1 0 R /Info 2 0 R", true}, Case{"/Root 1 0 R /Info << /Title (T) >>", true},
        Case{"/Root 1 0 R", false}, Case{"/Root 1 0 R /Info 9 0 R", false}, Case{"/Root 1 0 R /Info 3 0 R", false}}) {
    SCOPED_TRACE(c.trailer);
    DocModel model = load({"<< /Type /Catalog >>", "<< /Title (T) >>", "[1]"}, c.trailer);
    // This is a copy, so the Author set below reaches the model only through doc_set_info_dict.
    pdf::Dictionary info = doc_info_dict(model);
    EXPECT_EQ(info.contains("Title"), c.found);
    const auto before = model.document.objects.size();
    info.set("Author", Object::literal("A"));
    doc_set_info_dict(model, info);
    // However Info was stored, it must be a reference after the call, even where it was a direct
    // dictionary or missing.
    auto ref = model.document.trailer.get("Info")->as_reference();
    ASSERT_TRUE(ref);
    // A reference to a dictionary is kept; anything else gets a new object.
    EXPECT_EQ(model.document.objects.size(), before + (std::string(c.trailer).ends_with("2 0 R") ? 0 : 1));
    EXPECT_TRUE(doc_info_dict(model).contains("Author"));
  }
}

TEST(ObjectAccess, CatalogEntries) {
  DocModel model = model_fixture();
  EXPECT_EQ(doc_metadata_ref(model), (ObjectRef{6, 0}));
  doc_remove_metadata(model);
  // The lookup answers from the catalog's entry, so once that is removed there is no metadata to
  // find.
  EXPECT_EQ(doc_metadata_ref(model), std::nullopt);
  EXPECT_FALSE(doc_dict(model, {1, 0})->contains("Metadata"));

  // The trailer has no Root, so no catalog can be reached although object 1 looks like one. The
  // two removals have nothing to do and must return quietly, while doc_acroform_ref has to give a
  // reference and so reports an error.
  DocModel no_catalog = load({"<< /Type /Catalog >>"}, "/Info 1 0 R");
  doc_remove_metadata(no_catalog);
  doc_remove_acroform(no_catalog);
  EXPECT_EQ(doc_metadata_ref(no_catalog), std::nullopt);
  EXPECT_EQ(doc_acroform_ref(no_catalog).error().kind, DocError::Kind::NoPagesRoot);
}

TEST(ObjectAccess, AcroFormIsMadeIndirect) {
  struct Case {
    const char* entry;
    bool new_object;
    bool keeps_fields;
  };
  // The form is a reference, a direct dictionary, absent, or a number. Only the first is used as
  // it stands; the others need a new object, and of those only the direct dictionary has entries
  // to carry over.
  for (const Case& c : {Case{"/AcroForm 2 0 R", false, true}, Case{"/AcroForm << /Fields [] /DA (x) >>", true, true},
                        Case{"", true, false}, Case{"/AcroForm 7", true, false}}) {
    SCOPED_TRACE(c.entry);
    DocModel model = load({std::string("<< /Type /Catalog ") + c.entry + " >>", "<< /Fields [] /DA (x) >>"});
    // Taken before the call, because a new form object gets the number right after the highest one
    // in use.
    const auto before = model.document.max_object_number;
    auto ref = doc_acroform_ref(model);
    ASSERT_TRUE(ref) << ref.error().message();
    EXPECT_EQ(*ref, (c.new_object ? ObjectRef{before + 1, 0} : ObjectRef{2, 0}));
    // The catalog must point at the returned object afterwards, or changes made to the form
    // through the reference would not belong to the document's form.
    EXPECT_EQ(*doc_dict(model, {1, 0})->get("AcroForm"), Object(*ref));
    EXPECT_EQ(doc_dict(model, *ref)->contains("DA"), c.keeps_fields);
    doc_remove_acroform(model);
    EXPECT_FALSE(doc_dict(model, {1, 0})->contains("AcroForm"));
  }
  // Here Root does lead to an object, but it is an array, so the error names that object instead
  // of reporting a missing root.
  DocModel not_dict = load({"[1]"});
  EXPECT_EQ(doc_acroform_ref(not_dict).error().message(), "object (1, 0) is not a dictionary");
}

TEST(Helpers, PageTreeLists) {
  struct CountCase {
    std::optional<Object> count;
    std::int64_t after;
  };
  // The count goes down by one but not below zero: 3 becomes 2, while 0 and -4 become 0. A missing
  // count and the real 2.0 are not taken as integers, so they also give 0, and 2.0 does not become
  // 1.
  for (const CountCase& c : {CountCase{Object(3), 2}, CountCase{Object(0), 0}, CountCase{Object(-4), 0},
                             CountCase{std::nullopt, 0}, CountCase{Object::real(2.0), 0}}) {
    pdf::Dictionary pages;
    if (c.count) pages.set("Count", *c.count);
    decrement_page_count(pages);
    EXPECT_EQ(*pages.get("Count"), Object(c.after));
  }
  const pdf::Array kids{Object(ObjectRef{3, 0}), Object(ObjectRef{3, 1}), Object(5), Object(ObjectRef{4, 0}),
                        Object(ObjectRef{3, 0})};
  // Both mentions of 3 0 go, the first and the last. 3 1 stays because the generation is part of
  // the match, and the 5 stays although it is no reference.
  EXPECT_EQ(kids_without_page(kids, {3, 0}), (pdf::Array{Object(ObjectRef{3, 1}), Object(5), Object(ObjectRef{4, 0})}));
  // Order and repeats are kept, and only the plain number is skipped.
  EXPECT_EQ(references_in(kids), (std::vector<ObjectRef>{{3, 0}, {3, 1}, {4, 0}, {3, 0}}));
  std::vector<ObjectRef> refs{{7, 0}, {2, 3}};
  EXPECT_EQ(references_as_objects(refs), (pdf::Array{Object(ObjectRef{7, 0}), Object(ObjectRef{2, 3})}));
}

// Shows how deep the copy goes: references held by an array are followed and copied, while those
// inside a dictionary are kept as they are.
TEST(Helpers, CopyValueForDuplicate) {
  // 2 an array holding a stream reference and a dictionary reference, 3 a stream, 4 a dictionary,
  // 5 an array that holds itself.
  DocModel model = load({"<< /Type /Catalog >>", "[3 0 R 4 0 R 7]", "<< /Length ? >>\nstream\nq Q\nendstream",
                         "<< /Font 1 0 R >>", "[5 0 R]"});
  auto copy = copy_value_for_duplicate(model, Object(ObjectRef{2, 0}));
  ASSERT_TRUE(copy) << copy.error().message();
  // Refers into copy, which has to stay alive while the items are checked.
  const pdf::Array& items = *copy->as_array();
  ASSERT_EQ(items.size(), 3u);
  // The fixture holds five objects, so the duplicated stream becomes number 6.
  EXPECT_EQ(items[0], Object(ObjectRef{6, 0})) << "a stream becomes a new object";
  // The new stream equals the old one but has its own number, so a later change to one leaves the
  // other as it was.
  EXPECT_EQ(*model.document.find({6, 0}), *model.document.find({3, 0}));
  EXPECT_EQ(items[1], *model.document.find({4, 0})) << "a dictionary is copied in place, its references kept";
  EXPECT_EQ(items[2], Object(7));

  // A missing object fails the copy both when it is the value itself and when it is an item in an
  // array, so no half-made copy is returned.
  EXPECT_EQ(copy_value_for_duplicate(model, Object(ObjectRef{40, 0})).error().kind, DocError::Kind::Load);
  EXPECT_EQ(copy_value_for_duplicate(model, Object(pdf::Array{Object(ObjectRef{40, 0})})).error().kind,
            DocError::Kind::Load);
  // Object 5 holds a reference to itself, so following items without a stop would not end; the
  // copy must still succeed.
  EXPECT_TRUE(copy_value_for_duplicate(model, Object(ObjectRef{5, 0}))) << "a self-holding array ends";
  EXPECT_EQ(*copy_value_for_duplicate(model, Object::name("x")), Object::name("x"));
}

}  // namespace
}  // namespace vellum::doc
