#pragma once
// A legacy-compatible OpenGL context drawing into a single-sampled framebuffer object,
// for pixel checks of the kit's drawing.
#include "tests/support/GLContext.h"

struct Rgba {
  int r, g, b, a;
};

class OffscreenGL {
 public:
  OffscreenGL(int width, int height) : mContext(width, height) {}

  int width() const { return mContext.width(); }
  int height() const { return mContext.height(); }
  // The pixel at column x of row y counted from the top.
  Rgba pixel(int x, int y) const;
  // Pixels of [x1, x2) x [y1, y2) (rows from the top) whose red, green and blue all
  // exceed `threshold`.
  int countBright(int x1, int y1, int x2, int y2, int threshold = 128) const;

 private:
  trellan_test::GLContext mContext;
};
