/*
 * Wraps an offscreen OpenGL context in a canvas whose projection gives one unit per pixel, with y
 * running down from the top left, and reads the framebuffer back for pixel checks. Pixel reads
 * flip y to OpenGL's bottom-based rows. Feedback capture is a pair of calls: beginFeedback
 * switches to feedback mode into an owned float buffer, and endFeedback returns to rendering and
 * parses that buffer into polygons and lines. The feedback template keeps the two calls in order
 * around the drawing.
 */
#include "tests/tracking/GLCanvas.h"

#include <GL/gl.h>

#include <stdexcept>

namespace trellan_test {

GLCanvas::GLCanvas(int width, int height) : _width(width), _height(height), _context(width, height) {
  // clear runs after _context is constructed, because members are built before the constructor
  // body.
  clear();
}

void GLCanvas::clear(float depth) {
  glViewport(0, 0, _width, _height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, _width, _height, 0, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

Pixel GLCanvas::at(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Reads row _height - 1 - y: on a 480-high canvas, y = 0 reads row 479.
  glReadPixels(x, _height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

int GLCanvas::count(int x1, int y1, int x2, int y2, Pixel colour) const {
  const int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return 0;
  std::vector<unsigned char> data(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x1, _height - y2, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  int n = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    if (data[i] == colour.r && data[i + 1] == colour.g && data[i + 2] == colour.b) ++n;
  }
  return n;
}

void GLCanvas::beginFeedback() {
  // 65536 floats; if the drawing needs more, glRenderMode reports a negative count and endFeedback
  // throws.
  _feedback.assign(1 << 16, 0.0f);
  glFeedbackBuffer(GLsizei(_feedback.size()), GL_3D_COLOR, _feedback.data());
  glRenderMode(GL_FEEDBACK);
}

Feedback GLCanvas::endFeedback() {
  const GLint used = glRenderMode(GL_RENDER);
  if (used < 0) throw std::runtime_error("feedback buffer overflow");
  Feedback result;
  auto vertex = [this](GLint& i) {
    // GL_3D_COLOR writes seven floats per vertex: x, y, z, then RGBA.
    Feedback::Vertex v{_feedback[i], _feedback[i + 1], _feedback[i + 2], _feedback[i + 3],
                       _feedback[i + 4], _feedback[i + 5], _feedback[i + 6]};
    i += 7;
    return v;
  };
  for (GLint i = 0; i < used;) {
    const GLint token = GLint(_feedback[i++]);
    if (token == GL_POLYGON_TOKEN) {
      const GLint n = GLint(_feedback[i++]);
      std::vector<Feedback::Vertex> polygon;
      for (GLint k = 0; k < n; ++k) polygon.push_back(vertex(i));
      result.polygons.push_back(polygon);
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      Feedback::Vertex a = vertex(i);
      Feedback::Vertex b = vertex(i);
      result.lines.push_back({a, b});
    } else if (token == GL_POINT_TOKEN || token == GL_PASS_THROUGH_TOKEN) {
      i += token == GL_POINT_TOKEN ? 7 : 1;
    } else {
      throw std::runtime_error("unexpected feedback token");
    }
  }
  return result;
}

}  // namespace trellan_test
