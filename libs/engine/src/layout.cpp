// Page layout: glyphs with fonts and styles, image placements (JPEG bytes passed through when
// they can be), and the straight strokes of the page's paths.
#include <algorithm>
#include <cmath>
#include <new>

#include "handlers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::engine {

namespace {

// Inclusive: 8000 x 5000 still passes. At four bytes a pixel, an RGBA copy of that size takes
// 160,000,000 bytes. It is tested on the stored size and again on the rendered bitmap.
constexpr std::uint64_t kMaxImagePixels = 40000000;
// Tested before each path and enforced by trimming after the loop, since a single path can add
// many boxes at once.
constexpr std::size_t kMaxStrokeBoxes = 4000;
constexpr int kFontFlagItalic = 0x40;
constexpr int kFontFlagForceBold = 0x40000;
constexpr float kDegreesPerRadian = 57.29578f;

// Changes A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return text.find(word) != std::string::npos; });
}

// The font's name as UTF-8, trailing NULs removed; empty when missing or not UTF-8.
std::string font_name(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, int index, int& flags) {
  // Cleared first so that a failed query leaves no stale style bits. The flags stay usable when
  // the name itself is rejected below.
  flags = 0;
  // The first call, without a buffer, asks for the length; the second fills a buffer of that size.
  unsigned long length = api.FPDFText_GetFontInfo(text, index, nullptr, 0, &flags);
  if (length == 0) return {};
  std::string name(length, '\0');
  if (api.FPDFText_GetFontInfo(text, index, name.data(), length, &flags) == 0) return {};
  while (!name.empty() && name.back() == '\0') name.pop_back();
  if (!util::is_valid_utf8(name)) return {};
  return name;
}

std::string image_filter(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT image, int index) {
  unsigned long length = api.FPDFImageObj_GetImageFilter(image, index, nullptr, 0);
  if (length == 0) return {};
  std::string name(length, '\0');
  if (api.FPDFImageObj_GetImageFilter(image, index, name.data(), length) == 0) return {};
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

// The stored bytes of an upright DCT image in gray or RGB, which are a JPEG file as they stand.
std::optional<std::vector<std::uint8_t>> passthrough_jpeg(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT image,
                                                          const pdfium::FPDF_IMAGEOBJ_METADATA& metadata) {
  pdfium::FS_MATRIX m{};
  if (!api.FPDFPageObj_GetMatrix(image, &m)) return std::nullopt;
  // A JPEG's bytes carry no placement, so a turned, slanted or mirrored image has to be rendered
  // instead. Written as a negation so that a NaN in the matrix is refused too.
  if (!(std::fabs(m.b) < 0.001f && std::fabs(m.c) < 0.001f && m.a > 0 && m.d > 0)) return std::nullopt;
  // With a second filter in the chain the raw bytes would still be wrapped in another encoding and
  // not be a JPEG.
  if (api.FPDFImageObj_GetImageFilterCount(image) != 1 || image_filter(api, image, 0) != "DCTDecode")
    return std::nullopt;
  if (metadata.colorspace != pdfium::kColorSpaceDeviceGray && metadata.colorspace != pdfium::kColorSpaceDeviceRgb)
    return std::nullopt;
  unsigned long length = api.FPDFImageObj_GetImageDataRaw(image, nullptr, 0);
  if (length < 2) return std::nullopt;
  std::vector<std::uint8_t> bytes(length);
  // A short or changed read is refused, so a truncated file is never passed on.
  if (api.FPDFImageObj_GetImageDataRaw(image, bytes.data(), length) != length) return std::nullopt;
  // FF D8 is the marker every JPEG starts with; the length test above makes both bytes readable.
  if (bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  return bytes;
}

void read_image(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document, pdfium::FPDF_PAGE page,
                pdfium::FPDF_PAGEOBJECT image, PageLayout& layout) {
  pdfium::FS_QUADPOINTSF q{};
  if (!api.FPDFPageObj_GetRotatedBounds(image, &q)) return;
  LayoutImage record;
  // Left, top, right, bottom with y pointing up, so the top is the largest y. Corners (0,10),
  // (10,0), (20,10), (10,20) give {0, 20, 20, 0}.
  record.rect = {std::min({q.x1, q.x2, q.x3, q.x4}), std::max({q.y1, q.y2, q.y3, q.y4}),
                 std::max({q.x1, q.x2, q.x3, q.x4}), std::min({q.y1, q.y2, q.y3, q.y4})};
  pdfium::FPDF_IMAGEOBJ_METADATA metadata{};
  if (!api.FPDFImageObj_GetImageMetadata(image, page, &metadata)) return;
  if (metadata.width == 0 || metadata.height == 0) return;
  // Widened before multiplying: 70000 x 70000 is 4,900,000,000, which would wrap in 32 bits and
  // could slip under the limit.
  if (static_cast<std::uint64_t>(metadata.width) * metadata.height > kMaxImagePixels) return;
  if (auto jpeg = passthrough_jpeg(api, image, metadata)) {
    record.encoding = LayoutImage::Encoding::Jpeg;
    record.data = std::move(*jpeg);
    record.width_px = metadata.width;
    record.height_px = metadata.height;
    layout.images.push_back(std::move(record));
    return;
  }
  pdfium::FPDF_IMAGEOBJ_METADATA fresh{};
  if (!api.FPDFImageObj_GetImageMetadata(image, page, &fresh) || fresh.width == 0 || fresh.height == 0) return;
  // The rendered bitmap has the image's matrix applied, so its size can differ from the stored
  // one; it is measured afresh and the record takes its size from the copied pixels.
  BitmapRef bitmap(api, api.FPDFImageObj_GetRenderedBitmap(document, page, image));
  if (!bitmap.get()) return;
  RenderedPage pixels;
  bool copied = false;
  int width = api.FPDFBitmap_GetWidth(bitmap.get());
  int height = api.FPDFBitmap_GetHeight(bitmap.get());
  if (width > 0 && height > 0 &&
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxImagePixels) {
    try {
      copied = copy_bitmap_as_rgba(api, bitmap.get(), pixels);
    } catch (const std::bad_alloc&) {
      copied = false;
    }
  }
  if (!copied) return;
  record.encoding = LayoutImage::Encoding::Rgba;
  record.data = std::move(pixels.pixels);
  record.width_px = pixels.width;
  record.height_px = pixels.height;
  layout.images.push_back(std::move(record));
}

// Keeps lines at most 0.5 off horizontal or vertical and at least 4 long, as boxes that may have
// no thickness. From (10,100) to (60,100.3) gives {10, 100.3, 60, 100}; a diagonal gives nothing.
void test_line(float x1, float y1, float x2, float y2, PageLayout& layout) {
  float dx = std::fabs(x2 - x1);
  float dy = std::fabs(y2 - y1);
  if ((dy <= 0.5f && dx >= 4.0f) || (dx <= 0.5f && dy >= 4.0f))
    layout.rects.push_back({std::min(x1, x2), std::max(y1, y2), std::max(x1, x2), std::min(y1, y2)});
}

void read_strokes(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT path, PageLayout& layout) {
  int fill_mode = 0;
  pdfium::FPDF_BOOL stroke = 0;
  if (!api.FPDFPath_GetDrawMode(path, &fill_mode, &stroke)) return;
  // Filled paths count as well as stroked ones, so a rule drawn as a filled 100 x 0.4 rectangle
  // yields its two long edges, while its 0.4 edges are too short.
  if (!stroke && fill_mode == pdfium::kFillModeNone) return;
  pdfium::FS_MATRIX m{};
  if (!api.FPDFPageObj_GetMatrix(path, &m)) return;
  struct Point {
    float x, y;
  };
  std::optional<Point> current;
  std::optional<Point> start;
  int count = api.FPDFPath_CountSegments(path);
  for (int i = 0; i < count; ++i) {
    pdfium::FPDF_PATHSEGMENT segment = api.FPDFPath_GetPathSegment(path, i);
    if (!segment) continue;
    float x = 0, y = 0;
    if (!api.FPDFPathSegment_GetPoint(segment, &x, &y)) x = y = 0;
    // Takes the point through the path's matrix before any line is tested, so the limits in
    // test_line apply to transformed lengths. With {1, 0, 0, -1, 0, 800}, (10,100) becomes
    // (10,700).
    Point point{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
    switch (api.FPDFPathSegment_GetType(segment)) {
      case pdfium::kSegmentMoveTo:
        current = point;
        start = point;
        break;
      case pdfium::kSegmentLineTo:
        if (current) test_line(current->x, current->y, point.x, point.y, layout);
        current = point;
        break;
      default:  // Bézier and unknown segments move the current point only
        current = point;
        break;
    }
    // The close mark sits on a segment, so it is handled after that segment's own line. A
    // rectangle of one move and three lines gets its fourth edge here, and drawing goes on from
    // the start point.
    if (api.FPDFPathSegment_GetClose(segment)) {
      if (start) {
        if (current) test_line(current->x, current->y, start->x, start->y, layout);
        current = start;
      } else {
        current.reset();
      }
    }
  }
}

// Looks at the page's direct objects only: images and paths nested in a form object are not
// entered.
void read_page_objects(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document, pdfium::FPDF_PAGE page,
                       PageLayout& layout) {
  int count = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, i);
    if (!object) continue;
    int type = api.FPDFPageObj_GetType(object);
    if (type == pdfium::kPageObjImage) {
      try {
        read_image(api, document, page, object, layout);
      } catch (const std::bad_alloc&) {
        // An image too large to hold is left out like any other unreadable one.
      }
    } else if (type == pdfium::kPageObjPath && layout.rects.size() < kMaxStrokeBoxes) {
      read_strokes(api, object, layout);
    }
  }
  if (layout.rects.size() > kMaxStrokeBoxes) layout.rects.resize(kMaxStrokeBoxes);
}

}  // namespace

// Appends, so several text pages can share one layout and its font table. Characters without a box
// are skipped, so a position in layout.glyphs is not a character index.
void read_glyphs(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text, const std::vector<pagetext::TextUnit>& units,
                 PageLayout& layout) {
  for (const pagetext::TextUnit& unit : units) {
    if (!unit.scalar) continue;
    LayoutGlyph glyph;
    if (!loose_char_box(api, text, unit, glyph.rect)) continue;
    glyph.ch = unit.ch;
    const int i = static_cast<int>(unit.unit);
    double x = 0, y = 0;
    if (api.FPDFText_GetCharOrigin(text, i, &x, &y))
      glyph.origin = {static_cast<float>(x), static_cast<float>(y)};
    else
      glyph.origin = {glyph.rect[0], glyph.rect[3]};
    int flags = 0;
    std::string name = font_name(api, text, i, flags);
    std::string lowered = ascii_lower(name);
    glyph.bold = contains_any(lowered, {"bold", "black", "heavy", "semibold", "demi"}) ||
                 api.FPDFText_GetFontWeight(text, i) >= 600 || (flags & kFontFlagForceBold) != 0;
    glyph.italic = (flags & kFontFlagItalic) != 0 || contains_any(lowered, {"italic", "oblique"});
    auto found = std::find(layout.fonts.begin(), layout.fonts.end(), name);
    // Taken before the push_back, which may invalidate the iterator. For a new name it equals the
    // old table size, the very place the name then gets: 2 when two fonts are known.
    std::size_t font_index = static_cast<std::size_t>(found - layout.fonts.begin());
    if (found == layout.fonts.end()) layout.fonts.push_back(std::move(name));
    // Clamped so that a larger index does not wrap round to a low one in 16 bits.
    glyph.font_index = static_cast<std::uint16_t>(std::min<std::size_t>(font_index, 65535));
    // The size along the glyph's own vertical axis: the matrix's d alone is 0 for text turned
    // by a quarter and negative for mirrored text.
    pdfium::FS_MATRIX matrix{};
    glyph.font_size = api.FPDFText_GetMatrix(text, i, &matrix)
                          ? static_cast<float>(api.FPDFText_GetFontSize(text, i) *
                                               std::hypot(static_cast<double>(matrix.c), static_cast<double>(matrix.d)))
                          : 0.0f;
    // Compared with 1 because Pdfium answers -1 on failure, which must not count as generated.
    glyph.generated = api.FPDFText_IsGenerated(text, i) == 1;
    float angle = api.FPDFText_GetCharAngle(text, i);
    // A negative angle is Pdfium's failure answer and becomes 0; 1.5708 radians become about 90
    // degrees.
    glyph.angle = std::signbit(angle) ? 0.0f : angle * kDegreesPerRadian;
    layout.glyphs.push_back(glyph);
  }
}

// Only a text page that fails to load fails the whole layout; unreadable images and paths are
// merely left out.
EngineResult<PageLayout> read_page_layout(const pdfium::Api& api, pdfium::FPDF_DOCUMENT document,
                                          pdfium::FPDF_PAGE page) {
  auto text = load_text_page(api, page);
  if (!text) return std::unexpected(text.error());
  PageLayout layout;
  read_glyphs(api, text->get(), read_text_units(api, text->get()), layout);
  read_page_objects(api, document, page, layout);
  layout.width = api.FPDF_GetPageWidthF(page);
  layout.height = api.FPDF_GetPageHeightF(page);
  layout.frame = read_page_frame(api, page);
  return layout;
}

EngineResult<PageLayout> page_layout(Engine& engine, DocumentHandle handle, std::uint32_t page_index) {
  const pdfium::Api& api = engine.api();
  return engine.with_page_read(handle, [&](OpenDocument& document) -> EngineResult<PageLayout> {
    auto page = load_page(api, document, page_index);
    if (!page) return std::unexpected(page.error());
    return read_page_layout(api, document.document, page->get());
  });
}

}  // namespace vellum::engine
