#include "OffscreenGL.h"

#include <stdexcept>
#include <vector>

#include <GL/gl.h>
#include <QGuiApplication>
#include <QSurfaceFormat>

OffscreenGL::Application::Application() {
  static int argc = 1;
  static char name[] = "test_kitgl";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

OffscreenGL::OffscreenGL(int width, int height) : mWidth(width), mHeight(height) {
  QSurfaceFormat format;
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(24);
  mSurface.setFormat(format);
  mSurface.create();
  mContext.setFormat(format);
  if (!mContext.create() || !mContext.makeCurrent(&mSurface)) throw std::runtime_error("no OpenGL context");
  mFbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
  mFbo->bind();
  glViewport(0, 0, width, height);
}

OffscreenGL::~OffscreenGL() {
  mContext.makeCurrent(&mSurface);
  mFbo.reset();
  mContext.doneCurrent();
}

Rgba OffscreenGL::pixel(int x, int y) const {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, mHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

int OffscreenGL::countBright(int x1, int y1, int x2, int y2, int threshold) const {
  const int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return 0;
  std::vector<unsigned char> data(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x1, mHeight - y2, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  int count = 0;
  for (size_t i = 0; i < data.size(); i += 4)
    if (data[i] > threshold && data[i + 1] > threshold && data[i + 2] > threshold) ++count;
  return count;
}
