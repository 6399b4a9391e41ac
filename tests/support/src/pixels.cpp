/*
 * Compares rendered PNG pages pixel by pixel and builds JPEG fixtures in memory. The PNG functions
 * load through one reader that turns each format into 8-bit RGBA, then walk the pixels row by row
 * from the top left. Two of them count differences, one leaving out given boxes and one looking
 * inside a box at content moved vertically; a third finds the box around pixels of a wanted
 * colour. Unreadable or unequal images are reported in the result instead of thrown. The JPEG
 * writer stands apart and depends on the order of its libjpeg calls.
 */
#include "vellum/testsupport/pixels.hpp"

#include <png.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace vellum::testsupport {
namespace {

struct Image {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> rgba;
  // Rows lie one after another at four bytes a pixel: in an image 10 wide, pixel (3, 2) starts at
  // byte (2 * 10 + 3) * 4 = 92. There is no range check, so x and y must be inside the image.
  const std::uint8_t* at(std::size_t x, std::size_t y) const { return &rgba[(y * width + x) * 4]; }
};

std::optional<Image> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Set between the two read calls: the first fills in the size, and the second converts to
  // whatever format stands here. PNG_IMAGE_SIZE below depends on it too.
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

bool inside(const PixelBox& box, std::size_t x, std::size_t y) {
  const double cx = static_cast<double>(x) + 0.5;
  const double cy = static_cast<double>(y) + 0.5;
  return cx >= box.x0 && cx <= box.x1 && cy >= box.y0 && cy <= box.y1;
}

// Alpha counts as well: two pixels of one colour with different opacity are different.
bool same(const std::uint8_t* p, const std::uint8_t* q) {
  return p[0] == q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == q[3];
}

}  // namespace

// Width and height are filled in only when the images could be compared; before that the result
// carries an error text, which callers must look at before trusting a count of differences.
PixelDiff count_differing_pixels(const std::filesystem::path& a, const std::filesystem::path& b,
                                 const std::vector<PixelBox>& ignored) {
  PixelDiff diff;
  const auto first = read_png(a);
  const auto second = read_png(b);
  if (!first || !second) {
    diff.error = "cannot read " + (!first ? a : b).string();
    return diff;
  }
  if (first->width != second->width || first->height != second->height) {
    diff.error = "the renders differ in size";
    return diff;
  }
  diff.width = first->width;
  diff.height = first->height;
  for (std::size_t y = 0; y < first->height; ++y) {
    for (std::size_t x = 0; x < first->width; ++x) {
      if (same(first->at(x, y), second->at(x, y))) continue;
      bool excused = false;
      for (const PixelBox& box : ignored) excused = excused || inside(box, x, y);
      if (!excused) ++diff.differing;
    }
  }
  return diff;
}

// Compares each pixel of the first image inside the box with the pixel dy rows further down in the
// second. The box is given in the first image's coordinates, and a negative dy means the content
// moved up.
PixelDiff count_shifted_differences(const std::filesystem::path& a, const std::filesystem::path& b, const PixelBox& box,
                                    int dy) {
  PixelDiff diff;
  const auto first = read_png(a);
  const auto second = read_png(b);
  if (!first || !second || first->width != second->width || first->height != second->height) {
    diff.error = "cannot compare the renders";
    return diff;
  }
  diff.width = first->width;
  diff.height = first->height;
  for (std::size_t y = 0; y < first->height; ++y) {
    // The unsigned sum wraps as intended for a negative dy: row 5 with dy -3 gives 2, while row 1
    // with dy -3 gives a huge number that the next line skips. Rows whose partner falls outside
    // the image are thus not counted.
    const std::size_t moved = y + static_cast<std::size_t>(dy);
    if (moved >= first->height) continue;
    for (std::size_t x = 0; x < first->width; ++x) {
      if (inside(box, x, y) && !same(first->at(x, y), second->at(x, moved))) ++diff.differing;
    }
  }
  return diff;
}

// Gives the smallest box that encloses the pixels the callback accepts by red, green and blue.
// Nothing comes back both when no pixel is accepted and when the file cannot be read.
std::optional<PixelBox> box_of_pixels(const std::filesystem::path& png,
                                      const std::function<bool(std::uint8_t, std::uint8_t, std::uint8_t)>& wanted) {
  const auto image = read_png(png);
  if (!image) return std::nullopt;
  std::optional<PixelBox> box;
  for (std::size_t y = 0; y < image->height; ++y) {
    for (std::size_t x = 0; x < image->width; ++x) {
      const std::uint8_t* p = image->at(x, y);
      if (!wanted(p[0], p[1], p[2])) continue;
      const auto fx = static_cast<double>(x);
      const auto fy = static_cast<double>(y);
      // A pixel covers one unit, so its far edges are x + 1 and y + 1; a lone hit at (3, 7) gives
      // the box 3, 7, 4, 8.
      if (!box) box = PixelBox{fx, fy, fx + 1, fy + 1};
      box->x0 = std::min(box->x0, fx);
      box->y0 = std::min(box->y0, fy);
      box->x1 = std::max(box->x1, fx + 1);
      box->y1 = std::max(box->y1, fy + 1);
    }
  }
  return box;
}

std::vector<std::uint8_t> jpeg_file(const JpegFixture& fixture) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error handler must be in place before jpeg_create_compress, which can already report
  // errors through it. The standard handler ends the process on a fatal error.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = fixture.width;
  info.image_height = fixture.height;
  info.input_components = fixture.components;
  info.in_color_space = fixture.components == 1 ? JCS_GRAYSCALE : fixture.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  // Choosing the colour space also sets the Adobe marker flag, so the fixture's own wish for the
  // marker is applied after it.
  if (fixture.components == 4) jpeg_set_colorspace(&info, fixture.ycck ? JCS_YCCK : JCS_CMYK);
  info.write_Adobe_marker = fixture.adobe ? TRUE : FALSE;
  jpeg_set_quality(&info, fixture.quality, TRUE);
  // The scan script is built from the components chosen above, so this comes after the colour
  // space is settled.
  if (fixture.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < fixture.height) {
    // The library's row type is not const, though the compressor only reads the samples; hence the
    // cast.
    JSAMPROW row = const_cast<JSAMPLE*>(fixture.row(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // With a null buffer jpeg_mem_dest allocates the memory itself and leaves it to the caller. It
  // outlives jpeg_destroy_compress, is copied here and then released with free.
  std::vector<std::uint8_t> file(buffer, buffer + size);
  std::free(buffer);
  return file;
}

}  // namespace vellum::testsupport
