#pragma once
// Comparing rendered pages: PNG files read with libpng, pixels counted where two renders differ
// outside the boxes a test expects to change.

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
  std::string error;       // the file that could not be read, or the sizes that differ
  std::size_t differing = 0;
  std::size_t width = 0;
  std::size_t height = 0;
};

// The pixels of two PNG files of one size that differ in any channel, outside every box.
PixelDiff count_differing_pixels(const std::filesystem::path& a, const std::filesystem::path& b,
                                 const std::vector<PixelBox>& ignored = {});

// The pixels of b equal those of a moved down by dy rows (dy >= 0), inside the box (as a
// pixel box of a); how many differ.
PixelDiff count_shifted_differences(const std::filesystem::path& a, const std::filesystem::path& b,
                                    const PixelBox& box, int dy);

// The box around every pixel of a PNG file whose red, green and blue the predicate wants
// (right and bottom exclusive); nothing when none does or the file cannot be read.
std::optional<PixelBox> box_of_pixels(const std::filesystem::path& png,
                                      const std::function<bool(std::uint8_t, std::uint8_t, std::uint8_t)>& wanted);

}  // namespace vellum::testsupport
