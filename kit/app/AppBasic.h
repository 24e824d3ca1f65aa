#pragma once
// The application base of the kit: the lifecycle hooks a host calls and the
// application timer, which runs from construction on. The kit has no launcher of its
// own here: a host (the window shell, a test) drives the hooks.
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "kit/Timer.h"
#include "kit/Vector.h"

namespace cinder {
namespace app {

class MouseEvent {
 public:
  MouseEvent() = default;
  MouseEvent(int x, int y) : _x(x), _y(y) {}
  int getX() const { return _x; }
  int getY() const { return _y; }
  Vec2i getPos() const { return Vec2i(_x, _y); }

 private:
  int _x = 0, _y = 0;
};

class KeyEvent {
 public:
  enum { KEY_UNKNOWN = 0, KEY_ESCAPE = 27 };
  KeyEvent() = default;
  KeyEvent(int code, char ch = 0) : _code(code), _char(ch) {}
  int getCode() const { return _code; }
  char getChar() const { return _char; }

 private:
  int _code = KEY_UNKNOWN;
  char _char = 0;
};

// Files dropped onto the view: where, and every path in drop order.
class FileDropEvent {
 public:
  FileDropEvent() = default;
  FileDropEvent(int x, int y, const std::vector<boost::filesystem::path>& files)
      : _x(x), _y(y), _files(files) {}
  int getX() const { return _x; }
  int getY() const { return _y; }
  Vec2i getPos() const { return Vec2i(_x, _y); }
  const std::vector<boost::filesystem::path>& getFiles() const { return _files; }
  size_t getNumFiles() const { return _files.size(); }
  // The path at `index`; throws std::out_of_range past the end.
  const boost::filesystem::path& getFile(size_t index) const { return _files.at(index); }

 private:
  int _x = 0, _y = 0;
  std::vector<boost::filesystem::path> _files;
};

class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  virtual void setup() {}
  virtual void shutdown() {}
  virtual void update() {}
  virtual void draw() {}
  virtual void mouseDown(MouseEvent) {}
  virtual void keyDown(KeyEvent) {}
  virtual void fileDrop(FileDropEvent) {}

  // Asks the host to end the program; a host may poll isQuitRequested().
  virtual void quit() { _quitRequested = true; }
  bool isQuitRequested() const { return _quitRequested; }

  // Seconds since this object was constructed.
  double getElapsedSeconds() const { return _timer.getSeconds(); }

  // The stream for console lines: standard output.
  static std::ostream& console();

 private:
  Timer _timer;
  bool _quitRequested = false;
};

class AppBasic : public App {
 public:
  class Settings {
   public:
    void setFrameRate(float rate) { _frameRate = rate; }
    float getFrameRate() const { return _frameRate; }
    void setWindowSize(int width, int height) { _width = width; _height = height; }
    int getWindowWidth() const { return _width; }
    int getWindowHeight() const { return _height; }

   private:
    float _frameRate = 60.0f;
    int _width = 640, _height = 480;
  };

  AppBasic() = default;
  ~AppBasic() override = default;

  virtual void prepareSettings(Settings*) {}
};

}  // namespace app
}  // namespace cinder
