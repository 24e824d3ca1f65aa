#pragma once
// Receives the window's control actions and forwards each to the view. It lives in the
// interface file as an invisible widget; the loader connects its outlet CinderDrawing to
// the view that the file's "CinderDrawing" property names.
#include <QWidget>

class MyCinderGLDrawing;
class QApplication;

class MyController : public QWidget {
  Q_OBJECT

 public:
  explicit MyController(QWidget* parent = nullptr);

  MyCinderGLDrawing* CinderDrawing = nullptr;  // outlet, set by the loader

  // Makes this controller answer the application's last-window question.
  void awakeFromNib();
  bool applicationShouldTerminateAfterLastWindowClosed(QApplication* application) const;

  // Actions with their sending control; each sends one command to the view.
  void listenToHostText(QObject* sender);
  void listenToNumUsersButton(QObject* sender);
  void listenToResetCameraButton(QObject* sender);
  void listenToSendOSCButton(QObject* sender);
  void listenToShowInputButton(QObject* sender);

 public slots:
  // The same actions as the interface file connects them: the sender is the control.
  void listenToHostText() { listenToHostText(sender()); }
  void listenToNumUsersButton() { listenToNumUsersButton(sender()); }
  void listenToResetCameraButton() { listenToResetCameraButton(sender()); }
  void listenToSendOSCButton() { listenToSendOSCButton(sender()); }
  void listenToShowInputButton() { listenToShowInputButton(sender()); }
};
