// Rendering one page to an RGBA bitmap of a requested width, afresh or through the cache.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "handlers.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/populate.hpp"

namespace vellum::engine {

namespace {

// At four bytes a pixel this is the 256 MB of a normal render; bitmap_size shrinks the width until
// the area fits.
constexpr float kMaxPixels = 64000000.0f;
// Only a page with a nonsensical size gets near this; a normal render stays near 256 MB.
constexpr std::uint64_t kMaxBitmapBytes = 1024ull * 1024 * 1024;
// Opaque white in every channel order: the background the page is drawn over.
constexpr std::uint8_t kOpaqueWhiteByte = 0xFF;
// The reversed byte order makes Pdfium write red first into its BGRA bitmap, so the rows come out
// as RGBA.
constexpr int kRenderFlags = pdfium::kRenderAnnot | pdfium::kRenderReverseByteOrder;

// Casting a float outside the int range is undefined, so the ends are clamped first. NaN becomes
// 0, which render_page refuses as a size.
std::int32_t saturate_to_int32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::string size_text(std::int64_t width, std::int64_t height) {
  return util::format_int(width) + " x " + util::format_int(height);
}

}  // namespace

// Fits the requested width to the pixel limit and derives the height from it. A 612 x 792 page at
// width 1000 gives 1000 x 1294; at width 10000 the area would be about 129 million, so the width
// drops to 7032 and the height to 9100.
BitmapSize bitmap_size(float page_width, float page_height, std::uint32_t requested_width) {
  float f = static_cast<float>(requested_width);
  if (page_width > 0) {
    float aspect = page_height / page_width;
    // The height is f * aspect, so the area is f * f * aspect; solving that for the limit gives
    // the square root.
    if (aspect > 0 && f * f * aspect > kMaxPixels) f = std::sqrt(kMaxPixels / aspect);
  } else if (f * f > kMaxPixels) {
    f = 8000.0f;  // the aspect is taken as 1
  }
  // A requested width of 0, or an extremely tall page, lands below one pixel. Raising it to 1 can
  // leave the height over the pixel limit, which is why render_page also checks the bytes.
  if (std::isnan(f) || f < 1.0f) f = 1.0f;
  BitmapSize size;
  size.width = saturate_to_int32(std::trunc(f));
  // Uses the truncated width, not f, so the proportions match the bitmap really made.
  size.height = saturate_to_int32(std::round(page_height * (static_cast<float>(size.width) / page_width)));
  return size;
}

// Converts a blue-first or gray bitmap to tightly packed RGBA. Every refusal comes before out is
// touched, so false leaves it as it was.
bool copy_bitmap_as_rgba(const pdfium::Api& api, pdfium::FPDF_BITMAP bitmap, RenderedPage& out) {
  int width = api.FPDFBitmap_GetWidth(bitmap);
  int height = api.FPDFBitmap_GetHeight(bitmap);
  int stride = api.FPDFBitmap_GetStride(bitmap);
  int format = api.FPDFBitmap_GetFormat(bitmap);
  const auto* buffer = static_cast<const std::uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap));
  if (width <= 0 || height <= 0 || !buffer) return false;
  std::size_t pixel_bytes = format == pdfium::kBitmapGray ? 1 : format == pdfium::kBitmapBgr ? 3 : 4;
  if (format < pdfium::kBitmapGray || format > pdfium::kBitmapBgra) return false;
  const std::uint64_t row_in = static_cast<std::uint64_t>(width) * pixel_bytes;
  // Rows may be padded: three BGR pixels take 9 bytes in a stride of, say, 12. A stride shorter
  // than the pixels would make the loop read beyond a row.
  if (stride < 0 || static_cast<std::uint64_t>(stride) < row_in) return false;
  const std::uint64_t row_out = static_cast<std::uint64_t>(width) * 4;
  out.pixels.assign(row_out * static_cast<std::uint64_t>(height), 0);
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  for (std::uint64_t y = 0; y < static_cast<std::uint64_t>(height); ++y) {
    const std::uint8_t* src = buffer + y * static_cast<std::uint64_t>(stride);
    std::uint8_t* dst = out.pixels.data() + y * row_out;
    for (std::uint64_t x = 0; x < static_cast<std::uint64_t>(width); ++x, dst += 4) {
      if (pixel_bytes == 1) {
        dst[0] = dst[1] = dst[2] = src[x];
        dst[3] = 0xFF;
      } else {
        const std::uint8_t* p = src + x * pixel_bytes;
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
        // Only BGRA carries alpha; the fourth byte of the other four-byte format is ignored and
        // the pixel made opaque.
        dst[3] = format == pdfium::kBitmapBgra ? p[3] : 0xFF;
      }
    }
  }
  return true;
}

EngineResult<RenderedPage> render_page(Engine& engine, DocumentHandle handle, std::uint32_t page_index,
                                       std::uint32_t requested_width) {
  const pdfium::Api& api = engine.api();
  return engine.with_document(handle, [&](OpenDocument& document) -> EngineResult<RenderedPage> {
    // A page drawn lately is still open, its images decoded; any other is loaded and kept.
    const PageCache::Key key{handle, page_index};
    // Owns the page only on a cache miss, so an early error return closes it instead of keeping
    // it.
    std::optional<PageRef> loaded;
    pdfium::FPDF_PAGE page = engine.pages().find(key);
    if (!page) {
      auto fresh = load_page(api, document, page_index);
      if (!fresh) return std::unexpected(fresh.error());
      loaded.emplace(std::move(*fresh));
      page = loaded->get();
    }
    // Does nothing on a hit. The raw page handle stays usable for the estimate even though loaded
    // is moved from.
    auto keep = [&] {
      if (loaded) engine.pages().keep(key, std::move(*loaded), estimated_page_bytes(api, page));
    };
    float page_width = api.FPDF_GetPageWidthF(page);
    float page_height = api.FPDF_GetPageHeightF(page);
    BitmapSize size = bitmap_size(page_width, page_height, requested_width);
    // Written as a negation so that a NaN width is refused too.
    if (!(page_width > 0) || size.width <= 0 || size.height <= 0)
      return std::unexpected(EngineError::render_failed("the page has no valid bitmap size (" +
                                                        size_text(size.width, size.height) + " pixels)"));
    // Widened before multiplying: even two sides of 2147483647 times 4 stay just under 2^64.
    const std::uint64_t bytes = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) * 4;
    if (bytes > kMaxBitmapBytes)
      return std::unexpected(
          EngineError::render_failed("a bitmap of " + size_text(size.width, size.height) + " pixels is too large"));
    // Pdfium draws straight into the answer's rows (stride exactly width * 4, which the byte
    // bound above keeps within int), so the pixels are never copied. The rows start as opaque
    // white in the one pass that allocates them, rather than zeroed and then filled again.
    RenderedPage rendered;
    try {
      util::reserve_populated(rendered.pixels, bytes);
      rendered.pixels.assign(bytes, kOpaqueWhiteByte);
    } catch (const std::bad_alloc&) {
      return std::unexpected(EngineError::render_failed("not enough memory for a bitmap of " +
                                                        size_text(size.width, size.height) + " pixels"));
    }
    // The bitmap borrows the pixels, so it is declared after rendered and is destroyed first on
    // the error return.
    BitmapRef bitmap(api, api.FPDFBitmap_CreateEx(size.width, size.height, pdfium::kBitmapBgra, rendered.pixels.data(),
                                                  size.width * 4));
    if (!bitmap.get())
      return std::unexpected(EngineError::render_failed("Pdfium could not create a bitmap of " +
                                                        size_text(size.width, size.height) + " pixels"));
    api.FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, size.width, size.height, 0, kRenderFlags);
    // Form fields go over the finished page, with the same size and flags so that they line up.
    if (document.form)
      api.FPDF_FFLDraw(document.form, bitmap.get(), page, 0, 0, size.width, size.height, 0, kRenderFlags);
    rendered.width = static_cast<std::uint32_t>(size.width);
    rendered.height = static_cast<std::uint32_t>(size.height);
    keep();
    return rendered;
  });
}

// Loads a page ahead of time so that a later render_page finds it open. Nothing is drawn, and a
// failure is dropped here.
void prepare_page(Engine& engine, DocumentHandle handle, std::uint32_t page_index) {
  const pdfium::Api& api = engine.api();
  static_cast<void>(engine.with_document(handle, [&](OpenDocument& document) -> EngineResult<void> {
    const PageCache::Key key{handle, page_index};
    if (engine.pages().find(key)) return {};
    auto page = load_page(api, document, page_index);
    if (!page) return std::unexpected(page.error());
    // Measured before the move, which empties the page reference.
    const std::uint64_t bytes = estimated_page_bytes(api, page->get());
    engine.pages().keep(key, std::move(*page), bytes);
    return {};
  }));
}

// Widths are keyed as requested, so two that shrink to the same bitmap are still rendered and
// stored separately. Errors are not cached.
EngineResult<SharedPage> render_cached(Engine& engine, DocumentHandle handle, std::uint32_t page, std::uint32_t width) {
  RenderKey key{handle, page, width};
  if (SharedPage hit = engine.cache().find(key)) return hit;
  auto rendered = render_page(engine, handle, page, width);
  if (!rendered) return std::unexpected(rendered.error());
  SharedPage shared = std::make_shared<RenderedPage>(std::move(*rendered));
  // The caller shares ownership, so the answer stays valid even if the cache evicts it or declines
  // to store it.
  engine.cache().insert(key, shared);
  return shared;
}

}  // namespace vellum::engine
