/*
 * Two- and three-component vectors with componentwise arithmetic, plus dot product, cross product
 * and length for the 3D one. Every operation either returns a new value or updates the vector in
 * place, with no other state.
 */
#pragma once
// Small fixed-size vectors of the kit.
#include <cmath>

namespace cinder {

template <typename T>
class Vec2 {
 public:
  T x, y;
  Vec2() : x(0), y(0) {}
  Vec2(T x_, T y_) : x(x_), y(y_) {}
  Vec2 operator+(const Vec2& o) const { return Vec2(x + o.x, y + o.y); }
  Vec2 operator-(const Vec2& o) const { return Vec2(x - o.x, y - o.y); }
  Vec2 operator*(T s) const { return Vec2(x * s, y * s); }
  bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vec2& o) const { return !(*this == o); }
};

template <typename T>
class Vec3 {
 public:
  T x, y, z;
  Vec3() : x(0), y(0), z(0) {}
  Vec3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
  Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
  Vec3 operator-() const { return Vec3(-x, -y, -z); }
  Vec3 operator*(T s) const { return Vec3(x * s, y * s, z * s); }
  Vec3 operator/(T s) const { return Vec3(x / s, y / s, z / s); }
  Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vec3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  Vec3& operator/=(T s) { x /= s; y /= s; z /= s; return *this; }
  // The comparison is exact with no tolerance, so results of float arithmetic may differ by
  // rounding.
  bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vec3& o) const { return !(*this == o); }
  T dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Right-handed: (1,0,0) cross (0,1,0) = (0·0 − 0·1, 0·0 − 1·0, 1·1 − 0·0) = (0,0,1).
  Vec3 cross(const Vec3& o) const { return Vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
  T lengthSquared() const { return x * x + y * y + z * z; }
  T length() const { return std::sqrt(lengthSquared()); }
  // A zero vector is left unchanged rather than divided by zero, so normalized() of (0,0,0) is
  // (0,0,0) and callers must check for it.
  void normalize() { T l = length(); if (l > 0) { x /= l; y /= l; z /= l; } }
  Vec3 normalized() const { Vec3 v(*this); v.normalize(); return v; }
};

typedef Vec2<int> Vec2i;
typedef Vec2<float> Vec2f;
typedef Vec3<float> Vec3f;
typedef Vec3<double> Vec3d;

}  // namespace cinder

namespace ci = cinder;
