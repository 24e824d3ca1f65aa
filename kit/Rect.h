/*
 * Float rectangles with no ordering or clamping of the corners. Width and height are plain
 * differences, so they are negative when x2 < x1 or y2 < y1.
 */
#pragma once
// Axis-aligned rectangles given by two corners (x1, y1) and (x2, y2).
#include "kit/Vector.h"

namespace cinder {

template <typename T>
class RectT {
 public:
  T x1, y1, x2, y2;

  RectT() : x1(0), y1(0), x2(0), y2(0) {}
  RectT(T aX1, T aY1, T aX2, T aY2) : x1(aX1), y1(aY1), x2(aX2), y2(aY2) {}
  RectT(const Vec2<T>& upperLeft, const Vec2<T>& lowerRight)
      : x1(upperLeft.x), y1(upperLeft.y), x2(lowerRight.x), y2(lowerRight.y) {}

  T getWidth() const { return x2 - x1; }
  T getHeight() const { return y2 - y1; }
  Vec2<T> getUpperLeft() const { return Vec2<T>(x1, y1); }
  Vec2<T> getLowerRight() const { return Vec2<T>(x2, y2); }

  // Equality compares the corners exactly, so a rectangle and its corner-swapped twin differ.
  bool operator==(const RectT& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  bool operator!=(const RectT& o) const { return !(*this == o); }
};

typedef RectT<float> Rectf;

}  // namespace cinder
