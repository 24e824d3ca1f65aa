#pragma once
// The main window: never resizable and drawn 85 % opaque.
#include <atomic>

#include <QWidget>

class CustomWindow : public QWidget {
  Q_OBJECT

 public:
  struct Point {
    float x = 0, y = 0;
  };

  explicit CustomWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  // Read and written as one 8-byte unit.
  Point initialLocation() const { return mInitialLocation.load(); }
  void setInitialLocation(Point location) { mInitialLocation.store(location); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::atomic<Point> mInitialLocation{Point()};
};
