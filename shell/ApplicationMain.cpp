#include "shell/ApplicationMain.h"

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QSurfaceFormat>

#include "shell/Bundle.h"
#include "shell/CCGLView.h"
#include "shell/MainWindowLoader.h"

const char* const kMainInterfaceFile = "MainWindow.ui";

int ApplicationMain(int argc, char** argv) {
  // Every context, the window's own included, must be a compatibility one before the
  // application exists: the drawing is immediate mode.
  QSurfaceFormat::setDefaultFormat(CCGLView::contextFormat());
  QApplication application(argc, argv);

  const std::string path = Bundle::pathForResource(kMainInterfaceFile, std::nullopt);
  if (path.empty()) {
    std::fprintf(stderr, "Cannot find the main interface file %s in %s\n", kMainInterfaceFile,
                 Bundle::resourceDirectory().c_str());
    return 1;
  }
  MainWindowLoader loader;
  QString error;
  std::unique_ptr<QWidget> window = loader.loadFile(QString::fromStdString(path), &error);
  if (!window) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
  }
  window->show();
  const int status = application.exec();
  window.reset();  // the view and its application object go while the application exists
  return status;
}
