/*
 * Creates, once, the QApplication that the shell tests share; before that it supplies a private
 * XDG_RUNTIME_DIR if none is set and makes the view's context format the default.
 */
#include "ShellApp.h"

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDir>
#include <QSurfaceFormat>

#include "shell/CCGLView.h"

QApplication* shellApplication() {
  static QApplication* app = [] {
    if (!std::getenv("XDG_RUNTIME_DIR")) {
      static std::string dir = QDir::tempPath().toStdString() + "/trellan-test-runtime";
      QDir().mkpath(QString::fromStdString(dir));
      QFile::setPermissions(QString::fromStdString(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
    }
    QSurfaceFormat::setDefaultFormat(CCGLView::contextFormat());
    // These are static because QApplication keeps argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}
