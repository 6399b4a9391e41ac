#pragma once
// How a page is shown. Page content, characters, selections, search hits and annotations are
// in the page's unrotated user space; the page the user sees is that space cut to the page's
// visible box and turned clockwise by its rotation. The displayed page has its origin at the
// lower left corner of what the user sees, x to the right, y up, in points: a bitmap of the
// page is that page scaled, with its rows running down from the top. Every conversion between
// the two spaces goes through this one frame (the web page has its twin in geometry.ts).
// Plain values; nothing can fail.

#include <array>
#include <cstdint>

#include "vellum/util/rect.hpp"

namespace vellum::util {

struct Point {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct PageFrame {
  std::int32_t rotation = 0;  // clockwise degrees: 0, 90, 180 or 270 (page_frame makes sure)
  Rect box{};                 // the visible box in user space, lower left first

  constexpr bool sideways() const { return rotation == 90 || rotation == 270; }
  // The displayed page's size: the box turned.
  constexpr float width() const { return sideways() ? box.height() : box.width(); }
  constexpr float height() const { return sideways() ? box.width() : box.height(); }

  constexpr Point to_displayed(Point user) const {
    const auto [x0, y0, x1, y1] = box;
    switch (rotation) {
      case 90: return {user.y - y0, x1 - user.x};
      case 180: return {x1 - user.x, y1 - user.y};
      case 270: return {y1 - user.y, user.x - x0};
      default: return {user.x - x0, user.y - y0};
    }
  }

  constexpr Point to_user(Point displayed) const {
    const auto [x0, y0, x1, y1] = box;
    switch (rotation) {
      case 90: return {x1 - displayed.y, y0 + displayed.x};
      case 180: return {x1 - displayed.x, y1 - displayed.y};
      case 270: return {x0 + displayed.y, y1 - displayed.x};
      default: return {x0 + displayed.x, y0 + displayed.y};
    }
  }

  // to_user as a PDF matrix [a b c d e f] (x' = a x + c y + e, y' = b x + d y + f): a "cm" or
  // "Tm" with it lets content be written in the displayed page, upright as the user sees it.
  constexpr std::array<float, 6> user_matrix() const {
    const Point origin = to_user(Point{0, 0});
    const Point x = to_user(Point{1, 0});
    const Point y = to_user(Point{0, 1});
    return {x.x - origin.x, x.y - origin.y, y.x - origin.x, y.y - origin.y, origin.x, origin.y};
  }

  // A matrix of the displayed page followed by user_matrix (PDF's row-vector order, as "cm"
  // concatenates): what it draws there, drawn in user space instead.
  constexpr std::array<float, 6> user_matrix_of(const std::array<float, 6>& m) const {
    const std::array<float, 6> n = user_matrix();
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
  }

  // A rect with its corners in either order; the answer is lower left first (quarter turns
  // keep its edges along the axes).
  constexpr Rect displayed_rect(const Rect& user) const {
    const Point a = to_displayed(Point{user.x0, user.y0});
    const Point b = to_displayed(Point{user.x1, user.y1});
    return Rect{a.x, a.y, b.x, b.y}.normalised();
  }
  constexpr Rect user_rect(const Rect& displayed) const {
    const Point a = to_user(Point{displayed.x0, displayed.y0});
    const Point b = to_user(Point{displayed.x1, displayed.y1});
    return Rect{a.x, a.y, b.x, b.y}.normalised();
  }

  friend constexpr bool operator==(const PageFrame&, const PageFrame&) = default;
};

// The frame of a rotation in degrees (any value: taken modulo 360, a value between quarter
// turns rounded down to one, as the document layer reads /Rotate) and a box with its corners
// in either order.
constexpr PageFrame page_frame(std::int64_t rotation, const Rect& box) {
  std::int64_t turned = rotation % 360;
  if (turned < 0) turned += 360;
  return PageFrame{static_cast<std::int32_t>(turned - turned % 90), box.normalised()};
}

}  // namespace vellum::util
