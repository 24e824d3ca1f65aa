#pragma once
// A legacy-profile OpenGL context made current on construction, drawing into a
// single-sampled framebuffer of its own, for building textures, drawing and reading
// back pixels and primitives. Needs an X server (tests run under xvfb-run).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace trellan_test {

// A framebuffer pixel's red, green and blue.
struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Pixel& o) const { return !(*this == o); }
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

class GLContext {
 public:
  explicit GLContext(int width = 64, int height = 64);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  int width() const { return _width; }
  int height() const { return _height; }

  // Clears to black with depth test and blending off, and sets window matrices: origin
  // at the top left, y down, one unit per pixel, z from -depth to +depth visible.
  void clearToWindow(float depth = 10);

  // RGBA bytes of the framebuffer, rows from the top.
  std::vector<uint8_t> readPixels() const;
  // The pixel at column x of row y counted from the top.
  Pixel pixel(int x, int y) const;
  // Pixels of [x1, x2) x [y1, y2) (rows from the top) equal to `colour`.
  int count(int x1, int y1, int x2, int y2, Pixel colour) const;
  int countAll(Pixel colour) const { return count(0, 0, _width, _height, colour); }
  // Pixels of [x1, x2) x [y1, y2) whose red, green and blue all exceed `threshold`.
  int countBright(int x1, int y1, int x2, int y2, int threshold = 128) const;
  // Writes the framebuffer as a PNG file (for looking at a frame).
  bool savePng(const std::string& path) const;

  // Runs `draw` in feedback mode and returns its primitives.
  template <typename Draw>
  Feedback feedback(Draw draw) {
    beginFeedback();
    draw();
    return endFeedback();
  }

 private:
  // RGBA bytes of [x1, x2) x [y1, y2), bottom row first as OpenGL reads them.
  std::vector<uint8_t> readArea(int x1, int y1, int x2, int y2) const;
  void beginFeedback();
  Feedback endFeedback();

  int _width, _height;
  std::unique_ptr<QOffscreenSurface> _surface;
  std::unique_ptr<QOpenGLContext> _context;
  std::unique_ptr<QOpenGLFramebufferObject> _fbo;
  std::vector<float> _feedback;
};

// The texture's level 0 as stored by OpenGL, read with glGetTexImage in the given
// format and type (e.g. GL_LUMINANCE, GL_UNSIGNED_SHORT).
std::vector<uint8_t> readTexture(unsigned id, unsigned format, unsigned type, int width, int height,
                                 int bytesPerPixel);

}  // namespace trellan_test
