#pragma once
// The shell's OpenGL view: a 30 Hz frame loop whose first redraw sets OpenGL up and
// whose later redraws update and draw; file drops; input with modifier mapping; queries
// on the drawing area; resource lookup. Subclasses fill the hooks setup, update, draw
// and dragAndDropFiles.
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include <QOpenGLWidget>
#include <QStringList>
#include <QSurfaceFormat>

#include "kit/Area.h"
#include "kit/DataSource.h"
#include "kit/Exception.h"
#include "kit/Surface.h"

class QInputEvent;
class QMimeData;
class FrameTimer;

// A resource that the program's resources do not hold.
class ResourceLoadExc : public cinder::Exception {
 public:
  // The message is "Failed to load resource: " and the name, cut to fit the buffer.
  explicit ResourceLoadExc(const std::string& resourceName);
  const char* what() const noexcept override { return mMessage; }

 private:
  char mMessage[4096];
};

class CCGLView : public QOpenGLWidget {
  Q_OBJECT

 public:
  // Modifier values of the kit's mouse and key events.
  enum { SHIFT_DOWN = 0x08, ALT_DOWN = 0x10, CTRL_DOWN = 0x20, META_DOWN = 0x40 };

  // The format every OpenGL context of the program uses: a compatibility profile, since
  // the drawing is immediate mode. Make it the default before the application exists.
  static QSurfaceFormat contextFormat();
  // The view's own pixel format: double buffered, 24-bit depth, multisampled.
  static QSurfaceFormat pixelFormat();

  // Whether an OpenGL context can be made with `format`.
  static bool pixelFormatAvailable(const QSurfaceFormat& format);

  // Chooses the pixel format and the frame rate (30, or 0 with "No OpenGL pixel format"
  // when no context can be made with it).
  explicit CCGLView(QWidget* parent = nullptr);
  ~CCGLView() override;

  // Runs once the interface file is loaded: mouse tracking, drops, the frame timer and
  // the start time.
  virtual void awakeFromNib();
  // One timer tick: counts it and requests a redraw.
  void timer();

  // Frame-loop hooks. `update` is the per-frame hook and hides QWidget::update; request a
  // redraw with requestRedraw().
  virtual void setup();
  void glView();
  void glParams();
  virtual void update();
  virtual void draw();
  virtual void reshape();
  void requestRedraw() { QOpenGLWidget::update(); }

  // Drops: copy for drags carrying file names, none otherwise.
  Qt::DropAction draggingEntered(const QMimeData* data) const;
  Qt::DropAction draggingUpdated(const QMimeData* data) const { return draggingEntered(data); }
  // Hands the dropped file names to dragAndDropFiles; false, doing nothing, without them.
  bool performDragOperation(const QMimeData* data);
  virtual void dragAndDropFiles(const QStringList& files);

  // Drawing-area queries, in widget units, origin at the top left.
  double getElapsedSeconds() const;
  int getWindowWidth() const;
  int getWindowHeight() const;
  cinder::Area getWindowBounds() const;
  float getWindowAspectRatio() const;
  bool withinDrawingBounds(int x, int y) const;
  // The drawn RGB pixels of the area clipped to the view, top row first, read from the
  // current context's read framebuffer (multisampled ones are resolved first). An area
  // with x2 < x1 or y2 < y1 gives an empty surface.
  cinder::Surface8u copyWindowSurface();
  cinder::Surface8u copyWindowSurface(const cinder::Area& area);

  static int prepMouseEventModifiers(const QInputEvent* event);
  static int prepKeyEventModifiers(const QInputEvent* event);

  // Full path of a resource named "file" or "folder/file"; empty when there is none.
  std::string getResourcePath(std::string name) const;
  // A data source over that resource; throws ResourceLoadExc when there is none.
  cinder::DataSourcePathRef loadResource(std::string name) const;

  // Input handlers: the down handlers note whether shift alone was held.
  virtual void mouseDown(QMouseEvent* event);
  virtual void rightMouseDown(QMouseEvent* event);
  virtual void otherMouseDown(QMouseEvent*) {}
  virtual void mouseUp(QMouseEvent*);
  virtual void rightMouseUp(QMouseEvent*);
  virtual void otherMouseUp(QMouseEvent*) {}
  virtual void mouseMoved(QMouseEvent*) {}
  virtual void mouseDragged(QMouseEvent*) {}
  virtual void rightMouseDragged(QMouseEvent*) {}
  virtual void otherMouseDragged(QMouseEvent*) {}
  virtual void scrollWheel(QWheelEvent*) {}
  virtual void keyDown(QKeyEvent* event);
  virtual void keyUp(QKeyEvent*);

  // Prints "<step> failed: <reason>" to standard error.
  static void reportFailure(const char* step, const std::exception& failure);

  int getFrameCount() const { return frameCount; }
  float getFrameRate() const { return frameRate; }
  bool isSetUp() const { return appSetupCalled; }
  bool isMouseShiftDown() const { return mMouseShiftDown; }
  bool isRightMouseShiftDown() const { return mRightMouseShiftDown; }
  bool isKeyShiftDown() const { return mKeyShiftDown; }

 protected:
  void paintGL() override;
  void resizeGL(int width, int height) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  FrameTimer* drawTimer = nullptr;
  int frameCount = 0;
  float frameRate = 0;
  bool mMouseShiftDown = false;
  bool mRightMouseShiftDown = false;
  bool mKeyShiftDown = false;
  double startTime = 0;
  bool appSetupCalled = false;
};

// Seconds on the system's absolute (wall) clock.
double absoluteTime();

// The cursor stack: each call pushes a cursor; nothing here pops one.
void arrowCursor();
void openHandCursor();
void closedHandCursor();
// Hides the pointer over the program's windows until showCursor.
void hideCursor();
void showCursor();

// The console stream: standard output.
std::ostream& console();
