/*
 * Forwards window control actions to the drawing view through the CinderDrawing outlet; while that
 * outlet is null, every action does nothing. awakeFromNib sets whether the application quits after
 * its last window closes, and numeric controls go through intValue.
 */
#include "shell/MyController.h"

#include <QApplication>
#include <QVariant>

#include "shell/MyCinderGLDrawing.h"

namespace {

// A control's integer: its "value" (spin boxes, sliders) or the leading integer of its
// text, 0 when there is none.
int intValue(const QObject* control) {
  if (!control) return 0;
  const QVariant value = control->property("value");
  // A valid "value" property wins over any text the control also has.
  if (value.isValid()) return value.toInt();
  const QString text = control->property("text").toString().trimmed();
  int end = 0;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  while (end < text.size() && text[end].isDigit()) ++end;
  // QString::toInt gives 0 on failure, so " -12px" yields -12 through "-12", while "abc", a lone
  // "+" or digits beyond the int range give 0.
  return text.left(end).toInt();
}

}  // namespace

MyController::MyController(QWidget* parent) : QWidget(parent) {
  setGeometry(0, 0, 0, 0);
  hide();
}

void MyController::awakeFromNib() {
  // Without a QApplication instance the cast is null and nothing is set.
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
    application->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed(application));
}

bool MyController::applicationShouldTerminateAfterLastWindowClosed(QApplication*) const { return true; }

void MyController::listenToHostText(QObject* sender) {
  if (CinderDrawing && sender) CinderDrawing->setOscAddress(sender->property("text").toString());
}

void MyController::listenToNumUsersButton(QObject* sender) {
  // A null sender sends 0 users.
  if (CinderDrawing) CinderDrawing->setNumUsers(intValue(sender));
}

void MyController::listenToResetCameraButton(QObject*) {
  if (CinderDrawing) CinderDrawing->resetCamera();
}

void MyController::listenToSendOSCButton(QObject*) {
  if (CinderDrawing) CinderDrawing->toggleSendOsc();
}

void MyController::listenToShowInputButton(QObject*) {
  if (CinderDrawing) CinderDrawing->toggleDisplayInput();
}
