/*
 * A Qt OpenGL widget that drives an application life cycle. Each FrameTimer tick counts a frame
 * and requests a redraw. paintGL runs set-up on the first paint and update then draw on later
 * ones, and reports exceptions instead of letting them leave the handler. Qt mouse, key, wheel and
 * drag events are accepted and routed to per-button hook methods. The file also reads window
 * pixels back into a surface, resolving a multisampled framebuffer first, looks up resources
 * through Bundle, and provides global cursor helpers whose hidden state is one file-level flag.
 */
#include "shell/CCGLView.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include <GL/gl.h>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QUrl>
#include <QWheelEvent>

#include "kit/Camera.h"
#include "kit/Utilities.h"
#include "kit/gl/gl.h"
#include "kit/ip/Flip.h"
#include "shell/Bundle.h"
#include "shell/FrameTimer.h"

ResourceLoadExc::ResourceLoadExc(const std::string& resourceName) {
  // snprintf truncates a long resource name to fit the fixed message buffer.
  std::snprintf(mMessage, sizeof(mMessage), "Failed to load resource: %s", resourceName.c_str());
}

double absoluteTime() {
  // Seconds since the system clock's epoch, as a double; getElapsedSeconds subtracts startTime
  // from it.
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

// Four samples: the view's framebuffer is resolved before any pixels are read back.
constexpr int kSamples = 4;

QStringList fileNames(const QMimeData* data) {
  QStringList names;
  // Only local-file URLs count, so a drag that carries only remote URLs gives an empty list and is
  // refused.
  if (!data || !data->hasUrls()) return names;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) names << url.toLocalFile();
  return names;
}

int modifierValue(Qt::KeyboardModifiers modifiers) {
  // Modifiers combine as bit flags: Shift with Control gives SHIFT_DOWN | CTRL_DOWN, which the
  // mouse and key hooks do not treat as Shift alone.
  int value = 0;
  if (modifiers & Qt::ShiftModifier) value |= CCGLView::SHIFT_DOWN;
  if (modifiers & Qt::AltModifier) value |= CCGLView::ALT_DOWN;
  if (modifiers & Qt::ControlModifier) value |= CCGLView::CTRL_DOWN;
  if (modifiers & Qt::MetaModifier) value |= CCGLView::META_DOWN;
  return value;
}

}  // namespace

QSurfaceFormat CCGLView::contextFormat() {
  // A compatibility profile keeps the immediate-mode calls available. Swap interval 1 ties buffer
  // swaps to the display refresh.
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(24);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setSwapInterval(1);
  return format;
}

QSurfaceFormat CCGLView::pixelFormat() {
  QSurfaceFormat format = contextFormat();
  // Only the view's own format asks for samples; the application-wide default is the plain context
  // format.
  format.setSamples(kSamples);
  return format;
}

CCGLView::CCGLView(QWidget* parent) : QOpenGLWidget(parent) {
  const QSurfaceFormat format = pixelFormat();
  // frameRate is set only when a context with this format can actually be created.
  if (pixelFormatAvailable(format)) {
    frameRate = 30.0f;
  } else {
    std::fprintf(stderr, "No OpenGL pixel format\n");
  }
  setFormat(format);
  setFocusPolicy(Qt::StrongFocus);  // the view takes keyboard focus
}

bool CCGLView::pixelFormatAvailable(const QSurfaceFormat& format) {
  // One probe per format, kept (and never destroyed, not even after the application
  // object): destroying the last context lets the driver unload, and loading it again
  // would double the window's start-up time.
  static auto* probes = new std::vector<std::pair<QSurfaceFormat, QOpenGLContext*>>;
  // Formats that failed are cached too, as a null context, so they are not probed again.
  for (const auto& probe : *probes)
    if (probe.first == format) return probe.second != nullptr;
  auto* context = new QOpenGLContext;
  context->setFormat(format);
  if (!context->create()) {
    delete context;
    context = nullptr;
  }
  probes->emplace_back(format, context);
  return context != nullptr;
}

CCGLView::~CCGLView() = default;

void CCGLView::awakeFromNib() {
  // Mouse tracking lets mouseMoveEvent fire with no button held.
  setMouseTracking(true);
  setAcceptDrops(true);
  frameCount = 0;
  // The timer is created and connected only once, so repeated calls restart it rather than adding
  // another connection.
  if (!drawTimer) {
    drawTimer = new FrameTimer(this);
    connect(drawTimer, &FrameTimer::tick, this, &CCGLView::timer);
  }
  // With no pixel format the interval is infinite: the timer never fires.
  const float interval = 1.0f / frameRate;
  drawTimer->start(static_cast<double>(interval));
  startTime = absoluteTime();
}

void CCGLView::timer() {
  // Counts timer ticks, not frames actually painted.
  ++frameCount;
  requestRedraw();
}

void CCGLView::paintGL() {
  // Nothing may leave an event handler: a failing hook is reported and the loop goes on
  // (a set-up that failed part-way is not started again).
  const bool settingUp = !appSetupCalled;
  try {
    if (settingUp) {
      // The set-up paint draws nothing; the next requested redraw runs update and draw.
      setup();
      return;
    }
    update();
    // QOpenGLWidget has made its context current and presents the frame after this
    // returns; the swap interval is part of the pixel format.
    draw();
    glFlush();
  } catch (const std::exception& failure) {
    reportFailure(settingUp ? "Set-up" : "Frame", failure);
  }
}

void CCGLView::reportFailure(const char* step, const std::exception& failure) {
  std::fprintf(stderr, "%s failed: %s\n", step, failure.what());
}

void CCGLView::setup() {
  glView();
  glParams();
  appSetupCalled = true;
}

void CCGLView::glView() {
  // The viewport is in device pixels while the camera uses logical units; an 800x600 view at ratio
  // 2 gets a 1600x1200 viewport.
  const int w = width(), h = height();
  const qreal ratio = devicePixelRatio();
  glViewport(0, 0, static_cast<int>(w * ratio), static_cast<int>(h * ratio));
  // An empty view keeps whatever matrices were loaded before.
  if (w <= 0 || h <= 0) return;  // no camera for an empty view
  cinder::CameraPersp cam(w, h, 60.0f);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(cam.getProjectionMatrix().m);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(cam.getModelViewMatrix().m);
  // Together with the translation below, a point at y reaches the camera as h - y, so y=0 maps to
  // h and y=h maps to 0.
  glScalef(1.0f, -1.0f, 1.0f);
  glTranslatef(0.0f, -static_cast<float>(h), 0.0f);
}

void CCGLView::glParams() {
  // Turns on depth testing and depth writes and non-premultiplied alpha blending, turns off 2D
  // texturing, and selects smooth shading.
  cinder::gl::enableDepthWrite(true);
  cinder::gl::enableDepthRead(true);
  cinder::gl::enableAlphaBlending(false);
  glDisable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
}

void CCGLView::update() {}

void CCGLView::draw() {
  // Clears colour to mid grey and depth.
  cinder::gl::clear(cinder::ColorA(0.5f, 0.5f, 0.5f, 1.0f), true);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void CCGLView::reshape() {
  // Only the viewport follows the new size; the projection set in glView stays as it was.
  requestRedraw();
  const qreal ratio = devicePixelRatio();
  glViewport(0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
}

void CCGLView::resizeGL(int, int) { reshape(); }

Qt::DropAction CCGLView::draggingEntered(const QMimeData* data) const {
  // Offers a copy only when at least one local file is being dragged.
  return fileNames(data).isEmpty() ? Qt::IgnoreAction : Qt::CopyAction;
}

bool CCGLView::performDragOperation(const QMimeData* data) {
  const QStringList names = fileNames(data);
  // A drop with no local files is refused, and the hook is not called.
  if (names.isEmpty()) return false;
  dragAndDropFiles(names);
  return true;
}

void CCGLView::dragAndDropFiles(const QStringList&) {}

void CCGLView::dragEnterEvent(QDragEnterEvent* event) {
  // The drop action is forced to copy, whatever the source proposed.
  if (draggingEntered(event->mimeData()) == Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CCGLView::dragMoveEvent(QDragMoveEvent* event) {
  if (draggingUpdated(event->mimeData()) == Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void CCGLView::dropEvent(QDropEvent* event) {
  if (performDragOperation(event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// Counted from the last awakeFromNib, which resets startTime.
double CCGLView::getElapsedSeconds() const { return absoluteTime() - startTime; }

int CCGLView::getWindowWidth() const { return width(); }
int CCGLView::getWindowHeight() const { return height(); }

cinder::Area CCGLView::getWindowBounds() const { return cinder::Area(0, 0, getWindowWidth(), getWindowHeight()); }

float CCGLView::getWindowAspectRatio() const {
  // Width over height, e.g. 800x600 gives about 1.333.
  return static_cast<float>(getWindowWidth()) / static_cast<float>(getWindowHeight());
}

bool CCGLView::withinDrawingBounds(int x, int y) const {
  // Strict bounds: with a width of 800, only x from 1 to 799 counts.
  return x > 0 && x < getWindowWidth() && y > 0 && y < getWindowHeight();
}

cinder::Surface8u CCGLView::copyWindowSurface() { return copyWindowSurface(getWindowBounds()); }

cinder::Surface8u CCGLView::copyWindowSurface(const cinder::Area& area) {
  // The requested area is clipped to the window first; a negative clipped size gives an empty
  // surface, and a zero one a surface with no pixels.
  const cinder::Area clipped = area.getClipBy(getWindowBounds());
  const int w = clipped.getWidth(), h = clipped.getHeight();
  if (w < 0 || h < 0) return cinder::Surface8u();
  cinder::Surface8u surface(w, h, 3);
  if (w == 0 || h == 0) return surface;

  // Pending drawing is flushed before the pixels are read back.
  glFlush();
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  // The surface rows are 3 bytes per pixel with no padding; a 5-pixel row is 15 bytes, which the
  // usual 4-byte alignment would pad to 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const int x = clipped.x1;
  // GL counts rows from the bottom: in a 600-high window, an area from y1=100 to y2=300 starts at
  // GL row 300 and spans 200 rows.
  const int y = getWindowHeight() - clipped.y2;

  GLint sampleBuffers = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (sampleBuffers > 0 && context) {
    // A multisampled framebuffer cannot be read directly: resolve the area into a
    // single-sampled one and read that.
    QOpenGLExtraFunctions* f = context->extraFunctions();
    GLint readFbo = 0, drawFbo = 0;
    // The caller's read and draw framebuffers are saved so they can be bound again after the
    // resolve.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    GLuint fbo = 0, colour = 0;
    f->glGenFramebuffers(1, &fbo);
    f->glGenRenderbuffers(1, &colour);
    f->glBindRenderbuffer(GL_RENDERBUFFER, colour);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    f->glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    // Copies the area from the current read framebuffer into the single-sampled renderbuffer at
    // (0, 0). The source and destination rectangles have the same size, as resolving samples
    // requires.
    f->glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Reads the resolved copy, whose origin is now (0, 0).
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, surface.getData());
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    f->glDeleteFramebuffers(1, &fbo);
    f->glDeleteRenderbuffers(1, &colour);
  } else {
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, surface.getData());
  }
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  // glReadPixels returns the bottom row first, so the rows are reversed into top-down order.
  cinder::ip::flipVertical(&surface);
  return surface;
}

int CCGLView::prepMouseEventModifiers(const QInputEvent* event) { return modifierValue(event->modifiers()); }
int CCGLView::prepKeyEventModifiers(const QInputEvent* event) { return modifierValue(event->modifiers()); }

std::string CCGLView::getResourcePath(std::string name) const {
  const std::string directory = cinder::getPathDirectory(name);
  const std::string fileName = cinder::getPathFileName(name);
  // A name whose file part is empty gives an empty path. An empty directory part looks in the
  // resource folder itself.
  if (fileName.empty()) return std::string();
  return Bundle::pathForResource(fileName, directory.empty() ? std::nullopt : std::optional<std::string>(directory));
}

cinder::DataSourcePathRef CCGLView::loadResource(std::string name) const {
  const std::string path = getResourcePath(name);
  // The exception names the resource as it was asked for, not the resolved path.
  if (path.empty()) throw ResourceLoadExc(name);
  return cinder::DataSourcePath::create(boost::filesystem::path(path));
}

// True only when Shift is the sole modifier; Shift with Alt gives false.
void CCGLView::mouseDown(QMouseEvent* event) { mMouseShiftDown = prepMouseEventModifiers(event) == SHIFT_DOWN; }
void CCGLView::rightMouseDown(QMouseEvent* event) {
  mRightMouseShiftDown = prepMouseEventModifiers(event) == SHIFT_DOWN;
}
void CCGLView::mouseUp(QMouseEvent*) { mMouseShiftDown = false; }
void CCGLView::rightMouseUp(QMouseEvent*) { mRightMouseShiftDown = false; }
void CCGLView::keyDown(QKeyEvent* event) { mKeyShiftDown = prepKeyEventModifiers(event) == SHIFT_DOWN; }
void CCGLView::keyUp(QKeyEvent*) { mKeyShiftDown = false; }

// Every input event stops at the view.
void CCGLView::mousePressEvent(QMouseEvent* event) {
  // Left and right buttons go to their own hooks; every other button goes to the other-button
  // hooks.
  if (event->button() == Qt::LeftButton)
    mouseDown(event);
  else if (event->button() == Qt::RightButton)
    rightMouseDown(event);
  else
    otherMouseDown(event);
  event->accept();
}

void CCGLView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    mouseUp(event);
  else if (event->button() == Qt::RightButton)
    rightMouseUp(event);
  else
    otherMouseUp(event);
  event->accept();
}

void CCGLView::mouseMoveEvent(QMouseEvent* event) {
  const Qt::MouseButtons buttons = event->buttons();
  // With several buttons held, left wins over right. Any other held button is a drag, and no
  // button at all is a plain move.
  if (buttons & Qt::LeftButton)
    mouseDragged(event);
  else if (buttons & Qt::RightButton)
    rightMouseDragged(event);
  else if (buttons != Qt::NoButton)
    otherMouseDragged(event);
  else
    mouseMoved(event);
  event->accept();
}

void CCGLView::wheelEvent(QWheelEvent* event) {
  scrollWheel(event);
  event->accept();
}

void CCGLView::keyPressEvent(QKeyEvent* event) {
  keyDown(event);
  event->accept();
}

void CCGLView::keyReleaseEvent(QKeyEvent* event) {
  keyUp(event);
  event->accept();
}

namespace {
// Set only by hideCursor, so repeated hide calls push the blank cursor once.
bool gCursorHidden = false;
}

// Each of these calls pushes another entry onto Qt's override-cursor stack.
void arrowCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
void openHandCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::OpenHandCursor)); }
void closedHandCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::ClosedHandCursor)); }

void hideCursor() {
  if (gCursorHidden) return;
  QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  gCursorHidden = true;
}

void showCursor() {
  if (!gCursorHidden) return;
  // Only the blank cursor that hideCursor pushed is taken off again.
  const QCursor* top = QGuiApplication::overrideCursor();
  // When another override was pushed after hiding, the blank cursor is not on top and stays in
  // place, yet the flag is still cleared.
  if (top && top->shape() == Qt::BlankCursor) QGuiApplication::restoreOverrideCursor();
  gCursorHidden = false;
}

// Console output goes to standard output.
std::ostream& console() { return std::cout; }
