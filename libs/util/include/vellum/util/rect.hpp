#pragma once
// Rectangles, one type per corner order, so a box in one order is never read in the other.
// Both are plain values; files and JSON carry them as arrays of four numbers in the order of the
// type (to_array/from_array).

#include <algorithm>
#include <array>
#include <cstdint>

namespace vellum::util {

// PDF's own order, [x0 y0 x1 y1]: one corner, then the opposite one, in user-space points with
// the origin at the bottom left. A rect read from a file may name its corners in any order;
// normalised() puts the lower left first.
struct Rect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  static constexpr Rect from_array(const std::array<float, 4>& a) { return {a[0], a[1], a[2], a[3]}; }
  constexpr std::array<float, 4> to_array() const { return {x0, y0, x1, y1}; }

  constexpr Rect normalised() const { return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}; }
  // Of a normalised rect; negative otherwise.
  constexpr float width() const { return x1 - x0; }
  constexpr float height() const { return y1 - y0; }
  // The overlap of two normalised rects; width or height is negative when they do not meet.
  constexpr Rect intersection(const Rect& other) const {
    return {std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1)};
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Pdfium's order for the boxes it answers (character and object boxes): left, top, right,
// bottom, in user-space points (top >= bottom).
struct LtrbRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  // The same box in PDF's order, lower left first.
  constexpr Rect to_rect() const { return Rect{left, bottom, right, top}.normalised(); }

  friend constexpr bool operator==(const LtrbRect&, const LtrbRect&) = default;
};

// A box in the pixels of a bitmap: origin at its top left corner, y down; right and bottom are
// exclusive (one past the last column and row). The differing pixels of a comparison.
struct PixelRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;

  constexpr std::array<std::uint32_t, 4> to_array() const { return {left, top, right, bottom}; }

  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace vellum::util
