// Pages kept open after drawing: drawn again they give the pixels the freshly loaded page gave,
// and the kept pages stay within the page and byte bounds and close with their document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "engine_testing.hpp"
#include "handlers.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::shared_engine;

constexpr std::uint32_t kPages = PageCache::kMaxPages + 2;

// kPages pages that all show image 20 (4 x 4 gray, a gradient) over their left half, each with
// a bar of its own height on the right so that no two pages draw alike.
std::vector<std::uint8_t> shared_image_pdf(const std::string& image_size = "/Width 4 /Height 4") {
  std::vector<testsupport::NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    const std::uint32_t page = 100 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back({page,
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << "
                       "/Im0 20 0 R >> >> /Contents " +
                           std::to_string(page + 1) + " 0 R >>"});
    objects.push_back({page + 1, "<< /Length ? >>\nstream\nq 100 0 0 200 0 0 cm /Im0 Do Q 0 0 1 rg 120 0 40 " +
                                     std::to_string(10 * (i + 1)) + " re f\nendstream"});
  }
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"});
  std::string gradient;
  for (int i = 0; i < 16; ++i) gradient += static_cast<char>(i * 16);
  objects.push_back({20, "<< /Type /XObject /Subtype /Image " + image_size +
                             " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ? >>\nstream\n" + gradient +
                             "\nendstream"});
  return testsupport::build_pdf(objects);
}

// Whether page index of the document is open in the page cache, and how many pages are.
struct Kept {
  bool page = false;
  std::size_t pages = 0;
  std::uint64_t bytes = 0;
};
Kept kept(const EngineHandle& engine, DocumentHandle handle, std::uint32_t index) {
  Kept answer;
  run_on_render_thread(engine, [&](Engine& e, detail::RequestChannel&) {
    answer.page = e.pages().find({handle, index}) != nullptr;
    answer.pages = e.pages().size();
    answer.bytes = e.pages().bytes();
  });
  return answer;
}

TEST(PageCache, KeptPagesDrawAsLoadedOnesWithinTheBoundsAndCloseWithTheDocument) {
  const EngineHandle& engine = shared_engine();
  const std::vector<std::uint8_t> bytes = shared_image_pdf();
  DocumentHandle doc = open_or_fail(bytes);

  // Every page drawn from a page loaded for it, then again from the kept page.
  std::vector<RenderedPage> loaded;
  for (std::uint32_t i = 0; i < kPages; ++i) {
    auto page = engine.render_page_uncached(doc, i, 120);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_TRUE(kept(engine, doc, i).page) << i;
    auto again = engine.render_page_uncached(doc, i, 120);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, page->pixels) << i;
    loaded.push_back(std::move(*page));
  }
  EXPECT_NE(loaded[0].pixels, loaded[1].pixels);

  // The least recently drawn went; the bounds hold.
  Kept now = kept(engine, doc, 0);
  EXPECT_FALSE(now.page);
  EXPECT_FALSE(kept(engine, doc, 1).page);
  EXPECT_TRUE(kept(engine, doc, kPages - 1).page);
  EXPECT_EQ(now.pages, PageCache::kMaxPages);
  EXPECT_LE(now.bytes, PageCache::kMaxBytes);

  // Closing one document closes its pages alone.
  DocumentHandle other = open_or_fail(bytes);
  ASSERT_TRUE(engine.render_page_uncached(other, 0, 120));
  engine.release_document(doc);
  for (std::uint32_t i = 0; i < kPages; ++i) EXPECT_FALSE(kept(engine, doc, i).page) << i;
  EXPECT_TRUE(kept(engine, other, 0).page);
  engine.release_document(other);
  EXPECT_FALSE(kept(engine, other, 0).page);
}

// A page read ahead is kept as a drawn one is, and draws what a page loaded for the render
// draws; asking for a page or document that is not there changes nothing.
TEST(PageCache, APageReadAheadDrawsAsALoadedOne) {
  const EngineHandle& engine = shared_engine();
  const std::vector<std::uint8_t> bytes = shared_image_pdf();
  DocumentHandle fresh = open_or_fail(bytes);
  auto expected = engine.render_page_uncached(fresh, 3, 120);
  ASSERT_TRUE(expected) << expected.error().message();
  engine.release_document(fresh);

  DocumentHandle doc = open_or_fail(bytes);
  const std::size_t before = kept(engine, doc, 3).pages;
  engine.prepare_page(doc, 3);
  engine.prepare_page(doc, kPages);
  engine.prepare_page(doc + 1000, 0);
  const Kept ahead = kept(engine, doc, 3);
  EXPECT_TRUE(ahead.page);
  EXPECT_EQ(ahead.pages, before + 1);
  auto drawn = engine.render_page(doc, 3, 120);
  ASSERT_TRUE(drawn) << drawn.error().message();
  EXPECT_EQ(drawn->pixels, expected->pixels);
  // Read ahead again, the kept page stays the one page kept.
  engine.prepare_page(doc, 3);
  EXPECT_EQ(kept(engine, doc, 3).pages, before + 1);
  engine.release_document(doc);
  EXPECT_FALSE(kept(engine, doc, 3).page);
}

// A page whose images would take more than the byte bound decoded is drawn and closed at once.
TEST(PageCache, APageOverTheByteBoundIsNotKept) {
  const EngineHandle& engine = shared_engine();
  // 9,000 x 9,000 pixels, 324 MB at four bytes each; the stream is far too short, so Pdfium
  // draws nothing of it.
  DocumentHandle doc = open_or_fail(shared_image_pdf("/Width 9000 /Height 9000"));
  auto page = engine.render_page_uncached(doc, 0, 50);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_FALSE(kept(engine, doc, 0).page);
  engine.release_document(doc);
}

}  // namespace
}  // namespace vellum::engine
