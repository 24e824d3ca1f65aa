#pragma once
// Small vector and matrix types for the tracker's own maths (millimetres, OpenNI's axes:
// x right, y up, z away from the camera).
#include <algorithm>
#include <cmath>

namespace usertracker {

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float length() const { return std::sqrt(dot(*this)); }
  Vec3 normalized(const Vec3& fallback = Vec3(0, 1, 0)) const {
    float l = length();
    return l > 1e-6f ? *this * (1.0f / l) : fallback;
  }
};

inline Vec3 lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// Row-major 3 by 3 matrix; column k is the local frame's k-th axis in world terms.
struct Mat3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static Mat3 fromAxes(const Vec3& x, const Vec3& y, const Vec3& z) {
    Mat3 r;
    r.m[0] = x.x; r.m[1] = y.x; r.m[2] = z.x;
    r.m[3] = x.y; r.m[4] = y.y; r.m[5] = z.y;
    r.m[6] = x.z; r.m[7] = y.z; r.m[8] = z.z;
    return r;
  }
  Vec3 column(int k) const { return {m[k], m[3 + k], m[6 + k]}; }
  Vec3 operator*(const Vec3& v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
  }
  Mat3 operator*(const Mat3& o) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        r.m[3 * i + j] = m[3 * i] * o.m[j] + m[3 * i + 1] * o.m[3 + j] + m[3 * i + 2] * o.m[6 + j];
      }
    }
    return r;
  }
  Mat3 transposed() const {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r.m[3 * i + j] = m[3 * j + i];
    }
    return r;
  }
  // The rotation by |w| radians about w (Rodrigues).
  static Mat3 rotation(const Vec3& w) {
    const float angle = w.length();
    if (angle < 1e-8f) return Mat3();
    const Vec3 k = w * (1.0f / angle);
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    Mat3 r;
    r.m[0] = t * k.x * k.x + c;       r.m[1] = t * k.x * k.y - s * k.z; r.m[2] = t * k.x * k.z + s * k.y;
    r.m[3] = t * k.x * k.y + s * k.z; r.m[4] = t * k.y * k.y + c;       r.m[5] = t * k.y * k.z - s * k.x;
    r.m[6] = t * k.x * k.z - s * k.y; r.m[7] = t * k.y * k.z + s * k.x; r.m[8] = t * k.z * k.z + c;
    return r;
  }
  // The rotation vector (axis times angle) of a rotation matrix.
  Vec3 rotationVector() const {
    const float c = std::clamp(0.5f * (m[0] + m[4] + m[8] - 1), -1.0f, 1.0f);
    const float angle = std::acos(c);
    const Vec3 v(m[7] - m[5], m[2] - m[6], m[3] - m[1]);
    if (angle < 1e-4f) return v * 0.5f;
    if (angle > 3.1414f) {
      // Half a turn: the axis is the column of R + I with the largest norm.
      Vec3 best;
      for (int k = 0; k < 3; ++k) {
        Vec3 col = column(k);
        (k == 0 ? col.x : k == 1 ? col.y : col.z) += 1;
        if (col.length() > best.length()) best = col;
      }
      return best.normalized() * angle;
    }
    return v * (angle / (2 * std::sin(angle)));
  }
  // Re-orthonormalises after many small updates (Gram-Schmidt on the columns).
  Mat3 orthonormalized() const {
    const Vec3 x = column(0).normalized(Vec3(1, 0, 0));
    Vec3 y = column(1);
    y = (y - x * x.dot(y)).normalized(Vec3(0, 1, 0));
    return fromAxes(x, y, x.cross(y));
  }
};

// A plane n.p + d = 0 with n of unit length pointing up, out of the floor.
struct Plane {
  Vec3 normal{0, 1, 0};
  float d = 0;
  float distance(const Vec3& p) const { return normal.dot(p) + d; }
};

}  // namespace usertracker
