// Area-average reduction and the photographic test.

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "vellum/images/samples.hpp"

namespace vellum::images {

std::vector<AxisWeights> area_average_weights(std::uint32_t source, std::uint32_t destination) {
  std::vector<AxisWeights> table(destination);
  const double scale = static_cast<double>(source) / destination;
  for (std::uint32_t i = 0; i < destination; ++i) {
    const double left = i * scale;
    const double right = std::min((i + 1) * scale, static_cast<double>(source));
    const auto first = static_cast<std::uint32_t>(std::floor(left));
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

DecodedImage downsample_area_average(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  width = std::clamp<std::uint32_t>(width, 1, image.width);
  height = std::clamp<std::uint32_t>(height, 1, image.height);
  const std::vector<AxisWeights> columns = area_average_weights(image.width, width);
  const std::vector<AxisWeights> rows = area_average_weights(image.height, height);
  const std::size_t n = image.components;
  const std::size_t source_row = std::size_t{image.width} * n;

  DecodedImage out;
  out.components = image.components;
  out.width = width;
  out.height = height;
  out.from_jpeg = image.from_jpeg;
  out.samples.resize(std::size_t{width} * height * n);
  std::vector<float> accumulator(std::size_t{width} * n);
  std::vector<float> row_sum(std::size_t{width} * n);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(accumulator.begin(), accumulator.end(), 0.0f);
    const AxisWeights& vertical = rows[y];
    for (std::size_t r = 0; r < vertical.weights.size(); ++r) {
      const std::uint8_t* source = image.samples.data() + (vertical.first + r) * source_row;
      // The source row reduced horizontally first, then weighted into the destination row.
      for (std::uint32_t x = 0; x < width; ++x) {
        const AxisWeights& horizontal = columns[x];
        for (std::size_t c = 0; c < n; ++c) {
          float sum = 0.0f;
          for (std::size_t k = 0; k < horizontal.weights.size(); ++k)
            sum += source[(horizontal.first + k) * n + c] * horizontal.weights[k];
          row_sum[x * n + c] = sum;
        }
      }
      const float wy = vertical.weights[r];
      for (std::size_t i = 0; i < accumulator.size(); ++i) accumulator[i] += row_sum[i] * wy;
    }
    std::uint8_t* target = out.samples.data() + std::size_t{y} * width * n;
    for (std::size_t i = 0; i < accumulator.size(); ++i)
      target[i] = static_cast<std::uint8_t>(std::clamp(std::round(accumulator[i]), 0.0f, 255.0f));
  }
  return out;
}

bool looks_photographic(const DecodedImage& image) {
  if (image.from_jpeg) return true;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  const std::uint64_t step = std::max<std::uint64_t>(pixels / 16384, 1);
  const std::size_t limit = image.components == 1 ? 128 : 256;
  const std::size_t n = image.components;
  std::unordered_set<std::uint32_t> keys;
  for (std::uint64_t p = 0; p < pixels; p += step) {
    std::uint32_t key = 0;
    for (std::size_t c = 0; c < n; ++c) key = key * 256u + image.samples[p * n + c];
    keys.insert(key);
    if (keys.size() > limit) return true;
  }
  return false;
}

}  // namespace vellum::images
