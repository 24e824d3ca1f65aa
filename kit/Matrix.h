#pragma once
// 4 by 4 matrices stored column by column, as OpenGL loads them.
#include "kit/Vector.h"

namespace cinder {

template <typename T>
class Matrix44 {
 public:
  T m[16];  // m[column * 4 + row]

  Matrix44() { setToIdentity(); }

  void setToIdentity() {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? T(1) : T(0);
  }
  T& at(int row, int column) { return m[column * 4 + row]; }
  T at(int row, int column) const { return m[column * 4 + row]; }

  Matrix44 operator*(const Matrix44& rhs) const {
    Matrix44 r;
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) {
        T sum = 0;
        for (int k = 0; k < 4; ++k) sum += at(row, k) * rhs.at(k, col);
        r.at(row, col) = sum;
      }
    return r;
  }

  // The point (w = 1) transformed and divided by the resulting w.
  Vec3<T> transformPoint(const Vec3<T>& p) const {
    T x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
    T y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
    T z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
    T w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    return Vec3<T>(x / w, y / w, z / w);
  }
};

typedef Matrix44<float> Matrix44f;

}  // namespace cinder
