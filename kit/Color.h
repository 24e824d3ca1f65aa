/*
 * Plain RGB and RGBA colour holders with no clamping or conversion. An RGBA colour can be built
 * from an RGB one plus an alpha that defaults to 1.
 */
#pragma once
// Colours with float channels in [0, 1].

namespace cinder {

template <typename T>
class ColorT {
 public:
  T r, g, b;
  ColorT() : r(0), g(0), b(0) {}
  ColorT(T aR, T aG, T aB) : r(aR), g(aG), b(aB) {}
  static ColorT black() { return ColorT(0, 0, 0); }
  static ColorT white() { return ColorT(1, 1, 1); }
};

template <typename T>
class ColorAT {
 public:
  T r, g, b, a;
  // A default RGBA colour is opaque black: alpha starts at 1 while the channels start at 0.
  ColorAT() : r(0), g(0), b(0), a(1) {}
  ColorAT(T aR, T aG, T aB, T aA = 1) : r(aR), g(aG), b(aB), a(aA) {}
  ColorAT(const ColorT<T>& c, T aA = 1) : r(c.r), g(c.g), b(c.b), a(aA) {}
  static ColorAT black() { return ColorAT(0, 0, 0, 1); }
  static ColorAT white() { return ColorAT(1, 1, 1, 1); }
};

typedef ColorT<float> Color;
typedef ColorAT<float> ColorA;

}  // namespace cinder
