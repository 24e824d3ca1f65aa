#pragma once
// A legacy-profile OpenGL context made current on construction, drawing into a
// single-sampled framebuffer of its own, for building textures and reading back pixels.
// Needs an X server (tests run under xvfb-run).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace trellan_test {

class GLContext {
 public:
  explicit GLContext(int width = 64, int height = 64);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  int width() const { return _width; }
  int height() const { return _height; }

  // RGBA bytes of the framebuffer, rows from the top.
  std::vector<uint8_t> readPixels() const;
  // The pixel at column x, row y from the top, as 0xRRGGBB.
  uint32_t pixel(int x, int y) const;
  // Writes the framebuffer as a PNG file (for looking at a frame).
  bool savePng(const std::string& path) const;

 private:
  int _width, _height;
  std::unique_ptr<QOffscreenSurface> _surface;
  std::unique_ptr<QOpenGLContext> _context;
  std::unique_ptr<QOpenGLFramebufferObject> _fbo;
};

// The texture's level 0 as stored by OpenGL, read with glGetTexImage in the given
// format and type (e.g. GL_LUMINANCE, GL_UNSIGNED_SHORT).
std::vector<uint8_t> readTexture(unsigned id, unsigned format, unsigned type, int width, int height,
                                 int bytesPerPixel);

}  // namespace trellan_test
