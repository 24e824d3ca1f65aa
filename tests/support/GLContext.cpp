#include "tests/support/GLContext.h"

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
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(24);
  _surface = std::make_unique<QOffscreenSurface>();
  _surface->setFormat(format);
  _surface->create();
  _context = std::make_unique<QOpenGLContext>();
  _context->setFormat(format);
  if (!_context->create() || !_context->makeCurrent(_surface.get()))
    throw std::runtime_error("cannot make an OpenGL context current");
  _fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::CombinedDepthStencil);
  _fbo->bind();
  glViewport(0, 0, width, height);
}

GLContext::~GLContext() {
  _context->makeCurrent(_surface.get());
  _fbo.reset();
  _context->doneCurrent();
}

std::vector<uint8_t> GLContext::readPixels() const {
  std::vector<uint8_t> bottomUp(static_cast<size_t>(_width) * _height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<uint8_t> topDown(bottomUp.size());
  const size_t row = static_cast<size_t>(_width) * 4;
  for (int y = 0; y < _height; ++y)
    std::copy(bottomUp.begin() + (_height - 1 - y) * row, bottomUp.begin() + (_height - y) * row,
              topDown.begin() + y * row);
  return topDown;
}

uint32_t GLContext::pixel(int x, int y) const {
  uint8_t p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, _height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool GLContext::savePng(const std::string& path) const {
  std::vector<uint8_t> rgba = readPixels();
  QImage image(rgba.data(), _width, _height, _width * 4, QImage::Format_RGBA8888);
  return image.save(QString::fromStdString(path), "PNG");
}

std::vector<uint8_t> readTexture(unsigned id, unsigned format, unsigned type, int width, int height,
                                 int bytesPerPixel) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * bytesPerPixel);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return out;
}

}  // namespace trellan_test
