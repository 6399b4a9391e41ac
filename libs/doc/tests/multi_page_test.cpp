// Edits of several pages and moving one page, on a small flat tree of pages that say who they are.

#include "vellum/doc/multi_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_fixtures.hpp"

namespace vellum::doc {
namespace {

using pdf::Object;
using test::dict_of;
using test::load;

// Pages A (3), B (4), C (5), D (6) under the root (2); each draws its letter (7 to 10).
DocModel four_pages() {
  // Object numbers follow from the position in this list, counted from 1, so the catalog is object
  // 1 and the root is object 2. The references written into the strings rely on that order.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 "
                                      "/MediaBox [0 0 200 300] >>"};
  // The page at position 0 becomes object 3 and draws from object 7, and the page at position 3
  // becomes object 6 and draws from object 10.
  for (int page = 0; page < 4; ++page)
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(7 + page) + " 0 R >>");
  // Each stream starts with an opening parenthesis, so the letter is at byte 1, which is where
  // letters() looks for it.
  for (char letter : std::string("ABCD"))
    objects.push_back("<< /Length ? >>\nstream\n(" + std::string(1, letter) + ") Tj\nendstream");
  return load(objects);
}

// The letters the pages draw, in page order: a copy draws its original's.
std::string letters(const DocModel& model) {
  std::string out;
  for (ObjectRef page : doc_page_list(model)) {
    const pdf::Dictionary dict = dict_of(model, page);
    const Object* contents = dict.get("Contents");
    auto ref = contents ? contents->as_reference() : std::nullopt;
    // A page without a Contents reference gets a default expected, which holds empty bytes and no
    // error. It then fails the size check below and shows as '?', the same as a stream that can't
    // be read.
    auto bytes = ref ? doc_stream_content(model, *ref) : std::expected<pdf::Bytes, DocError>{};
    out += bytes && bytes->size() > 1 ? static_cast<char>((*bytes)[1]) : '?';
  }
  return out;
}

// An error turns into -1, which none of the expected rotations equals, so a failed read shows up
// as a mismatch.
std::int64_t rotation_of(const DocModel& model, std::uint32_t index) {
  return page_rotation(model, index).value_or(-1);
}

TEST(MultiPage, RotateAndCropGoInOrderAndStopAtTheFirstFailingPage) {
  DocModel model = four_pages();
  ASSERT_TRUE(doc_rotate_pages(model, std::vector<std::uint32_t>{2, 0}, 90));
  EXPECT_EQ(rotation_of(model, 0), 90);
  EXPECT_EQ(rotation_of(model, 1), 0);
  EXPECT_EQ(rotation_of(model, 2), 90);

  // Index 1 is handled, 9 fails and 3 is never reached. Nothing is rolled back, so a caller that
  // gets an error may hold a partly changed model.
  auto beyond = doc_rotate_pages(model, std::vector<std::uint32_t>{1, 9, 3}, 90);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "page index 9 out of range (document has 4 pages)");
  EXPECT_EQ(rotation_of(model, 1), 90) << "the page before the failing one was rotated";
  EXPECT_EQ(rotation_of(model, 3), 0) << "the page after it was not";
  EXPECT_EQ(doc_rotate_pages(model, std::vector<std::uint32_t>{0}, 45).error().kind, DocError::Kind::BadRotation);

  DocModel cropped = four_pages();
  ASSERT_TRUE(doc_crop_pages(cropped, std::vector<std::uint32_t>{3, 1}, {0, 0, 100, 100}));
  for (std::uint32_t index : {1u, 3u}) EXPECT_EQ(page_visible_box(cropped, index).value(), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(page_visible_box(cropped, 0).value(), (Rect{0, 0, 200, 300}));
  // The box starts at 500, beyond the 200 by 300 page, so the two don't overlap and the crop is an
  // error.
  auto outside = doc_crop_pages(cropped, std::vector<std::uint32_t>{0, 2}, {500, 500, 600, 600});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, DocError::Kind::CropOutsidePage);
}

TEST(MultiPage, DeleteAndDuplicateWorkFromTheLastIndexToTheFirst) {
  struct Case {
    std::vector<std::uint32_t> indices;
    std::string deleted, duplicated;
  };
  // The indices mean positions before the call. For {1, 3}, deleting 3 gives ABC and then deleting
  // 1 gives AC; starting with 1 would leave ACD, where 3 no longer exists. Duplicating 3 gives
  // ABCDD and then 1 gives ABBCDD. An empty list succeeds and changes nothing.
  for (const Case& c : {Case{{1, 3}, "AC", "ABBCDD"}, Case{{0}, "BCD", "AABCD"}, Case{{0, 1, 2}, "D", "AABBCCD"},
                        Case{{}, "ABCD", "ABCD"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.indices));
    DocModel deleting = four_pages();
    ASSERT_TRUE(doc_delete_pages(deleting, c.indices));
    EXPECT_EQ(letters(deleting), c.deleted);
    DocModel duplicating = four_pages();
    ASSERT_TRUE(doc_duplicate_pages(duplicating, c.indices));
    EXPECT_EQ(letters(duplicating), c.duplicated);
  }
}

TEST(MultiPage, DeletingEveryPageIsRefusedBeforeAnythingChanges) {
  // The second list names only page 0, but five times over, and is refused just like the list of
  // all four pages.
  for (const std::vector<std::uint32_t>& indices :
       {std::vector<std::uint32_t>{0, 1, 2, 3}, std::vector<std::uint32_t>{0, 0, 0, 0, 0}}) {
    DocModel model = four_pages();
    // A copy of the whole object table, so the comparison below also notices changes that would
    // not alter the page order.
    const auto before = model.document.objects;
    auto refused = doc_delete_pages(model, indices);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DocError::Kind::KeepsOnePage);
    EXPECT_EQ(refused.error().message(), "a document has to keep at least one page");
    EXPECT_EQ(model.document.objects, before);
  }
  DocModel model = four_pages();
  // Index 7 is tried before 0 and fails, so page 0 is still there afterwards.
  auto beyond = doc_delete_pages(model, std::vector<std::uint32_t>{0, 7});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "page index 7 out of range (document has 4 pages)")
      << "the last index is deleted first";
  EXPECT_EQ(letters(model), "ABCD");
}

TEST(MultiPage, MoveSwapsWithTheNeighbourAndKeepsTheEnds) {
  struct Case {
    std::uint32_t index;
    MoveDirection direction;
    std::string order;
  };
  // Moving the first page up or the last page down succeeds and leaves the order alone. Only an
  // index past the end, such as 4 here, is an error.
  for (const Case& c : {Case{0, MoveDirection::Down, "BACD"}, Case{2, MoveDirection::Up, "ACBD"},
                        Case{0, MoveDirection::Up, "ABCD"}, Case{3, MoveDirection::Down, "ABCD"}}) {
    SCOPED_TRACE(c.index);
    DocModel model = four_pages();
    ASSERT_TRUE(doc_move_page(model, c.index, c.direction));
    EXPECT_EQ(letters(model), c.order);
  }
  DocModel model = four_pages();
  EXPECT_EQ(doc_move_page(model, 4, MoveDirection::Up).error().message(),
            "page index 4 out of range (document has 4 pages)");
}

}  // namespace
}  // namespace vellum::doc
