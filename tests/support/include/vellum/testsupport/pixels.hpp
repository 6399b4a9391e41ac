#pragma once
// Comparing rendered pages: PNG files read with libpng, pixels counted where two renders differ
// outside the boxes a test expects to change; and JPEG files written by libjpeg as fixtures.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellum::testsupport {

// A box in image pixels, origin at the top left; a pixel counts as inside when its centre is.
struct PixelBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PixelDiff {
  std::string error;  // the file that could not be read, or the sizes that differ
  std::size_t differing = 0;
  std::size_t width = 0;
  std::size_t height = 0;
};

// The pixels of two PNG files of one size that differ in any channel, outside every box.
PixelDiff count_differing_pixels(const std::filesystem::path& a, const std::filesystem::path& b,
                                 const std::vector<PixelBox>& ignored = {});

// The pixels of b equal those of a moved down by dy rows (dy >= 0), inside the box (as a
// pixel box of a); how many differ.
PixelDiff count_shifted_differences(const std::filesystem::path& a, const std::filesystem::path& b, const PixelBox& box,
                                    int dy);

// The box around every pixel of a PNG file whose red, green and blue the predicate wants
// (right and bottom exclusive); nothing when none does or the file cannot be read.
std::optional<PixelBox> box_of_pixels(const std::filesystem::path& png,
                                      const std::function<bool(std::uint8_t, std::uint8_t, std::uint8_t)>& wanted);
// What libjpeg is given for a fixture: 1 (gray), 3 (RGB) or 4 (CMYK) components a pixel, each
// row's samples from row(y), stored as YCbCr (YCCK for four components when asked) or gray.
struct JpegFixture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 3;
  std::function<const std::uint8_t*(std::uint32_t y)> row;
  bool adobe = false;  // the APP14 "Adobe" marker
  bool ycck = false;
  int quality = 90;
  bool progressive = false;  // libjpeg's standard progression of scans
};

// The JPEG file, written a row at a time (a wide picture costs a row of memory).
std::vector<std::uint8_t> jpeg_file(const JpegFixture& fixture);

}  // namespace vellum::testsupport
