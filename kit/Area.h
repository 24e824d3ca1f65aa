#pragma once
// Integer areas of a window or image: corners (x1, y1) and (x2, y2), x2 and y2 exclusive.
#include <algorithm>
#include <cstdint>

namespace cinder {

template <typename T>
class AreaT {
 public:
  T x1, y1, x2, y2;

  AreaT() : x1(0), y1(0), x2(0), y2(0) {}
  AreaT(T aX1, T aY1, T aX2, T aY2) { set(aX1, aY1, aX2, aY2); }

  // Takes the corners as given: an area with x2 < x1 or y2 < y1 is not put in order.
  void set(T aX1, T aY1, T aX2, T aY2) {
    x1 = aX1;
    y1 = aY1;
    x2 = aX2;
    y2 = aY2;
  }

  T getWidth() const { return x2 - x1; }
  T getHeight() const { return y2 - y1; }

  // Every x clamped into [clip.x1, clip.x2], every y into [clip.y1, clip.y2].
  AreaT getClipBy(const AreaT& clip) const {
    return AreaT(std::clamp(x1, clip.x1, clip.x2), std::clamp(y1, clip.y1, clip.y2),
                 std::clamp(x2, clip.x1, clip.x2), std::clamp(y2, clip.y1, clip.y2));
  }

  bool operator==(const AreaT& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  bool operator!=(const AreaT& o) const { return !(*this == o); }
};

typedef AreaT<int32_t> Area;

}  // namespace cinder
