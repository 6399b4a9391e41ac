// The bitmap cache: LRU order, the count and byte bounds, purge by handle.
#include "render_cache.hpp"

#include <gtest/gtest.h>

namespace vellum::engine {
namespace {

// Only the pixel buffer gets a size. The byte totals these tests expect follow from it alone, so
// two 40-byte bitmaps make bytes() 80.
std::shared_ptr<const RenderedPage> bitmap(std::size_t bytes) {
  auto page = std::make_shared<RenderedPage>();
  page->pixels.resize(bytes);
  return page;
}

TEST(RenderCache, EvictsTheLeastRecentlyUsedAt64Entries) {
  RenderCache cache;
  RenderKey first{1, 0, 100};
  RenderKey kept{1, 1, 100};
  cache.insert(first, bitmap(4));
  cache.insert(kept, bitmap(4));
  // With the two keys above this makes 2 + 62 = 64 entries, exactly full, so nothing has been
  // evicted yet.
  for (std::uint32_t i = 0; i < 62; ++i) cache.insert({2, i, 100}, bitmap(4));
  EXPECT_EQ(cache.size(), 64u);
  ASSERT_NE(cache.find(kept), nullptr);  // used again: now the most recent
  // The 65th entry pushes out one other. The find above moved kept to the front, which leaves
  // first as the oldest; {2, 0, 100} is checked to show that only one entry went.
  cache.insert({3, 0, 100}, bitmap(4));
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_EQ(cache.find(first), nullptr);
  EXPECT_NE(cache.find(kept), nullptr);
  EXPECT_NE(cache.find({2, 0, 100}), nullptr);
}

TEST(RenderCache, BoundedByBytes) {
  RenderCache cache(64, 100);
  cache.insert({1, 0, 1}, bitmap(40));
  cache.insert({1, 1, 1}, bitmap(40));
  cache.insert({1, 2, 1}, bitmap(40));  // 120 bytes would not fit: the oldest goes
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), 80u);
  EXPECT_EQ(cache.find({1, 0, 1}), nullptr);
  cache.insert({1, 3, 1}, bitmap(101));  // larger than the bound alone: not kept, nothing evicted
  EXPECT_EQ(cache.find({1, 3, 1}), nullptr);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(RenderCache::kMaxBytes, 512ull * 1024 * 1024);
}

TEST(RenderCache, PurgeDropsOnlyThatHandleAndCallersKeepTheirBitmaps) {
  RenderCache cache;
  cache.insert({1, 0, 10}, bitmap(8));
  cache.insert({2, 0, 10}, bitmap(8));
  cache.insert({1, 1, 10}, bitmap(8));
  // This shared_ptr is a second owner, so the pixels stay readable after the purge drops the
  // cache's own reference.
  auto held = cache.find({1, 0, 10});
  cache.purge(1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 8u);
  EXPECT_EQ(cache.find({1, 0, 10}), nullptr);
  EXPECT_NE(cache.find({2, 0, 10}), nullptr);
  EXPECT_EQ(held->pixels.size(), 8u);
}

TEST(RenderCache, ReplacingAKeyKeepsTheBytesRight) {
  RenderCache cache;
  cache.insert({1, 0, 10}, bitmap(8));
  // The old 8 bytes must come off as the new 16 go on; a total of 24 would make the cache evict
  // too early.
  cache.insert({1, 0, 10}, bitmap(16));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 16u);
}

}  // namespace
}  // namespace vellum::engine
