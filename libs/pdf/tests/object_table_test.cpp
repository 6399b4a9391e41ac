/*
 * Checks how a table from object references to objects shares its contents between copies. A copy
 * shares objects with its source until a change through one table separates the entry concerned,
 * and objects backed by a source are loaded when first needed. Small fixtures are copied, changed
 * and compared both by value and by known equality, which can hold without reading an object. A
 * counting source makes the loads visible, so a repeated read shows up as a wrong count.
 */
#include "vellum/pdf/object_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vellum::pdf {
namespace {

// The cases below dereference the results of as_dict_mut and as_array_mut unchecked, so entry 2
// must stay a dictionary and entry 3 an array.
ObjectTable small_table() {
  ObjectTable table;
  table.insert_or_assign({1, 0}, Object(1));
  Dictionary dict;
  dict.set("Type", Object::name("Page"));
  table.insert_or_assign({2, 0}, Object(dict));
  table.insert_or_assign({3, 0}, Object(Array{Object(1), Object(2)}));
  return table;
}

// True means the entries are known to match; false does not mean that they differ, as two separate
// objects with equal values also give false.
bool known_equal(const ObjectTable& a, const ObjectTable& b, ObjectRef ref) {
  return a.find(ref).known_equal_to(b.find(ref));
}

// Every way to change an object of a copy leaves the table it was copied from as it was.
TEST(ObjectTable, ChangingACopyNeverChangesTheOriginal) {
  struct Case {
    std::string name;
    std::function<void(ObjectTable&)> change;
  };
  // Each change must give a value the fixture does not already hold, or the final inequality check
  // fails.
  const std::vector<Case> cases = {
      {"get_mut",
       [](ObjectTable& t) {
         t.get_mut({2, 0})->as_dict_mut()->set("Type", Object::name("Pages"));
       }},
      {"operator[]",
       [](ObjectTable& t) {
         t[{3, 0}].as_array_mut()->push_back(Object(3));
       }},
      {"for_each_mut", [](ObjectTable& t) { t.for_each_mut([](ObjectRef, Object& o) { o = Object(0); }); }},
      {"insert_or_assign",
       [](ObjectTable& t) {
         t.insert_or_assign({1, 0}, Object(7));
       }},
      {"erase",
       [](ObjectTable& t) {
         t.erase({1, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectTable original = small_table();
    // Built separately rather than copied, because a change leaking through shared objects would
    // alter a copy as well and go unnoticed.
    const ObjectTable pristine = small_table();
    ObjectTable copy = original;
    EXPECT_TRUE(known_equal(copy, original, {2, 0})) << "a copy shares its objects";
    c.change(copy);
    EXPECT_EQ(original, pristine);
    EXPECT_NE(copy, original);
  }
}

TEST(ObjectTable, SharedObjectsAreKnownEqualUntilChangedAndNanNeverIs) {
  ObjectTable table = small_table();
  table.insert_or_assign({4, 0}, Object(Array{Object(std::numeric_limits<float>::quiet_NaN())}));
  ObjectTable copy = table;
  EXPECT_TRUE(known_equal(copy, table, {1, 0}));
  EXPECT_FALSE(known_equal(copy, table, {4, 0})) << "a NaN never equals anything, not even itself";
  EXPECT_NE(copy, table);

  // Asking for mutable access is enough to separate the entry, since the caller may write through
  // the returned pointer.
  copy.get_mut({1, 0});  // asked for change, left as it was
  EXPECT_FALSE(known_equal(copy, table, {1, 0}));
  EXPECT_EQ(*copy.get({1, 0}), *table.get({1, 0}));

  // Once the NaN is gone the object counts as equal again, also shared.
  *copy.get_mut({4, 0}) = Object(0);
  // Entry 4 is shared again, but entry 1 is still separate, so the table comparison below depends
  // on its equal values.
  table.share_from(copy, {4, 0});
  EXPECT_TRUE(known_equal(copy, table, {4, 0}));
  EXPECT_EQ(copy, table);
}

TEST(ObjectTable, StaysOrderedAndKeepsPointersToObjects) {
  ObjectTable table(std::vector<std::pair<ObjectRef, Object>>{
      {{5, 0}, Object(5)}, {{2, 0}, Object(2)}, {{5, 0}, Object(55)}, {{9, 1}, Object(9)}});
  EXPECT_EQ(*table.get({5, 0}), Object(5)) << "the first of two under one reference is kept";
  // The pointer must survive insertions before and after its entry, and assigning to the same
  // reference must replace the value in place.
  const Object* two = table.get({2, 0});
  table.insert_or_assign({1, 0}, Object(1));
  table.insert_or_assign({7, 0}, Object(7));
  table[{3, 0}] = Object(3);
  table.insert_or_assign({2, 0}, Object(22));
  EXPECT_EQ(two, table.get({2, 0}));
  EXPECT_EQ(*two, Object(22));

  std::vector<std::uint32_t> asked;
  // The predicate sees each entry once in ascending order; 1, 3, 5, 7 and 9 go, which gives the
  // count of 5.
  EXPECT_EQ(table.erase_if([&](ObjectRef ref, const Object&) {
    asked.push_back(ref.number);
    return ref.number % 2 == 1;
  }),
            5u);
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2, 3, 5, 7, 9}));
  std::vector<std::uint32_t> left;
  for (const auto& [ref, object] : table) left.push_back(ref.number);
  EXPECT_EQ(left, (std::vector<std::uint32_t>{2}));
  EXPECT_FALSE(table.emplace({2, 0}, Object(0)));
  EXPECT_EQ(table.erase({4, 0}), 0u);
  EXPECT_EQ(table.find({4, 0}), table.end());
}

// A source of objects read from nowhere: object n holds 10 n plus the source's own digit, and
// each read is counted.
class CountingSource final : public ObjectSource {
 public:
  explicit CountingSource(std::int64_t digit) : digit_(digit) {}
  // The value depends on the reference passed in: number 5 with digit 1 gives 51.
  Object load(ObjectRef ref) override {
    ++loads;
    return Object(static_cast<std::int64_t>(ref.number) * 10 + digit_);
  }
  int loads = 0;

 private:
  std::int64_t digit_;
};

// Objects not read yet are read once for every table that holds them, stay shared until one
// table changes them, and come from their own source wherever they are shared to and whatever
// they are renamed to.
TEST(ObjectTable, UnreadObjectsAreReadOnceForEveryTableThatHoldsThem) {
  auto source = std::make_shared<CountingSource>(0);
  const ObjectTable read(std::vector<ObjectRef>{{1, 0}, {2, 0}, {3, 0}}, source);
  ObjectTable copy = read;
  EXPECT_TRUE(known_equal(copy, read, {1, 0})) << "unread in both";
  EXPECT_EQ(*copy.get({2, 0}), Object(20));
  EXPECT_TRUE(read.is_read({2, 0})) << "read for the table copied from too";
  EXPECT_TRUE(known_equal(copy, read, {2, 0}));
  EXPECT_EQ(*read.get({2, 0}), Object(20));
  EXPECT_EQ(source->loads, 1);

  *copy.get_mut({3, 0}) = Object(7);
  // The change to the copy and this read together cost one load of object 3.
  EXPECT_EQ(*read.get({3, 0}), Object(30));
  EXPECT_FALSE(known_equal(copy, read, {3, 0}));
  EXPECT_NE(copy, read);
  EXPECT_EQ(copy.erase_if_ref([](ObjectRef) { return false; }), 0u);
  EXPECT_TRUE(known_equal(copy, read, {1, 0})) << "nothing dropped, nothing changed";

  auto other = std::make_shared<CountingSource>(1);
  ObjectTable mixed(std::vector<ObjectRef>{{5, 0}}, other);
  mixed.share_from(read, {1, 0});
  // Renaming changes the key but not what is loaded: entry 101 still yields 1 * 10 + 0 = 10, and
  // entry 105 yields 5 * 10 + 1 = 51.
  mixed.rename([](ObjectRef ref) { return ObjectRef{ref.number + 100, 0}; });
  EXPECT_FALSE(mixed.is_read({101, 0}));
  EXPECT_EQ(*mixed.get({101, 0}), Object(10));
  EXPECT_EQ(*mixed.get({105, 0}), Object(51));
  EXPECT_TRUE(read.is_read({1, 0})) << "one object, read once for both tables";
  // One load each for objects 2, 3 and 1; the comparisons above added none.
  EXPECT_EQ(source->loads, 3);
  EXPECT_EQ(other->loads, 1);
}

}  // namespace
}  // namespace vellum::pdf
