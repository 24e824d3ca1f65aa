#pragma once
// Loads the main interface file: creates the shell's own widget classes by name,
// connects the controllers' outlets and wakes every loaded view and controller.
#include <memory>

#include <QString>
#include <QUiLoader>

class MainWindowLoader : public QUiLoader {
 public:
  explicit MainWindowLoader(QObject* parent = nullptr) : QUiLoader(parent) {}

  QWidget* createWidget(const QString& className, QWidget* parent = nullptr, const QString& name = QString()) override;

  // The file's top-level widget, or null with `error` set.
  std::unique_ptr<QWidget> loadFile(const QString& path, QString* error = nullptr);
};
