#include "shell/CustomWindow.h"

#include <QLayout>
#include <QShowEvent>

CustomWindow::CustomWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, (flags | Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) &
                          ~Qt::WindowMaximizeButtonHint) {
  setWindowOpacity(0.85);
}

// The size is fixed at the first showing, once the interface file has set the geometry
// and the layout has settled; the window cannot be resized after that.
void CustomWindow::showEvent(QShowEvent* event) {
  if (minimumSize() != maximumSize()) {
    if (layout()) layout()->setSizeConstraint(QLayout::SetFixedSize);
    setFixedSize(size().expandedTo(minimumSizeHint()));
  }
  QWidget::showEvent(event);
}
