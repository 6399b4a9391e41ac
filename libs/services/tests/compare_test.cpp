// Comparing two files, or an open document and a file, through the session: with the real
// engine for the pixels, with the fake one for the temporary documents' lives.

#include "vellum/services/compare.hpp"

#include <gtest/gtest.h>

#include <set>

#include "session_fixture.hpp"

namespace vellum::services {

namespace fs = std::filesystem;
namespace {

using namespace session::testing;
namespace ts = testsupport;

fs::path write(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  ts::write_bytes(dir / name, bytes);
  return dir / name;
}

// The same path goes in for both sides, and the third value is the width in pixels at which pages
// are drawn.
TEST(SessionCompare, AFileAgainstItselfHasNoTextChangesAndNoDifferingPixels) {
  TempDir dir;
  const fs::path file = write(dir, "a.pdf", ts::simple_pdf(2));
  auto result = compare_documents(*real_engine(), {file.string(), file.string(), 200});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->text_pages.empty());
  ASSERT_EQ(result->pixel_pages.size(), 2u);
  for (const compare::PixelDiff& page : result->pixel_pages) {
    EXPECT_EQ(page.changed, 0u);
    // Letter is 612 by 792 points, so at 200 pixels wide the height is 200 * 792 / 612 = 258.8,
    // rounded to 259. The exact total also shows that the page was really drawn: a changed count
    // of 0 alone would hold for a page never rendered.
    EXPECT_EQ(page.total, 200u * 259u) << "a Letter page 200 pixels wide";
    EXPECT_FALSE(page.bbox);
  }
}

TEST(SessionCompare, PagesOnlyTheLongerFileHasAreAllAdded) {
  TempDir dir;
  const fs::path three = write(dir, "three.pdf", ts::simple_pdf(3));
  const fs::path five = write(dir, "five.pdf", ts::simple_pdf(5));
  auto result = compare_documents(*real_engine(), {three.string(), five.string(), 100});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->page_count_a, 3u);
  EXPECT_EQ(result->page_count_b, 5u);
  // The first three pages carry the same text in both files, so just the two extra ones are
  // listed.
  ASSERT_EQ(result->text_pages.size(), 2u);
  // Page indexes count from 0, so index 3 is the fourth page, whose text is "Page 4".
  EXPECT_EQ(result->text_pages[0].page_index, 3u);
  EXPECT_EQ(result->text_pages[0].added, std::vector<std::string>{"Page 4"});
  EXPECT_TRUE(result->text_pages[0].changes[0].removed.empty());
  // There is one pixel entry for each page of the longer file. A page with no counterpart has a
  // total of 0, which tells it apart from an identical pair, where the total is above 0 and
  // changed is 0.
  ASSERT_EQ(result->pixel_pages.size(), 5u);
  EXPECT_EQ(result->pixel_pages[3].total, 0u);
  EXPECT_EQ(result->pixel_pages[4].total, 0u);
  // Without a width nothing is rendered.
  auto text_only = compare_documents(*real_engine(), {three.string(), five.string(), std::nullopt});
  ASSERT_TRUE(text_only);
  EXPECT_TRUE(text_only->pixel_pages.empty());
}

// The same engine goes through a failed rendering, a failed open and a success, and its count of
// open documents must be back at 0 after each. A document leaked by one run would also spoil the
// counts after it.
TEST(SessionCompare, TemporaryDocumentsAreReleasedOnEveryPath) {
  TempDir dir;
  const fs::path a = write(dir, "a.pdf", ts::simple_pdf(1));
  FakeEngine engine;
  // The fake does not render: the pixel comparison fails after both opened.
  auto failed = compare_documents(engine, {a.string(), a.string(), 100});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, session::SessionError::Kind::Doc);
  EXPECT_EQ(engine.open_count(), 0u);
  // Now an open fails instead. It is reported as an Engine error, where the rendering failure
  // above came back as a Doc error.
  engine.failing_open_bytes = 1;
  failed = compare_documents(engine, {a.string(), a.string(), 100});
  EXPECT_EQ(failed.error().kind, session::SessionError::Kind::Engine);
  EXPECT_EQ(engine.open_count(), 0u);
  engine.on_render_page = [](session::Handle, std::uint32_t, std::uint32_t width) {
    return engine::EngineResult<engine::RenderedPage>(
        engine::RenderedPage{std::vector<std::uint8_t>(width * 4, 255), width, 1});
  };
  // The open failure is switched off again so that this run can reach its end.
  engine.failing_open_bytes = 0;
  EXPECT_TRUE(compare_documents(engine, {a.string(), a.string(), 10}));
  EXPECT_EQ(engine.open_count(), 0u);
}

TEST(SessionCompare, UnreadableAndBrokenFilesAreRefused) {
  TempDir dir;
  const fs::path a = write(dir, "a.pdf", ts::simple_pdf(1));
  const fs::path junk = write(dir, "junk.pdf", {'n', 'o', 't'});
  FakeEngine engine;
  EXPECT_EQ(compare_documents(engine, {a.string(), (dir / "missing.pdf").string(), 10}).error().kind,
            session::SessionError::Kind::Io);
  EXPECT_EQ(compare_documents(engine, {junk.string(), a.string(), 10}).error().kind, session::SessionError::Kind::Doc);
  // One count covers both refusals, including the one where the readable file was paired with a
  // missing one.
  EXPECT_EQ(engine.open_count(), 0u);
}

TEST(SessionCompare, AnOpenDocumentIsDrawnThroughItsOwnEngineDocument) {
  FakeSession session;
  const session::DocInfo info = session.open_pages(2);
  const fs::path other = write(session.dir, "other.pdf", ts::simple_pdf(2));
  // A set keeps one entry per document however many of its pages are drawn.
  std::set<session::Handle> drawn;
  session.engine->on_render_page = [&](session::Handle handle, std::uint32_t, std::uint32_t width) {
    drawn.insert(handle);
    return engine::EngineResult<engine::RenderedPage>(
        engine::RenderedPage{std::vector<std::uint8_t>(width * 4, 255), width, 1});
  };
  auto result = compare_open_document(*session.state, info.handle, {"", other.string(), 10});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->page_count_a, 2u);
  ASSERT_EQ(drawn.size(), 2u);
  // One of the two handles is the session's own, so the open document was not opened a second time
  // for drawing.
  EXPECT_TRUE(drawn.contains(info.handle));
  EXPECT_EQ(session.engine->open_count(), 1u) << "only the other file's temporary document went";
  // The other file not opening leaves the open document as it was.
  session.engine->failing_open_bytes = 1;
  EXPECT_EQ(compare_open_document(*session.state, info.handle, {"", other.string(), 10}).error().kind,
            session::SessionError::Kind::Engine);
  EXPECT_EQ(session.engine->open_count(), 1u);
  // No open document has this handle. The whole error is compared, so it must name the very handle
  // that was asked for.
  EXPECT_EQ(compare_open_document(*session.state, info.handle + 100, {"", other.string(), 10}).error(),
            session::SessionError::unknown_handle(info.handle + 100));
}

}  // namespace
}  // namespace vellum::services
