// Area-average reduction and the photographic test.

#include <algorithm>
#include <cmath>

#include "vellum/images/rows.hpp"
#include "vellum/images/samples.hpp"

namespace vellum::images {

// Each destination pixel covers scale source pixels, and a source pixel's weight is the share of
// that span it fills, so weights sum to about 1. From 5 to 4, scale is 1.25: entry 1 spans 1.25 to
// 2.5, so first is 1 and the weights are 0.6 and 0.4. destination must not be 0.
std::vector<AxisWeights> area_average_weights(std::uint32_t source, std::uint32_t destination) {
  std::vector<AxisWeights> table(destination);
  const double scale = static_cast<double>(source) / destination;
  for (std::uint32_t i = 0; i < destination; ++i) {
    const double left = i * scale;
    const double right = std::min((i + 1) * scale, static_cast<double>(source));
    const auto first = static_cast<std::uint32_t>(std::floor(left));
    // Capped at source, so rounding in the multiplication cannot add a pixel past the edge.
    const auto end = static_cast<std::uint32_t>(std::min(std::ceil(right), static_cast<double>(source)));
    AxisWeights& entry = table[i];
    entry.first = first;
    for (std::uint32_t k = first; k < end; ++k) {
      const double covered = std::min(right, k + 1.0) - std::max(left, static_cast<double>(k));
      entry.weights.push_back(static_cast<float>(covered / (right - left)));
    }
  }
  return table;
}

// Feeds the whole image through RowReducer, so both routes give the same samples.
DecodedImage downsample_area_average(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  DecodedImage out;
  out.components = image.components;
  out.from_jpeg = image.from_jpeg;
  RowReducer reducer(image.width, image.height, image.components, width, height,
                     [&out](std::span<const std::uint8_t> row) {
                       out.samples.insert(out.samples.end(), row.begin(), row.end());
                       return true;
                     });
  // Taken from the reducer, which clamps the request to between 1 and the source size: this never
  // enlarges.
  out.width = reducer.width();
  out.height = reducer.height();
  out.samples.reserve(std::size_t{out.width} * out.height * out.components);
  const std::size_t source_row = std::size_t{image.width} * image.components;
  for (std::uint32_t y = 0; y < image.height; ++y)
    reducer.add(std::span(image.samples).subspan(y * source_row, source_row));
  return out;
}

bool looks_photographic(const DecodedImage& image) {
  PhotographicTest test(image.width, image.height, image.components, image.from_jpeg);
  const std::size_t stride = std::size_t{image.width} * image.components;
  // Stops at the first row that settles the answer; the remaining rows could not change it.
  for (std::uint32_t y = 0; y < image.height && !test.decided(); ++y)
    test.add(std::span(image.samples).subspan(y * stride, stride));
  return test.photographic();
}

}  // namespace vellum::images
