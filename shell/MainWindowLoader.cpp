/*
 * Subclasses QUiLoader so that the interface file can name the shell's own widget classes.
 * loadFile reads the file and points each MyController's CinderDrawing outlet at the
 * MyCinderGLDrawing its property names. It then calls awakeFromNib on every view and afterwards on
 * every controller. The root widget takes part in both passes when it is of either class.
 */
#include "shell/MainWindowLoader.h"

#include <QFile>

#include "shell/CCGLView.h"
#include "shell/CustomWindow.h"
#include "shell/MyCinderGLDrawing.h"
#include "shell/MyController.h"

QWidget* MainWindowLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
  QWidget* widget = nullptr;
  // Any other class name falls through to QUiLoader.
  if (className == QLatin1String("MyCinderGLDrawing"))
    widget = new MyCinderGLDrawing(parent);
  else if (className == QLatin1String("CCGLView"))
    widget = new CCGLView(parent);
  else if (className == QLatin1String("MyController"))
    widget = new MyController(parent);
  else if (className == QLatin1String("CustomWindow"))
    widget = new CustomWindow(parent);
  else
    return QUiLoader::createWidget(className, parent, name);
  // The widget takes the name the file gives it, so that findChild can find it by that name.
  widget->setObjectName(name);
  return widget;
}

std::unique_ptr<QWidget> MainWindowLoader::loadFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    return nullptr;
  }
  // load hands back an owning pointer; the unique_ptr takes it, so the widget tree is freed on
  // every early return.
  std::unique_ptr<QWidget> root(load(&file));
  if (!root) {
    if (error) *error = QStringLiteral("cannot load %1: %2").arg(path, errorString());
    return nullptr;
  }

  // Outlets: a controller's "CinderDrawing" property names its view.
  QList<MyController*> controllers = root->findChildren<MyController*>();
  if (auto* self = qobject_cast<MyController*>(root.get())) controllers.prepend(self);
  for (MyController* controller : controllers) {
    const QString viewName = controller->property("CinderDrawing").toString();
    // A name that matches no MyCinderGLDrawing leaves the outlet null.
    if (!viewName.isEmpty()) controller->CinderDrawing = root->findChild<MyCinderGLDrawing*>(viewName);
  }

  // Every object exists and is connected: wake them.
  QList<CCGLView*> views = root->findChildren<CCGLView*>();
  if (auto* self = qobject_cast<CCGLView*>(root.get())) views.prepend(self);
  // Views wake first, so their frame timers and start times are already set when the controllers
  // wake.
  for (CCGLView* view : views) view->awakeFromNib();
  for (MyController* controller : controllers) controller->awakeFromNib();
  return root;
}
