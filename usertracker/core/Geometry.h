#pragma once
// Small vector and matrix types for the tracker's own maths (millimetres, OpenNI's axes:
// x right, y up, z away from the camera).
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
};

// A plane n.p + d = 0 with n of unit length pointing up, out of the floor.
struct Plane {
  Vec3 normal{0, 1, 0};
  float d = 0;
  float distance(const Vec3& p) const { return normal.dot(p) + d; }
};

}  // namespace usertracker
