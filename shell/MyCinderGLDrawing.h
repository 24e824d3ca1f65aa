#pragma once
// The view the window shows: holds the application object, runs its set-up, update and
// draw in the frame loop, forwards the controller's commands and turns dropped files
// into a file-drop event.
#include <QString>
#include <QStringList>

#include "app/Trellan.h"
#include "kit/gl/Texture.h"
#include "shell/CCGLView.h"

class MyCinderGLDrawing : public CCGLView {
  Q_OBJECT

 public:
  explicit MyCinderGLDrawing(QWidget* parent = nullptr);
  // Makes the view's context current so that the application's textures go with it.
  ~MyCinderGLDrawing() override;

  void setup() override;
  void update() override;
  void draw() override;

  void resetCamera();
  void toggleSendOsc();
  void toggleDisplayInput();
  // The text as it is, in the locale's 8-bit encoding.
  void setOscAddress(const QString& host);
  // Passed on unchanged: the application takes it as an unsigned count.
  void setNumUsers(int count);
  // One file-drop event at (0, 0) with every path in order.
  void dragAndDropFiles(const QStringList& files) override;

  Trellan& application() { return trellan; }

 private:
  template <typename Command>
  void forward(const char* name, Command command);

  cinder::gl::Texture mTexture;
  int mWidth = 0;
  int mHeight = 0;
  int nCutoff = 0;
  int fCutoff = 0;
  int mDrawCapture = 0;
  Trellan trellan;
};
