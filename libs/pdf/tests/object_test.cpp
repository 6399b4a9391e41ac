// Value equality as the incremental save sees it, and the ordered dictionary.

#include "vellum/pdf/object.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vellum::pdf {
namespace {

// Setting a key that is already there replaces its value in place, so B keeps the first position
// although it is written last. The result of remove tells whether the key was there, hence true
// and then false, and A alone is left.
TEST(Dictionary, KeepsInsertionOrderAndOneValuePerKey) {
  Dictionary d;
  d.set("B", Object(1));
  d.set("A", Object(2));
  d.set("B", Object(3));
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(*d.get("B"), Object(3));
  EXPECT_TRUE(d.remove("B"));
  EXPECT_FALSE(d.remove("B"));
  EXPECT_EQ(d.size(), 1u);
}

// Integer 1 and real 1 differ, as do a literal and a hex string of the same bytes. The order of
// keys in a dictionary does not count, while the order of array items does.
TEST(Equality, AsTheIncrementalSaveCompares) {
  Dictionary ab, ba, other;
  ab.set("A", Object(1));
  ab.set("B", Object::name("x"));
  ba.set("B", Object::name("x"));
  ba.set("A", Object(1));
  other.set("A", Object(1));
  Stream s1, s2;
  s1.set_bytes({1, 2});
  s2.set_bytes({1, 2});
  // s3 has the bytes of s1 and differs in the compress flag alone, so its unequal row shows that
  // the flag is part of a stream's value.
  Stream s3 = s1;
  s3.compress = true;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Object a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {Object(), Object(), true},
      {Object(1), Object::real(1), false},
      {Object::real(0.1f), Object::real(0.1), true},
      {Object(nan), Object(nan), false},
      {Object::literal("a"), Object::hex("a"), false},
      {Object::name("a"), Object::literal("a"), false},
      {Object(ab), Object(ba), true},
      {Object(ab), Object(other), false},
      {Object(Array{Object(1), Object(2)}), Object(Array{Object(2), Object(1)}), false},
      {Object(s1), Object(s2), true},
      {Object(s1), Object(s3), false},
      {Object(ObjectRef{1, 0}), Object(ObjectRef{1, 1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.value().index();
}

// Numbers are compared before generations, so 1 with generation 5 comes before 2 with generation
// 0.
TEST(ObjectRef, OrderAndText) {
  EXPECT_LT((ObjectRef{1, 5}), (ObjectRef{2, 0}));
  EXPECT_LT((ObjectRef{2, 0}), (ObjectRef{2, 1}));
  EXPECT_EQ(to_string(ObjectRef{12, 0}), "(12, 0)");
}

}  // namespace
}  // namespace vellum::pdf
