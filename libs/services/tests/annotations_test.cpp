// The annotation edits through the edit sequence: what they commit, and that a refused or failed
// one leaves no trace, in the document or in the next edit.

#include "vellum/services/annotations.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "session_fixture.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/session/edit.hpp"

namespace vellum::services {
namespace {

using session::testing::FakeSession;
using session::testing::working_path_of;
using testsupport::read_bytes;

// A valid annotation that cases can vary: they pass another rectangle or overwrite kind and leave
// the rest alone.
annot::NewAnnotation square(util::Rect rect = {100, 100, 200, 150}) {
  return annot::NewAnnotation{rect, {0, 0, 1}, 1, std::nullopt, std::nullopt, annot::Square{2, std::nullopt}};
}

// The state before an edit that is expected to fail: the handle and the bytes of its working file.
struct Snapshot {
  session::Handle handle;
  std::vector<std::uint8_t> working;
};

// The reference of the annotation the first edit of a fresh one-page document adds.
std::array<std::uint32_t, 2> first_annotation_id() {
  // Uses a session of its own, so the expected reference is measured on an untouched document
  // instead of being written down as a number.
  FakeSession fresh;
  auto added = add_annotation(*fresh.state, fresh.open_pages(1).handle, 0, square());
  return (*list_page_annotations(*fresh.state, added->handle, 0))[0].id;
}

// The handle still opens the same bytes, and the next edit adds the objects the first edit of
// an untouched document adds, under the same numbers: nothing of the refused edit stayed.
void expect_no_trace(FakeSession& s, const Snapshot& before) {
  // Compares whole files, so even bytes appended by the refused edit would show.
  EXPECT_EQ(read_bytes(working_path_of(*s.state, before.handle)), before.working);
  // Holds only for a document without any committed edit, so callers must pass a freshly opened
  // one.
  EXPECT_EQ(session::session_undo(*s.state, before.handle).error(), session::SessionError::doc("nothing to undo"));
  auto listed = list_page_annotations(*s.state, before.handle, 0);
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_TRUE(listed->empty());
  auto next = add_annotation(*s.state, before.handle, 0, square());
  ASSERT_TRUE(next) << next.error().message();
  auto after = list_page_annotations(*s.state, next->handle, 0);
  ASSERT_EQ(after->size(), 1u);
  // An equal reference shows that the refused edit used up no object number: had it reserved one,
  // this annotation would come out under a later number.
  EXPECT_EQ((*after)[0].id, first_annotation_id());
  auto undone = session::session_undo(*s.state, next->handle);
  ASSERT_TRUE(undone);
  // Undoing the one good edit must lead back to the very bytes from before the refused one.
  EXPECT_EQ(read_bytes(working_path_of(*s.state, undone->handle)), before.working);
}

TEST(Annotations, AddListAndDelete) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(2);
  // Goes on the second page, so that the empty listing of page 0 below shows the page index is
  // respected.
  auto added = add_annotation(*s.state, opened.handle, 1, square());
  ASSERT_TRUE(added) << added.error().message();
  // The edit answers with a different handle, and the calls after it use that one.
  EXPECT_NE(added->handle, opened.handle);
  EXPECT_TRUE(added->can_undo);
  EXPECT_TRUE(added->is_dirty);
  EXPECT_TRUE(list_page_annotations(*s.state, added->handle, 0)->empty());
  auto listed = list_page_annotations(*s.state, added->handle, 1);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  const AnnotationSummary& only = (*listed)[0];
  EXPECT_EQ(only.subtype, "Square");
  EXPECT_EQ(only.rect, (util::Rect{100, 100, 200, 150}));
  EXPECT_EQ(only.contents, std::nullopt);
  EXPECT_EQ(only.link, std::nullopt);

  // Saved as an update: the old file is where the new one starts.
  const auto before = read_bytes(s.dir / "doc.pdf");
  const auto working = read_bytes(working_path_of(*s.state, added->handle));
  // Must be an ASSERT: std::equal below gets no end for the second range and would read past a
  // shorter working file.
  ASSERT_GT(working.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), working.begin()));

  // only refers into listed, which is still alive here; its id holds the object number and the
  // generation.
  auto deleted = delete_annotation(*s.state, added->handle, 1, only.id[0], only.id[1]);
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_TRUE(list_page_annotations(*s.state, deleted->handle, 1)->empty());
}

// The whole document's annotations in one call list each page as the page's own call does, and
// both follow the pages when an edit moves them and when undo moves them back.
TEST(Annotations, ListedInOneCallAsPageByPage) {
  FakeSession s;
  const session::Handle opened = s.open_pages(3).handle;
  auto one = add_annotation(*s.state, opened, 1, square());
  ASSERT_TRUE(one) << one.error().message();
  annot::NewAnnotation circle = square({300, 300, 350, 350});
  circle.kind = annot::Circle{1, std::nullopt};
  auto two = add_annotation(*s.state, one->handle, 2, circle);
  ASSERT_TRUE(two) << two.error().message();

  // Answers one subtype per page, or an empty string unless the page has exactly one annotation.
  // On the way it checks that the listing in one call equals the listings page by page.
  auto subtypes = [&](session::Handle handle) {
    std::vector<std::string> by_page;
    for (std::uint32_t page = 0; page < 3; ++page) {
      auto listed = list_page_annotations(*s.state, handle, page);
      EXPECT_TRUE(listed) << listed.error().message();
      by_page.push_back(listed && listed->size() == 1 ? (*listed)[0].subtype : std::string());
    }
    auto all = list_annotations(*s.state, handle, 0, 3);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a lambda that returns one. The test of all below takes over the guarding.
    EXPECT_TRUE(all) << all.error().message();
    if (all) {
      EXPECT_EQ(all->size(), 3u);
      // The second bound keeps the subscript valid when the size check above has failed without
      // stopping the test.
      for (std::uint32_t page = 0; page < 3 && page < all->size(); ++page)
        EXPECT_EQ((*all)[page], *list_page_annotations(*s.state, handle, page)) << "page " << page;
    }
    return by_page;
  };
  using Pages = std::vector<std::string>;
  EXPECT_EQ(subtypes(two->handle), (Pages{"", "Square", "Circle"}));

  // Each entry names the old page that moves to that place: old page 2 comes first, then 0, then
  // 1. The subtypes "", Square, Circle thus turn into Circle, "", Square.
  const std::uint32_t order[] = {2, 0, 1};
  auto moved =
      session::edit_with<&doc::doc_reorder_pages>(*s.state, two->handle, std::span<const std::uint32_t>(order));
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(subtypes(moved->handle), (Pages{"Circle", "", "Square"}));
  auto undone = session::session_undo(*s.state, moved->handle);
  ASSERT_TRUE(undone) << undone.error().message();
  EXPECT_EQ(subtypes(undone->handle), (Pages{"", "Square", "Circle"}));

  // A range lists its pages only, and one past the last page lists nothing.
  auto last = list_annotations(*s.state, undone->handle, 2, 1);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 1u);
  EXPECT_EQ((*last)[0], *list_page_annotations(*s.state, undone->handle, 2));
  // First index 3 with count 0 is an empty range right at the end of three pages and is accepted,
  // while 4 with count 0 is refused below.
  EXPECT_TRUE(list_annotations(*s.state, undone->handle, 3, 0)->empty());
  // A range that must be refused. The message names the first index that does not exist: 3 when
  // the range runs over the end, or the start itself when that lies beyond it.
  struct Refused {
    std::uint32_t first, count;
    const char* message;
  };
  // The last row would wrap in 32 bits: 1 + 0xFFFFFFFF is 0, which could pass for a range that
  // ends in time.
  for (const Refused& r : {Refused{0, 4, "page index 3 out of range (document has 3 pages)"},
                           Refused{2, 2, "page index 3 out of range (document has 3 pages)"},
                           Refused{4, 0, "page index 4 out of range (document has 3 pages)"},
                           Refused{1, 0xFFFFFFFFu, "page index 3 out of range (document has 3 pages)"}}) {
    auto refused = list_annotations(*s.state, undone->handle, r.first, r.count);
    ASSERT_FALSE(refused) << r.first << " + " << r.count;
    EXPECT_EQ(refused.error().message(), r.message);
  }
  EXPECT_EQ(list_annotations(*s.state, 4242, 0, 1).error().kind, session::SessionError::Kind::UnknownHandle);
}

// The rectangle given, 220 wide and 60 high, is only a starting point: the edit changes its width,
// height and horizontal position to suit one line of text.
TEST(Annotations, ANoteIsFittedToItsText) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  annot::NewAnnotation note{{600, 700, 820, 760}, {1, 0.92f, 0.23f}, 1,
                            std::nullopt,         std::nullopt,      annot::FreeText{"Hello", 12}};
  auto added = add_annotation(*s.state, opened.handle, 0, note);
  ASSERT_TRUE(added) << added.error().message();
  auto listed = list_page_annotations(*s.state, added->handle, 0);
  ASSERT_EQ(listed->size(), 1u);
  const util::Rect& r = (*listed)[0].rect;
  // Moved left to end 8 points inside the letter page; as high as one line needs.
  EXPECT_FLOAT_EQ(r.x1, 604);
  // With the right edge at 604 the left one lies at 565.664, so both edges have moved from the 600
  // and 820 asked for.
  EXPECT_FLOAT_EQ(r.x1 - r.x0, 38.336f);
  // The top edge stays where it was asked for and the height shrinks from below, which puts the
  // bottom near 735.48 instead of 700.
  EXPECT_FLOAT_EQ(r.y1, 760);
  // Uses a tolerance because floats near 760 are about 0.00006 apart, coarser than EXPECT_FLOAT_EQ
  // allows for a difference of about 24.5.
  EXPECT_NEAR(r.y1 - r.y0, 24.52f, 1e-4);
  EXPECT_EQ((*listed)[0].contents, "Hello");
}

// Each case pairs an edit with the exact error it must give. The same follow-up check then runs
// for all of them, so a new case needs only a row in the table.
TEST(Annotations, RefusedEditsLeaveNoTrace) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<std::expected<session::DocInfo, session::SessionError>(session::SessionState&, session::Handle)> edit;
    session::SessionError error;
  };
  const std::vector<Case> cases = {
      {"page out of range",
       [](session::SessionState& st, session::Handle h) { return add_annotation(st, h, 5, square()); },
       session::SessionError::annot("page index 5 out of range (document has 1 pages)")},
      {"empty quads",
       [](session::SessionState& st, session::Handle h) {
         annot::NewAnnotation a = square();
         // A Highlight made without quads has nothing to mark, and the rectangle inherited from
         // square() does not make up for it.
         a.kind = annot::Highlight{};
         return add_annotation(st, h, 0, a);
       },
       session::SessionError::annot("annotation has no geometry (empty quad/stroke list)")},
      {"a note beyond float range",
       [inf](session::SessionState& st, session::Handle h) {
         // The infinite right edge makes the width infinite, and the refusal is the same as for
         // missing geometry.
         annot::NewAnnotation a = square({0, 0, inf, 10});
         a.kind = annot::FreeText{"x", 12};
         return add_annotation(st, h, 0, a);
       },
       session::SessionError::annot("annotation has no geometry (empty quad/stroke list)")},
      {"note on a missing page",
       [](session::SessionState& st, session::Handle h) {
         // A note on a missing page is refused with a Doc error, whereas the square on page 5
         // above gets an Annot error with the same kind of wording. The table fixes this
         // difference.
         annot::NewAnnotation a = square();
         a.kind = annot::FreeText{"x", 12};
         return add_annotation(st, h, 1, a);
       },
       session::SessionError::doc("page index 1 out of range (document has 1 pages)")},
      {"generation beyond 16 bits",
       [](session::SessionState& st, session::Handle h) { return delete_annotation(st, h, 0, 12, 70000); },
       session::SessionError::annot("annotation (12, 70000) is not on the given page's /Annots array")},
      {"no such annotation",
       [](session::SessionState& st, session::Handle h) { return delete_annotation(st, h, 0, 3, 0); },
       session::SessionError::annot("annotation (3, 0) is not on the given page's /Annots array")},
      {"no direct annotation",
       [](session::SessionState& st, session::Handle h) { return delete_annotation(st, h, 0, 0, 0); },
       session::SessionError::annot("annotation (0, 0) is not on the given page's /Annots array")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, since expect_no_trace needs an empty undo history and commits
    // an edit itself.
    FakeSession s;
    session::DocInfo opened = s.open_pages(1);
    // The bytes have to be read before the edit runs; afterwards there would be nothing to compare
    // with.
    const Snapshot before{opened.handle, read_bytes(working_path_of(*s.state, opened.handle))};
    auto refused = c.edit(*s.state, opened.handle);
    // Stops here if the edit went through, as reading the error of a successful result is
    // undefined.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error) << refused.error().message();
    expect_no_trace(s, before);
  }
}

// Each call must name the unknown handle itself, whatever else is wrong with its arguments.
TEST(Annotations, UnknownHandles) {
  FakeSession s;
  EXPECT_EQ(list_page_annotations(*s.state, 42, 0).error(), session::SessionError::unknown_handle(42));
  EXPECT_EQ(add_annotation(*s.state, 42, 0, square()).error(), session::SessionError::unknown_handle(42));
  // Generation 70000 does not fit in 16 bits and is refused on an open document too; here the
  // handle must be reported first.
  EXPECT_EQ(delete_annotation(*s.state, 42, 0, 1, 70000).error(), session::SessionError::unknown_handle(42));
  EXPECT_EQ(remove_markup(*s.state, 42).error(), session::SessionError::unknown_handle(42));
  EXPECT_EQ(flatten(*s.state, 42, {.annotations = true}).error(), session::SessionError::unknown_handle(42));
}

// The result is a pair: the document after the edit, then the counts. One square on each of two
// pages shows that the removal covers the whole document and not just one page.
TEST(Annotations, RemoveMarkupAnswersItsCounts) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(2);
  auto first = add_annotation(*s.state, opened.handle, 0, square());
  auto second = add_annotation(*s.state, first->handle, 1, square());
  auto removed = remove_markup(*s.state, second->handle);
  ASSERT_TRUE(removed) << removed.error().message();
  // The 2 counts the squares of both pages together.
  EXPECT_EQ(removed->second, (annot::MarkupRemovalSummary{2, 0}));
  EXPECT_NE(removed->first.handle, second->handle);
  EXPECT_TRUE(list_page_annotations(*s.state, removed->first.handle, 1)->empty());
}

// Flattening takes the annotation off the page's list and reports it in the summary; like other
// edits it can be undone.
TEST(Annotations, FlattenDrawsTheMarksIntoThePage) {
  FakeSession s;
  session::DocInfo opened = s.open_pages(1);
  auto added = add_annotation(*s.state, opened.handle, 0, square());
  auto flat = flatten(*s.state, added->handle, {.annotations = true});
  ASSERT_TRUE(flat) << flat.error().message();
  EXPECT_EQ(flat->second, (annot::FlattenSummary{1, 0, 0}));
  EXPECT_TRUE(flat->first.can_undo);
  EXPECT_TRUE(list_page_annotations(*s.state, flat->first.handle, 0)->empty());
  // Both switches off: nothing flattened, still one committed revision.
  auto none = flatten(*s.state, flat->first.handle, {});
  ASSERT_TRUE(none);
  // A summary made by default stands for no work done, yet the call succeeds instead of refusing
  // an empty request.
  EXPECT_EQ(none->second, annot::FlattenSummary{});
}

}  // namespace
}  // namespace vellum::services
