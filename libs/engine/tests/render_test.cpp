// Rendering and the bitmap cache, against the sizing rule and against independent renderers.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "handlers.hpp"

namespace vellum::engine {
namespace {

using testing::open_or_fail;
using testing::page_pdf;
using testing::shared_engine;
namespace fs = std::filesystem;

constexpr float kA4Width = 595.276f;
constexpr float kA4Height = 841.89f;

TEST(BitmapSize, PixelLimitAndRounding) {
  // The width is settled first and the height follows from it. A4 at 2000 gives 2000 * 841.89 /
  // 595.276 = 2828.6, rounded to 2829. Past the limit the request no longer matters, so 10000 and
  // 12000 give the same size, near 64 million pixels (7032 x 9100 = 63,991,200). A limited width
  // is cut down, not rounded: landscape A4 comes to about 9513.9 and must give 9513. A request for
  // 0 is raised to 1.
  struct Case {
    float w, h;
    std::uint32_t requested;
    std::int32_t width, height;
  };
  for (const Case& c :
       {Case{kA4Width, kA4Height, 2000, 2000, 2829}, Case{kA4Width, kA4Height, 10000, 6727, 9514},
        Case{kA4Width, kA4Height, 12000, 6727, 9514}, Case{612, 792, 10000, 7032, 9100},
        Case{kA4Height, kA4Width, 10000, 9513, 6726}, Case{612, 792, 0, 1, 1}, Case{612, 792, 800, 800, 1035}}) {
    BitmapSize size = bitmap_size(c.w, c.h, c.requested);
    EXPECT_EQ(size.width, c.width) << c.w << "x" << c.h << " at " << c.requested;
    EXPECT_EQ(size.height, c.height) << c.w << "x" << c.h << " at " << c.requested;
  }
  // A page without a positive width has no valid height (the render then fails before Pdfium
  // is asked for a bitmap).
  EXPECT_EQ(bitmap_size(0, 792, 100).height, 2147483647);
  // A negative width turns the computed height negative or zero instead of sending it to the
  // largest int32 as a zero width does.
  EXPECT_LE(bitmap_size(-10, 792, 100).height, 0);
  // The limit also holds when the page has no usable shape: 8000 x 8000 is the same 64 million
  // pixels.
  EXPECT_EQ(bitmap_size(0, 792, 100000).width, 8000);
}

TEST(Render, SizesChannelOrderAndOpaqueWhite) {
  const EngineHandle& engine = shared_engine();
  // The fill covers the whole MediaBox, so every sampled pixel must be pure red. Red also tells
  // the channel order: blue-first output would give 0, 0, 255.
  DocumentHandle red = open_or_fail(page_pdf(kA4Width, kA4Height, "1 0 0 rg 0 0 595.276 841.89 re f"));
  auto page = engine.render_page_uncached(red, 0, 2000);
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->width, 2000u);
  EXPECT_EQ(page->height, 2829u);
  ASSERT_EQ(page->pixels.size(), 2000u * 2829u * 4u);
  // The first, middle and last pixels. Each offset is a multiple of 4, so i is a red byte:
  // 22,632,000 / 2 = 11,316,000 is pixel 2,829,000, in row 1414 at column 1000.
  for (std::size_t i : {std::size_t{0}, page->pixels.size() / 2, page->pixels.size() - 4}) {
    EXPECT_EQ(page->pixels[i], 255);
    EXPECT_EQ(page->pixels[i + 1], 0);
    EXPECT_EQ(page->pixels[i + 2], 0);
    EXPECT_EQ(page->pixels[i + 3], 255);
  }
  auto capped = engine.render_page_uncached(red, 0, 10000);
  ASSERT_TRUE(capped) << capped.error().message();
  EXPECT_EQ(capped->width, 6727u);
  EXPECT_EQ(capped->height, 9514u);
  // The pixels take 6727 * 9514 * 4 bytes, about 256 MB. Assigning an error destroys the page held
  // here at once instead of at the end of the test.
  capped = std::unexpected(EngineError::unknown_handle(0));  // give the memory back
  engine.release_document(red);

  DocumentHandle blank = open_or_fail(page_pdf(612, 792, ""));
  auto narrow = engine.render_page_uncached(blank, 0, 0);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->width, 1u);
  auto white = engine.render_page_uncached(blank, 0, 30);
  ASSERT_TRUE(white);
  // Alpha is checked along with the colours, so an empty page must come out opaque as well as
  // white. ASSERT stops at the first wrong byte instead of reporting thousands.
  for (std::uint8_t channel : white->pixels) ASSERT_EQ(channel, 255);
  engine.release_document(blank);
}

TEST(Render, ErrorsAreNotCached) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle three = open_or_fail(testsupport::simple_pdf(3));
  // The second attempt would reveal a failure stored by the first, for instance an empty bitmap
  // handed back as a hit. Both must give the same error, with the index asked for and the page
  // count.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto out_of_range = engine.request_render_cached(three, 9, 100);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error(), EngineError::page_out_of_range(9, 3));
  }
  engine.release_document(three);
}

TEST(RenderCache, HitsShareLruEvictsAndReleasePurges) {
  const EngineHandle& engine = shared_engine();
  DocumentHandle doc = open_or_fail(testsupport::simple_pdf(2));
  auto first = engine.request_render_cached(doc, 0, 20);
  auto again = engine.request_render_cached(doc, 0, 20);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());  // rendered once, shared
  // The width is part of the key, so one pixel more is a separate entry and not a scaled hit.
  auto other_width = engine.request_render_cached(doc, 0, 21);
  ASSERT_TRUE(other_width);
  EXPECT_NE(other_width->get(), first->get());

  // Rendering without the cache neither reads nor changes it.
  auto fresh = engine.render_page_uncached(doc, 0, 20);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->pixels, (*first)->pixels);
  // The same pointer after the uncached render shows that it did not replace the cached entry.
  EXPECT_EQ(engine.request_render_cached(doc, 0, 20)->get(), first->get());

  // The owned copy of render_page matches the shared bitmap.
  auto owned = engine.render_page(doc, 0, 20);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->pixels, (*first)->pixels);

  // Keep key (1, 22) in use while 64 other bitmaps pass through: it survives, key (0, 20) does not.
  auto kept = engine.request_render_cached(doc, 1, 22);
  // Widths 100 to 163 are 64 new keys on page 1, enough to push out everything not used meanwhile.
  for (std::uint32_t width = 100; width < 164; ++width) {
    ASSERT_TRUE(engine.request_render_cached(doc, 1, width));
    // Eight of the widths, 104, 112 and so on up to 160, renew the kept key, so it is never more
    // than a few entries from the front.
    if (width % 8 == 0) {
      ASSERT_EQ(engine.request_render_cached(doc, 1, 22)->get(), kept->get());
    }
  }
  EXPECT_EQ(engine.request_render_cached(doc, 1, 22)->get(), kept->get());
  auto rerendered = engine.request_render_cached(doc, 0, 20);
  ASSERT_TRUE(rerendered);
  // first still owns the old bitmap, so its address cannot be used again for the new one.
  // Different pointers therefore prove a second render.
  EXPECT_NE(rerendered->get(), first->get());

  engine.release_document(doc);
  // This key was a hit just before the release. The error shows that a released handle is refused
  // even for bitmaps that had been cached.
  auto gone = engine.request_render_cached(doc, 1, 22);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), EngineError::unknown_handle(doc));
  EXPECT_EQ((*kept)->width, 22u);  // a caller's bitmap outlives the purge
}

// Page 1 of a corpus file at 800 pixels, beside mutool and pdftoppm.
struct Comparison {
  RenderedPage ours;
  testing::Raster mutool;
  testing::Raster poppler;
};

// Gives nullopt when the engine or either tool fails on the file, so the caller can skip it. The
// document is released before that check, so no path leaves it open.
std::optional<Comparison> compare_page_one(const fs::path& file, const fs::path& scratch) {
  const EngineHandle& engine = shared_engine();
  auto handle = engine.open_path(file);
  if (!handle) return std::nullopt;
  auto ours = engine.render_page_uncached(*handle, 0, 800);
  engine.release_document(*handle);
  if (!ours) return std::nullopt;
  fs::path pam = scratch / "mutool.pam";
  auto mutool = testsupport::run_command(
      {"mutool", "draw", "-q", "-c", "rgb", "-w", "800", "-o", pam.string(), file.string(), "1"});
  // A height of -1 lets pdftoppm keep the page's proportions, as mutool does when given only -w.
  // With -singlefile the last argument is a name without extension, and the output becomes
  // poppler.ppm.
  auto poppler = testsupport::run_command({"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", "800", "-scale-to-y", "-1",
                                           "-singlefile", file.string(), (scratch / "poppler").string()});
  if (mutool.exit_code != 0 || poppler.exit_code != 0 || !fs::exists(pam) || !fs::exists(scratch / "poppler.ppm"))
    return std::nullopt;
  // The pixels are moved out of the result, which is not used again, so the large buffer is not
  // copied.
  Comparison c{std::move(*ours), testing::read_netpbm(pam), testing::read_netpbm(scratch / "poppler.ppm")};
  // Both names are used again for the next file, where a leftover image could pass the exists
  // check above.
  fs::remove(pam);
  fs::remove(scratch / "poppler.ppm");
  return c;
}

TEST(Render, MatchesIndependentRenderersOnTheCorpus) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  testsupport::TempDir scratch;
  int compared = 0;
  for (const std::string& relative : testsupport::corpus_pdfs()) {
    if (relative.starts_with("malformed/")) continue;  // the renderers repair damage differently
    fs::path file = testsupport::plain_corpus_copy(relative, scratch.path());
    auto c = compare_page_one(file, scratch.path());
    fs::remove(file);
    // A file that one of the three cannot render is skipped and not counted as a failure. The
    // minimum on compared at the end keeps the test from passing with nearly everything skipped.
    if (!c) continue;
    ++compared;
    testing::Raster ours = testing::rgb_of(c->ours);
    EXPECT_EQ(ours.width, c->mutool.width) << relative;
    // Each renderer rounds the scaled height in its own way, so one row of difference is allowed;
    // the width was asked for outright and must match.
    EXPECT_LE(std::abs(ours.height - c->mutool.height), 1) << relative;
    double ours_vs_mutool = testing::mean_channel_difference(ours, c->mutool);
    double poppler_vs_mutool = testing::mean_channel_difference(c->poppler, c->mutool);
    // The bound grows with how far the two other renderers disagree. If they differ by 4 on
    // average, ours may differ by 1.5 * 4 + 3 = 9; if they agree exactly, 3 is still allowed for
    // antialiasing and fonts.
    EXPECT_LE(ours_vs_mutool, 1.5 * poppler_vs_mutool + 3)
        << relative << ": ours " << ours_vs_mutool << ", pdftoppm " << poppler_vs_mutool;
  }
  EXPECT_GT(compared, 60);
}

}  // namespace
}  // namespace vellum::engine

namespace vellum::engine {
namespace {

// A text field whose value has no appearance stream yet: only the form layer draws it, so ink
// inside the widget shows that rendering drew the form fields with their current values.
TEST(Render, FormFieldsAreDrawnWithTheirValues) {
  const EngineHandle& engine = shared_engine();
  auto pdf = testsupport::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
      "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Annots [5 0 R] >>",
      "<< /Length ? >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (WWWWWW) /F 4 /Rect [10 30 190 70] "
      "/DA (/Helv 24 Tf 0 g) >>",
  });
  DocumentHandle doc = open_or_fail(pdf);
  // At 200 pixels for 200 points, one pixel is one point and the image is 200 x 100.
  auto page = engine.render_page_uncached(doc, 0, 200);
  ASSERT_TRUE(page);
  std::size_t dark = 0;
  // Reads the red byte of each pixel. The page's own content stream is empty, so the dark pixels
  // can only come from the field.
  for (std::size_t i = 0; i < page->pixels.size(); i += 4)
    if (page->pixels[i] < 128) ++dark;
  EXPECT_GT(dark, 50u);
  engine.release_document(doc);
}

}  // namespace
}  // namespace vellum::engine
