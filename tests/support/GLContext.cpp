/*
 * Owns a Qt offscreen surface, a context made current on it and a bound framebuffer object, so the
 * tests' GL calls draw into that framebuffer. Every reader goes through readArea, which turns
 * top-down rows into OpenGL's bottom-up ones, and feedback() brackets a draw between beginFeedback
 * and endFeedback, which parses the float stream into polygons and lines.
 */
#include "tests/support/GLContext.h"

#include <algorithm>
#include <stdexcept>

#include <GL/gl.h>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSurfaceFormat>

namespace trellan_test {

namespace {

void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  // Static because QGuiApplication keeps using argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "trellan-test";
  static char* argv[] = {name, nullptr};
  // Lives until the process ends: Qt wants one per process.
  new QGuiApplication(argc, argv);
}

}  // namespace

GLContext::GLContext(int width, int height) : _width(width), _height(height) {
  ensureGuiApplication();
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  // The compatibility profile keeps matrix modes, glOrtho and feedback mode available.
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(24);
  _surface = std::make_unique<QOffscreenSurface>();
  _surface->setFormat(format);
  _surface->create();
  _context = std::make_unique<QOpenGLContext>();
  _context->setFormat(format);
  if (!_context->create() || !_context->makeCurrent(_surface.get()))
    throw std::runtime_error("cannot make an OpenGL context current");
  // Binding the framebuffer object sends drawing to it rather than to the surface; its depth
  // attachment lets tests use the depth test.
  _fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::CombinedDepthStencil);
  _fbo->bind();
  glViewport(0, 0, width, height);
}

GLContext::~GLContext() {
  // Deleting the framebuffer object needs its context current, so it is made current again first.
  _context->makeCurrent(_surface.get());
  _fbo.reset();
  _context->doneCurrent();
}

void GLContext::clearToWindow(float depth) {
  glViewport(0, 0, _width, _height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom and top swapped put y = 0 at the top row; near -depth and far +depth keep that z range
  // visible.
  glOrtho(0, _width, _height, 0, -depth, depth);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

std::vector<uint8_t> GLContext::readArea(int x1, int y1, int x2, int y2) const {
  const int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With height 64, rows [10, 20) from the top read from y = 44, OpenGL rows 44 to 53. Alignment 1
  // keeps rows packed as the vector's size assumes.
  glReadPixels(x1, _height - y2, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  return data;
}

std::vector<uint8_t> GLContext::readPixels() const {
  const std::vector<uint8_t> bottomUp = readArea(0, 0, _width, _height);
  std::vector<uint8_t> topDown(bottomUp.size());
  const size_t row = static_cast<size_t>(_width) * 4;
  // Row y from the top is OpenGL's row height - 1 - y, so the copy reverses the row order.
  for (int y = 0; y < _height; ++y)
    std::copy(bottomUp.begin() + (_height - 1 - y) * row, bottomUp.begin() + (_height - y) * row,
              topDown.begin() + y * row);
  return topDown;
}

Pixel GLContext::pixel(int x, int y) const {
  const std::vector<uint8_t> p = readArea(x, y, x + 1, y + 1);
  return {p[0], p[1], p[2]};
}

int GLContext::count(int x1, int y1, int x2, int y2, Pixel colour) const {
  const std::vector<uint8_t> data = readArea(x1, y1, x2, y2);
  int n = 0;
  for (size_t i = 0; i < data.size(); i += 4)
    n += data[i] == colour.r && data[i + 1] == colour.g && data[i + 2] == colour.b;
  return n;
}

int GLContext::countBright(int x1, int y1, int x2, int y2, int threshold) const {
  const std::vector<uint8_t> data = readArea(x1, y1, x2, y2);
  int n = 0;
  for (size_t i = 0; i < data.size(); i += 4)
    n += data[i] > threshold && data[i + 1] > threshold && data[i + 2] > threshold;
  return n;
}

bool GLContext::savePng(const std::string& path) const {
  std::vector<uint8_t> rgba = readPixels();
  QImage image(rgba.data(), _width, _height, _width * 4, QImage::Format_RGBA8888);
  return image.save(QString::fromStdString(path), "PNG");
}

void GLContext::beginFeedback() {
  // GL_3D_COLOR writes seven floats per vertex, x, y, z and RGBA, as the vertex lambda in
  // endFeedback reads; the member buffer stays valid while draw runs.
  _feedback.assign(1 << 16, 0.0f);
  glFeedbackBuffer(GLsizei(_feedback.size()), GL_3D_COLOR, _feedback.data());
  glRenderMode(GL_FEEDBACK);
}

Feedback GLContext::endFeedback() {
  // Leaving feedback mode returns how many floats were written, negative when the buffer
  // overflowed.
  const GLint used = glRenderMode(GL_RENDER);
  if (used < 0) throw std::runtime_error("feedback buffer overflow");
  Feedback result;
  auto vertex = [this](GLint& i) {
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
      // A point carries one seven-float vertex and a pass-through token one value; both are
      // skipped.
      i += token == GL_POINT_TOKEN ? 7 : 1;
    } else {
      throw std::runtime_error("unexpected feedback token");
    }
  }
  return result;
}

std::vector<uint8_t> readTexture(unsigned id, unsigned format, unsigned type, int width, int height,
                                 int bytesPerPixel) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * bytesPerPixel);
  GLint previous = 0;
  // Restoring the previous binding leaves the caller's texture bound; alignment 1 matters for rows
  // like width 3 of unsigned short luminance, 6 bytes otherwise padded to 8.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return out;
}

}  // namespace trellan_test
