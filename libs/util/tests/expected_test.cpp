/*
 * Checks the helpers that chain and convert std::expected values. Small step functions feed
 * and_then, transform and transform_error one success and one failure each, so every helper is
 * seen both running its callback and passing an error by. The void and move-only cases cover
 * results that carry no value or cannot be copied.
 */
#include "vellum/util/expected.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vellum::util {
namespace {

// Has no equality operator, so the tests compare its code; HighError defaults one and is compared
// whole.
struct LowError {
  int code = 0;
};
struct HighError {
  std::string text;
  friend bool operator==(const HighError&, const HighError&) = default;
};

std::expected<int, LowError> parsed(bool ok) {
  if (!ok) return std::unexpected(LowError{7});
  return 21;
}

std::expected<int, LowError> doubled(int v) { return v * 2; }

TEST(Expected, AndThenChainsAndStopsAtTheFirstError) {
  EXPECT_EQ(and_then(parsed(true), doubled), 42);
  EXPECT_EQ(and_then(parsed(false), doubled).error().code, 7);
  int calls = 0;
  // The comma counts the call first and then returns v unchanged.
  const auto counted = [&](int v) -> std::expected<int, LowError> { return ++calls, v; };
  (void)and_then(parsed(false), counted);
  EXPECT_EQ(calls, 0) << "the next step never runs after an error";
  const std::expected<void, LowError> done;
  // A void result has nothing to hand on, so the next step takes no argument.
  EXPECT_EQ(and_then(done, [] { return parsed(true); }), 21);
}

TEST(Expected, TransformMapsTheValue) {
  EXPECT_EQ(transform(parsed(true), [](int v) { return std::to_string(v); }), "21");
  EXPECT_EQ(transform(parsed(false), [](int v) { return v + 1; }).error().code, 7);
  int seen = 0;
  // The callback returns nothing, so the result type becomes expected<void, LowError>.
  const std::expected<void, LowError> written = transform(parsed(true), [&](int v) { seen = v; });
  EXPECT_TRUE(written);
  EXPECT_EQ(seen, 21);
}

TEST(Expected, TransformErrorWrapsTheLowerError) {
  const auto wrap = [](const LowError& e) { return HighError{"low " + std::to_string(e.code)}; };
  EXPECT_EQ(transform_error(parsed(false), wrap).error(), HighError{"low 7"});
  EXPECT_EQ(transform_error(parsed(true), wrap).value(), 21);
  const std::expected<void, LowError> failed = std::unexpected(LowError{3});
  EXPECT_EQ(transform_error(failed, wrap).error(), HighError{"low 3"});
}

TEST(Expected, MoveOnlyValuesPassThrough) {
  std::expected<std::unique_ptr<int>, LowError> owned = std::make_unique<int>(5);
  auto moved = transform_error(std::move(owned), [](LowError e) { return e.code; });
  ASSERT_TRUE(moved);
  EXPECT_EQ(**moved, 5);
  // The pointer is taken by value, which compiles only if and_then moves it out of the rvalue.
  auto read = and_then(std::move(moved), [](std::unique_ptr<int> p) -> std::expected<int, int> { return *p; });
  EXPECT_EQ(read, 5);
}

}  // namespace
}  // namespace vellum::util
