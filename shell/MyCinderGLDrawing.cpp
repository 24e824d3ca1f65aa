/*
 * Runs the Trellan application object inside the CCGLView frame loop. setup and update call the
 * base hook first and then the application's, and draw hands the whole frame to it. The
 * controller's commands and file drops go through forward, which reports any std::exception on
 * standard error under the command's name instead of letting it escape. Text and file names are
 * turned into std::string before they reach the application.
 */
#include "shell/MyCinderGLDrawing.h"

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "kit/app/AppBasic.h"
#include "tracking/RecordingProbe.h"

MyCinderGLDrawing::MyCinderGLDrawing(QWidget* parent) : CCGLView(parent) {}

MyCinderGLDrawing::~MyCinderGLDrawing() { makeCurrent(); }

void MyCinderGLDrawing::setup() {
  CCGLView::setup();
  mWidth = 640;
  mHeight = 480;
  mDrawCapture = 1;
  trellan.setup();
}

void MyCinderGLDrawing::update() {
  CCGLView::update();
  trellan.update();
}

void MyCinderGLDrawing::draw() { trellan.draw(); }

// Commands arrive from Qt's event handlers, which nothing may leave by an exception.
template <typename Command>
void MyCinderGLDrawing::forward(const char* name, Command command) {
  try {
    command();
  } catch (const std::exception& failure) {
    reportFailure(name, failure);
  }
}

void MyCinderGLDrawing::resetCamera() {
  forward("Reset", [this] { trellan.reset(); });
}
void MyCinderGLDrawing::toggleSendOsc() {
  forward("Toggle send OSC", [this] { trellan.toggleSendOsc(); });
}
void MyCinderGLDrawing::toggleDisplayInput() {
  forward("Toggle display input", [this] { trellan.toggleDisplayInput(); });
}

void MyCinderGLDrawing::setOscAddress(const QString& host) {
  const QByteArray bytes = host.toLocal8Bit();
  const std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  // text is captured by value, so the lambda holds its own copy of the converted bytes.
  forward("Set OSC host", [this, text] { trellan.setOscAddress(text); });
}

void MyCinderGLDrawing::setNumUsers(int count) {
  forward("Set user count", [this, count] { trellan.setNumUsers(static_cast<unsigned int>(count)); });
}

void MyCinderGLDrawing::dragAndDropFiles(const QStringList& files) {
  std::vector<boost::filesystem::path> paths;
  paths.reserve(static_cast<size_t>(files.size()));
  for (const QString& file : files) {
    const QByteArray utf8 = file.toUtf8();
    paths.emplace_back(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
  }
  const cinder::app::FileDropEvent event(0, 0, paths);
  // A dropped recording is checked by a program of its own before it opens; the view
  // goes on drawing its frames meanwhile.
  Sensa::RecordingProbe::setWhileWaiting([this] { repaint(); });
  // event is captured by reference; this holds because forward runs the command before it returns.
  forward("File drop", [this, &event] { trellan.fileDrop(event); });
  // The hook is cleared once the drop is over, whether or not it threw a std::exception, so later
  // probes do not repaint this view.
  Sensa::RecordingProbe::setWhileWaiting(nullptr);
}
