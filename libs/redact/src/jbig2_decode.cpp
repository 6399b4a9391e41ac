// JBIG2 through jbig2dec, whose every allocation is counted against the caller's limit: a page
// or dictionary that a hostile header makes huge fails to allocate, and the decoder stops.
#include "jbig2_decode.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <jbig2.h>
}

namespace vellum::redact::detail {

namespace {

// jbig2dec's allocator: each block is preceded by its size, so a free or realloc knows what it
// gives back. base comes first: jbig2dec hands the allocator back as a Jbig2Allocator*.
struct CountingAllocator {
  Jbig2Allocator base;
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
};

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

CountingAllocator& counter_of(Jbig2Allocator* allocator) { return *reinterpret_cast<CountingAllocator*>(allocator); }

void* counted_alloc(Jbig2Allocator* allocator, std::size_t size) {
  CountingAllocator& counter = counter_of(allocator);
  if (size > counter.limit - counter.used || size > SIZE_MAX - kBlockHeader) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  counter.used += size;
  return block + kBlockHeader;
}

void counted_free(Jbig2Allocator* allocator, void* p) {
  if (!p) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  counter_of(allocator).used -= size;
  std::free(block);
}

void* counted_realloc(Jbig2Allocator* allocator, void* p, std::size_t size) {
  if (!p) return counted_alloc(allocator, size);
  CountingAllocator& counter = counter_of(allocator);
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  std::size_t old_size = 0;
  std::memcpy(&old_size, block, sizeof old_size);
  if (size > old_size && (size - old_size > counter.limit - counter.used || size > SIZE_MAX - kBlockHeader))
    return nullptr;
  auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
  if (!moved) return nullptr;
  std::memcpy(moved, &size, sizeof size);
  counter.used = counter.used - old_size + size;
  return moved + kBlockHeader;
}

// Messages are dropped (jbig2dec's default prints them); a fatal one fails the decoding.
void note_jbig2_message(void* data, const char*, Jbig2Severity severity, std::uint32_t) {
  if (severity == JBIG2_SEVERITY_FATAL) *static_cast<bool*>(data) = true;
}

struct CtxFree {
  void operator()(Jbig2Ctx* ctx) const { jbig2_ctx_free(ctx); }
};
struct GlobalFree {
  void operator()(Jbig2GlobalCtx* ctx) const { jbig2_global_ctx_free(ctx); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> jbig2_decode(std::span<const std::uint8_t> data,
                                                      std::span<const std::uint8_t> globals, std::uint32_t width,
                                                      std::uint32_t height, std::uint64_t limit) {
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(row_bytes) * height > limit) return std::nullopt;
  CountingAllocator counter{{counted_alloc, counted_free, counted_realloc}, 0, limit};
  bool fatal = false;
  std::unique_ptr<Jbig2GlobalCtx, GlobalFree> global;
  if (!globals.empty()) {
    Jbig2Ctx* reader = jbig2_ctx_new(&counter.base, JBIG2_OPTIONS_EMBEDDED, nullptr, note_jbig2_message, &fatal);
    if (!reader) return std::nullopt;
    if (jbig2_data_in(reader, globals.data(), globals.size()) < 0 || fatal) {
      jbig2_ctx_free(reader);
      return std::nullopt;
    }
    global.reset(jbig2_make_global_ctx(reader));  // takes the reader over
    if (!global) return std::nullopt;
  }
  std::unique_ptr<Jbig2Ctx, CtxFree> ctx(
      jbig2_ctx_new(&counter.base, JBIG2_OPTIONS_EMBEDDED, global.get(), note_jbig2_message, &fatal));
  if (!ctx) return std::nullopt;
  if (jbig2_data_in(ctx.get(), data.data(), data.size()) < 0 || fatal) return std::nullopt;
  // Embedded data need not end its page; what it holds is the page.
  jbig2_complete_page(ctx.get());
  Jbig2Image* page = jbig2_page_out(ctx.get());
  if (!page) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> rows;
  if (!fatal && page->width == width && page->height >= height && page->stride >= row_bytes) {
    rows.emplace(row_bytes * height);
    // jbig2dec sets a bit for black; the filter gives black as 0.
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* from = page->data + static_cast<std::size_t>(y) * page->stride;
      std::uint8_t* to = rows->data() + static_cast<std::size_t>(y) * row_bytes;
      for (std::size_t i = 0; i < row_bytes; ++i) to[i] = static_cast<std::uint8_t>(~from[i]);
    }
  }
  jbig2_release_page(ctx.get(), page);
  return rows;
}

}  // namespace vellum::redact::detail
