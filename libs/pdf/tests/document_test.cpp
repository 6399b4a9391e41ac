// Whole-document services: following references, the resolve-and-cast lookups of dictionaries,
// the page list, removal of unreachable objects, renumbering.

#include "vellum/pdf/document.hpp"

#include <gtest/gtest.h>

#include "vellum/pdf/limits.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;

// Checks the services that work on a whole Document: following references, typed dictionary
// lookups, the page list, removal of unreachable objects and renumbering. Documents come from
// object texts written out as a PDF and read whole, from the same file read lazily, or from
// objects placed straight into memory where a file could not hold the shape. The texts are
// numbered by position from 1, which is how the object numbers in the expectations are to be read.
// The page list tests run on both kinds of reading and expect the same pages from them.
Document read(const std::vector<std::string>& objects, const std::string& trailer = "/Root 1 0 R") {
  auto doc = read_document(ts::build_pdf(objects, trailer));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  // A failed read has been reported just above; the empty document lets the calling test go on
  // without touching a missing value.
  return doc ? std::move(*doc) : Document{};
}

// The same file read lazily: its page dictionaries are only looked at by a walk of the tree.
Document read_lazily(const std::vector<std::string>& objects) {
  auto doc = read_document_lazily(FileBytes(ts::build_pdf(objects)));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  return doc ? std::move(*doc) : Document{};
}

// A document built in memory from objects by number: stored objects that are themselves
// references (bare references) are what edits can make and files cannot hold.
Document in_memory(std::vector<std::pair<std::uint32_t, Object>> objects) {
  Document doc;
  // Generation 0 throughout, which ref() below takes for granted as well.
  for (auto& [number, object] : objects) doc.objects.insert_or_assign({number, 0}, std::move(object));
  return doc;
}

Object ref(std::uint32_t number) { return Object(ObjectRef{number, 0}); }

Dictionary dict_with(const std::string& key, Object value) {
  Dictionary dict;
  dict.set(key, std::move(value));
  return dict;
}

// Objects 100, 101, ... each a bare reference to the next, the last one a dictionary: following
// a reference to 100 follows `length` references in all.
void add_chain(Document& doc, std::uint32_t length) {
  // With length 3 this stores 100 -> 101 and 101 -> 102, and the line below puts the dictionary at
  // 102. Following ref(100) then uses three references: to 100, 101 and 102.
  for (std::uint32_t i = 0; i + 1 < length; ++i) doc.objects.insert_or_assign({100 + i, 0}, ref(101 + i));
  doc.objects.insert_or_assign({100 + length - 1, 0}, Object(dict_with("End", Object(true))));
}

// Covers the ways a chain can end: at a value, in a loop, at a missing object, and at the bound on
// its length. follow answers a pointer or null, while chain_end tells a loop from a missing
// object.
TEST(ReferenceChains, FollowEndsAtTheBound) {
  // 1 a dictionary, 2 a bare reference to 1, 3 and 4 bare references to each other, 5 one to 99
  // (missing).
  Document doc =
      in_memory({{1, Object(dict_with("K", Object(1)))}, {2, ref(1)}, {3, ref(4)}, {4, ref(3)}, {5, ref(99)}});
  const Object direct(7);
  // Addresses are compared, not values: the answer has to be the very object passed in, not an
  // equal one.
  EXPECT_EQ(doc.follow(direct), &direct) << "a value that is no reference stands for itself";
  EXPECT_EQ(doc.follow(ref(1)), doc.find({1, 0}));
  EXPECT_EQ(doc.follow(ref(2)), doc.find({1, 0})) << "a bare reference is followed on";
  // chain_end answers the last reference of the chain, not the object behind it.
  EXPECT_EQ(*doc.chain_end({2, 0}), (ObjectRef{1, 0}));
  EXPECT_EQ(doc.follow(ref(3)), nullptr) << "a loop leads nowhere";
  ASSERT_TRUE(doc.chain_end({3, 0})) << "and is no lookup error";
  // For a loop the answered reference still leads to another reference, which is how a caller of
  // chain_end can recognise that no value was reached.
  EXPECT_TRUE(doc.find(*doc.chain_end({3, 0}))->as_reference());
  EXPECT_EQ(doc.follow(ref(5)), nullptr);
  // The message names object 99, where the chain breaks, and not object 5, where it began.
  EXPECT_EQ(doc.chain_end({5, 0}).error().message(), "object (99, 0) is missing");
  EXPECT_EQ(doc.chain_end({6, 0}).error().kind, PdfError::Kind::Lookup);

  // Both chains start at object 100, so each is built in its own copy of the document.
  Document at_bound = doc;
  add_chain(at_bound, kMaxReferenceChain);
  ASSERT_TRUE(at_bound.follow(ref(100)));
  EXPECT_TRUE(at_bound.follow(ref(100))->as_dict());
  Document beyond = doc;
  add_chain(beyond, kMaxReferenceChain + 1);
  EXPECT_EQ(beyond.follow(ref(100)), nullptr) << "one reference more than the bound";
}

// The counterpart of follow for edits: it hands out a pointer into this document, and a change
// made through it must not show in copies taken earlier.
TEST(ReferenceChains, FollowForChangeChangesOnlyThisDocument) {
  Document doc = in_memory({{1, Object(dict_with("K", Object(1)))}, {2, ref(1)}, {3, ref(4)}, {4, ref(3)}});
  // Copied before the edit, so if the two documents still shared the stored object at the time of
  // the change, K would read 2 here as well.
  const Document before = doc;
  Object* target = doc.follow_mut({2, 0});
  ASSERT_TRUE(target && target->as_dict());
  target->as_dict_mut()->set("K", Object(2));
  EXPECT_EQ(*doc.find({1, 0})->as_dict()->get("K"), Object(2)) << "the object at the end of the chain changed";
  EXPECT_EQ(*before.find({1, 0})->as_dict()->get("K"), Object(1)) << "a copy of the document kept its own";
  EXPECT_EQ(doc.follow_mut({3, 0}), nullptr);
  EXPECT_EQ(doc.follow_mut({9, 0}), nullptr);
  Object direct(7);
  // This overload takes a value instead of a reference; a direct value is its own target, so the
  // caller's object comes back for change.
  EXPECT_EQ(doc.follow_mut(direct), &direct);
}

// Puts a direct, an indirect and a chained value under the keys of one dictionary and asks every
// key with each typed lookup, so that a lookup is tested on wrong kinds as much as on its own.
TEST(DictionaryLookups, ResolveAndCast) {
  // 1 a dictionary, 2 an array, 3 an integer, 4 a name, 5 a bare reference to 1, 6 and 7 a loop.
  Document doc = in_memory({{1, Object(dict_with("K", Object(1)))},
                            {2, Object(Array{Object(1), Object(2)})},
                            {3, Object(8)},
                            {4, Object::name("Indirect")},
                            {5, ref(1)},
                            {6, ref(7)},
                            {7, ref(6)}});
  Dictionary dict;
  dict.set("Dict", Object(Dictionary{}));
  dict.set("DictRef", ref(1));
  dict.set("DictChain", ref(5));
  dict.set("Array", Object(Array{}));
  dict.set("ArrayRef", ref(2));
  dict.set("Int", Object(7));
  dict.set("IntRef", ref(3));
  dict.set("Name", Object::name("Direct"));
  dict.set("NameRef", ref(4));
  dict.set("String", Object::literal("s"));
  // A stream carries a dictionary of its own, yet its kind is Stream, so dict_at has to answer
  // null for this key.
  dict.set("Stream", Object(Stream{}));
  dict.set("Loop", ref(6));
  dict.set("Dangling", ref(99));

  struct Case {
    const char* key;
    std::optional<Kind> kind;  // of what the key leads to; nothing: it leads nowhere
  };
  for (const Case& c : {Case{"Dict", Kind::Dictionary}, Case{"DictRef", Kind::Dictionary},
                        Case{"DictChain", Kind::Dictionary}, Case{"Array", Kind::Array}, Case{"ArrayRef", Kind::Array},
                        Case{"Int", Kind::Integer}, Case{"IntRef", Kind::Integer}, Case{"Name", Kind::Name},
                        Case{"NameRef", Kind::Name}, Case{"String", Kind::String}, Case{"Stream", Kind::Stream},
                        Case{"Loop", std::nullopt}, Case{"Dangling", std::nullopt}, Case{"Absent", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    const Object* value = dict.resolved(doc, c.key);
    // A null pointer is turned into nullopt, so that leading nowhere and leading to a kind are
    // compared in one step.
    EXPECT_EQ(value ? std::optional(value->kind()) : std::nullopt, c.kind);
    // Each typed lookup answers exactly when the value is of its kind.
    EXPECT_EQ(dict.dict_at(doc, c.key) != nullptr, c.kind == Kind::Dictionary);
    EXPECT_EQ(dict.array_at(doc, c.key) != nullptr, c.kind == Kind::Array);
    EXPECT_EQ(dict.integer_at(doc, c.key).has_value(), c.kind == Kind::Integer);
    EXPECT_EQ(dict.name_at(doc, c.key) != nullptr, c.kind == Kind::Name);
  }
  // Equal addresses show that the lookup went through 5 to the dictionary stored as object 1,
  // without making a copy.
  EXPECT_EQ(dict.dict_at(doc, "DictChain"), doc.find({1, 0})->as_dict());
  EXPECT_EQ(dict.array_at(doc, "ArrayRef")->size(), 2u);
  EXPECT_EQ(dict.integer_at(doc, "Int"), 7);
  EXPECT_EQ(dict.integer_at(doc, "IntRef"), 8);
  EXPECT_EQ(dict.name_at(doc, "NameRef")->bytes, "Indirect");

  // The reference under a key is where the value lives: answered as stored, never followed.
  EXPECT_EQ(dict.ref_at("DictChain"), (ObjectRef{5, 0}));
  // ref_at does not check that the target exists; it reports what is stored under the key.
  EXPECT_EQ(dict.ref_at("Dangling"), (ObjectRef{99, 0}));
  EXPECT_EQ(dict.ref_at("Dict"), std::nullopt);
  EXPECT_EQ(dict.ref_at("Absent"), std::nullopt);
}

// A lookup for change edits the dictionary itself when the value is direct, and the document when
// the value is behind a reference.
TEST(DictionaryLookups, ForChangeLandWhereTheValueLives) {
  Document doc = in_memory({{1, Object(dict_with("K", Object(1)))}, {2, Object(Array{Object(1)})}, {5, ref(1)}});
  const Document before = doc;
  Dictionary dict;
  dict.set("Direct", Object(Dictionary{}));
  dict.set("Indirect", ref(5));
  dict.set("Array", ref(2));
  dict.set("Dangling", ref(99));

  dict.dict_at_mut(doc, "Direct")->set("Mark", Object(true));
  EXPECT_TRUE(dict.get("Direct")->as_dict()->contains("Mark"));
  // The chain goes from the entry to 5 and on to 1, so the mark lands in object 1, where the
  // dictionary is stored.
  dict.dict_at_mut(doc, "Indirect")->set("Mark", Object(true));
  EXPECT_TRUE(doc.find({1, 0})->as_dict()->contains("Mark"));
  EXPECT_FALSE(before.find({1, 0})->as_dict()->contains("Mark"));
  EXPECT_EQ(dict.get("Indirect")->as_reference(), (ObjectRef{5, 0})) << "the entry itself stays a reference";
  dict.array_at_mut(doc, "Array")->push_back(Object(2));
  EXPECT_EQ(doc.find({2, 0})->as_array()->size(), 2u);
  EXPECT_EQ(before.find({2, 0})->as_array()->size(), 1u);

  EXPECT_EQ(dict.dict_at_mut(doc, "Array"), nullptr) << "of another kind";
  EXPECT_EQ(dict.array_at_mut(doc, "Direct"), nullptr);
  EXPECT_EQ(dict.dict_at_mut(doc, "Dangling"), nullptr);
  // An absent key is not created by asking for it.
  EXPECT_EQ(dict.resolved_mut(doc, "Absent"), nullptr);
}

// Each tree is walked in three ways: page_list, page_list_looking and PageListWalk. All must give
// the same pages in the same order. In the nested case the root lists 3, 4, 5 and node 4 lists 6,
// 7, so the order is 3, 6, 7, 5.
TEST(PageList, TreeOrderAndDamagedTrees) {
  struct Case {
    const char* name;
    std::vector<std::string> objects;
    std::vector<std::uint32_t> pages;
  };
  const std::vector<Case> cases = {
      {"nested in order",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>", "<< /Type /Page >>",
        "<< /Type /Pages /Kids [6 0 R 7 0 R] >>", "<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page >>"},
       {3, 6, 7, 5}},
      {"a loop back to the root",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "<< /Type /Page >>",
        "<< /Type /Pages /Kids [2 0 R 5 0 R] >>", "<< /Type /Page >>"},
       {3, 5}},
      {"dangling, direct and non-dictionary kids skipped",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R << /Type /Page >> 4 0 R 3 0 R] >>",
        "<< /Type /Page >>", "[1 2]"},
       {3}},
      {"a page listed twice counts once",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>", "<< /Type /Page >>"},
       {3}},
      {"no Pages in the catalog", {"<< /Type /Catalog >>"}, {}},
      {"Kids held in another object",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R >>", "[4 0 R]", "<< /Type /Page >>"},
       {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A lazy reading meets these dictionaries for the first time during the walk, so the damaged
    // trees are tried on both kinds of document.
    for (const Document& doc : {read(c.objects), read_lazily(c.objects)}) {
      std::vector<std::uint32_t> numbers;
      for (ObjectRef page : page_list(doc)) numbers.push_back(page.number);
      EXPECT_EQ(numbers, c.pages);
      // The same walk, each page handed over with what it holds under the keys asked.
      static constexpr std::string_view kType[] = {"Type"};
      std::vector<std::uint32_t> looked;
      const std::vector<ObjectRef> listed = page_list_looking(doc, kType, [&](ObjectRef page, const ObjectPeek& seen) {
        looked.push_back(page.number);
        // A page comes either as the object already read or as just the asked values, in the order
        // of the keys, so values[0] belongs to kType[0]. An empty slot means the page lacks the
        // key.
        const Object* type = seen.kind == ObjectPeek::Kind::Read ? seen.object->as_dict()->get("Type")
                             : seen.values[0]                    ? &*seen.values[0]
                                                                 : nullptr;
        EXPECT_TRUE(type && type->as_name() && type->as_name()->bytes == "Page") << page.number;
      });
      EXPECT_EQ(looked, c.pages);
      EXPECT_EQ(listed, page_list(doc));
      // Walked only as far as asked, in any order of asking: the same pages at every index.
      for (bool last_first : {false, true}) {
        PageListWalk walk(doc);
        std::vector<std::uint32_t> walked(c.pages.size());
        // Asking for the last index first makes the walk go through to that page at once; the loop
        // below then asks for pages it has already passed.
        if (last_first && !walked.empty()) walked.back() = walk.page(doc, walked.size() - 1)->number;
        for (std::size_t i = 0; i < walked.size(); ++i) walked[i] = walk.page(doc, i)->number;
        EXPECT_EQ(walked, c.pages);
        // The count of pages is the first index past the end, and it answers nothing instead of
        // failing.
        EXPECT_EQ(walk.page(doc, c.pages.size()), std::nullopt);
      }
    }
  }
}

// The root 2 has two branches: node 3 with pages 5 and 6, and node 4 with page 7. Whether node 4
// has been read shows how far the walk went.
TEST(PageList, AWalkAsFarAsAskedReadsOnlyTheBranchesOnTheWay) {
  const Document doc = read_lazily({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
                                    "<< /Type /Pages /Kids [5 0 R 6 0 R] >>", "<< /Type /Pages /Kids [7 0 R] >>",
                                    "<< /Type /Page >>", "<< /Type /Page >>", "<< /Type /Page >>"});
  PageListWalk walk(doc);
  EXPECT_EQ(walk.page(doc, 0), (ObjectRef{5, 0}));
  EXPECT_EQ(walk.page(doc, 1), (ObjectRef{6, 0}));
  EXPECT_FALSE(doc.objects.is_read({4, 0})) << "the second branch is not reached by the first two pages";
  // Index 2 is the first page outside node 3, so the walk now has to open node 4.
  EXPECT_EQ(walk.page(doc, 2), (ObjectRef{7, 0}));
  EXPECT_TRUE(doc.objects.is_read({4, 0}));
  EXPECT_EQ(walk.page(doc, 3), std::nullopt);
  EXPECT_EQ(walk.page(doc, 0), (ObjectRef{5, 0})) << "pages found stay found";
}

TEST(PageList, DepthIsLimited) {
  // A chain of 100 Pages nodes with a page at the bottom: beyond kMaxPageTreeLevels (64)
  // levels nothing is walked.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  // Node i has node i + 1 as its one kid, so nodes 2 to 101 form the chain and the page that
  // follows becomes object 102.
  for (int i = 2; i <= 101; ++i) objects.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] >>");
  objects.push_back("<< /Type /Page >>");
  EXPECT_TRUE(page_list(read(objects)).empty());
  EXPECT_TRUE(page_list(read_lazily(objects)).empty());
  // Keeps the catalog and nodes 2 to 60. Node 60 points at 61, which is the number the page pushed
  // next receives, so 59 levels of nodes lie above it, within the limit of 64.
  objects.resize(60);
  objects.push_back("<< /Type /Page >>");
  EXPECT_EQ(page_list(read(objects)).size(), 1u);
  EXPECT_EQ(page_list(read_lazily(objects)).size(), 1u);
}

TEST(RemoveUnreachable, KeepsWhatTheTrailerReaches) {
  Document doc =
      read({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>", "(orphan)",
            "<< /Length ? /Ref 6 0 R >>\nstream\nx\nendstream", "(through a stream)", "(orphan too)", "(info)"},
           "/Root 1 0 R /Info 8 0 R");
  // From the trailer, Root leads through 1, 2, 3 and 5 to 6, the last step by a key of the
  // stream's dictionary, and Info leads to 8. That leaves 4 and 7, which nothing names, so six of
  // the eight objects stay.
  auto removed = remove_unreachable(doc);
  EXPECT_EQ(removed, (std::vector<ObjectRef>{{4, 0}, {7, 0}}));
  EXPECT_EQ(doc.objects.size(), 6u);
  EXPECT_EQ(doc.max_object_number, 8u) << "the running number stays";
}

TEST(Renumber, PagesFirstThenTheRestWithReferencesRewritten) {
  // Kids names 4 before 3, so page order and number order differ. Info shares the Pages node with
  // the catalog, and 9 does not exist.
  Document doc = read({"<< /Type /Catalog /Pages 2 0 R /Extra 9 0 R >>", "<< /Type /Pages /Kids [4 0 R 3 0 R] >>",
                       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Next 3 0 R >>"},
                      "/Root 1 0 R /Info 2 0 R");
  renumber(doc, 10);
  // Pages 4 and 3 become 10 and 11; then catalog 12 and the Pages node 13.
  EXPECT_EQ(doc.trailer.get("Root")->as_reference(), (ObjectRef{12, 0}));
  EXPECT_EQ(doc.trailer.get("Info")->as_reference(), (ObjectRef{13, 0}));
  const Dictionary& catalog = *doc.find({12, 0})->as_dict();
  EXPECT_TRUE(catalog.get("Extra")->is_null()) << "a dangling reference becomes null";
  EXPECT_EQ(*doc.find({13, 0})->as_dict()->get("Kids"),
            Object(Array{Object(ObjectRef{10, 0}), Object(ObjectRef{11, 0})}));
  // Page 4, now 10, named page 3 under Next; the reference has to follow that page to its new
  // number 11.
  EXPECT_EQ(doc.find({10, 0})->as_dict()->get("Next")->as_reference(), (ObjectRef{11, 0}));
  EXPECT_EQ(page_list(doc), (std::vector<ObjectRef>{{10, 0}, {11, 0}}));
  EXPECT_EQ(doc.max_object_number, 13u);
  // New objects continue after the highest number in use: 13 gives 14.
  EXPECT_EQ(doc.add(Object(1)), (ObjectRef{14, 0}));
}

TEST(DocumentBasics, TypeNameAndEmptyDocument) {
  Dictionary d;
  d.set("Type", Object::name("XObject"));
  EXPECT_EQ(type_name(Object(d)), "XObject");
  Stream s;
  // For a stream the type is looked up in the stream's own dictionary.
  s.dict = d;
  EXPECT_EQ(type_name(Object(s)), "XObject");
  // Type now holds a string with the same text, which is not a name and therefore does not count.
  d.set("Type", Object::literal("XObject"));
  EXPECT_EQ(type_name(Object(d)), std::nullopt);
  EXPECT_EQ(type_name(Object(1)), std::nullopt);
  Document doc = empty_document("1.4");
  EXPECT_EQ(doc.version, "1.4");
  EXPECT_TRUE(doc.objects.empty());
  EXPECT_TRUE(doc.trailer.empty());
  // An empty document starts its numbering at 1, leaving object 0 unused.
  EXPECT_EQ(doc.add(Object(1)), (ObjectRef{1, 0}));
}

}  // namespace
}  // namespace vellum::pdf
