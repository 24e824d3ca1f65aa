#pragma once
// Rotations as unit quaternions (x, y, z vector part, w scalar part).
#include <cmath>

#include "kit/Vector.h"

namespace cinder {

template <typename T>
class Quaternion {
 public:
  T x, y, z, w;

  Quaternion() : x(0), y(0), z(0), w(1) {}
  Quaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
  Quaternion(const Vec3<T>& from, const Vec3<T>& to) { set(from, to); }

  // The shortest-arc rotation carrying the direction of `from` onto that of `to`;
  // neither needs unit length. Opposite directions pick an axis perpendicular to
  // `from`. The result has w >= 0.
  void set(const Vec3<T>& from, const Vec3<T>& to) {
    w = from.x * to.x + from.y * to.y + from.z * to.z;
    x = from.y * to.z - from.z * to.y;
    y = from.z * to.x - from.x * to.z;
    z = from.x * to.y - from.y * to.x;
    normalize();
    w = w + 1;
    // Widened on purpose: the threshold is the double nearest this decimal.
    if (static_cast<double>(w) <= 4.37114e-05) {
      w = 0;
      if (from.z * from.z > from.x * from.x) {
        x = 0;
        y = from.z;
        z = -from.y;
      } else {
        x = from.y;
        y = -from.x;
        z = 0;
      }
    }
    normalize();
  }

  // Scales to unit length as a 4-vector; the zero quaternion becomes the identity.
  void normalize() {
    T len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len == T(0)) {
      x = y = z = 0;
      w = 1;
      return;
    }
    x /= len;
    y /= len;
    z /= len;
    w /= len;
  }

  T lengthSquared() const { return x * x + y * y + z * z + w * w; }

  bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Quaternion& o) const { return !(*this == o); }
};

typedef Quaternion<float> Quatf;

}  // namespace cinder
