/*
 * Reads back framebuffer pixels with rows counted from the top, converting them to OpenGL's
 * bottom-up rows; pack alignment 1 keeps the RGBA bytes of each row tightly packed.
 */
#include "OffscreenGL.h"

#include <vector>

#include <GL/gl.h>

Rgba OffscreenGL::pixel(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

int OffscreenGL::countBright(int x1, int y1, int x2, int y2, int threshold) const {
  const int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return 0;
  std::vector<unsigned char> data(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Since y2 is exclusive, the lowest GL row read is height - y2.
  glReadPixels(x1, height() - y2, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  int count = 0;
  for (size_t i = 0; i < data.size(); i += 4)
    if (data[i] > threshold && data[i + 1] > threshold && data[i + 2] > threshold) ++count;
  return count;
}
