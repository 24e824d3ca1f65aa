#pragma once
// An offscreen OpenGL canvas (compatibility profile, single-sampled framebuffer object)
// with window-style matrices: origin at the top left, y down, one unit per pixel.
#include <vector>

#include "tests/support/GLContext.h"

namespace trellan_test {

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

// What OpenGL's feedback mode reports of the primitives drawn.
struct Feedback {
  struct Vertex {
    float x, y, z;     // window coordinates (y up from the bottom, z in 0..1)
    float r, g, b, a;  // colour
  };
  std::vector<std::vector<Vertex>> polygons;
  std::vector<std::vector<Vertex>> lines;
};

class GLCanvas {
 public:
  GLCanvas(int width, int height);

  // Clears to black and resets the matrices; z from -depth to +depth is visible.
  void clear(float depth = 10);
  Pixel at(int x, int y) const;  // y counted from the top
  // Pixels in [x1, x2) x [y1, y2) equal to `colour`.
  int count(int x1, int y1, int x2, int y2, Pixel colour) const;
  int countAll(Pixel colour) const { return count(0, 0, _width, _height, colour); }

  // Runs `draw` in feedback mode and returns its primitives.
  template <typename Draw>
  Feedback feedback(Draw draw) {
    beginFeedback();
    draw();
    return endFeedback();
  }

 private:
  void beginFeedback();
  Feedback endFeedback();

  int _width, _height;
  GLContext _context;
  std::vector<float> _feedback;
};

}  // namespace trellan_test
