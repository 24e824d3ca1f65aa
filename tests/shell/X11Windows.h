#pragma once
// Finding and closing another process's top-level window on the X server, as a window
// manager would. Kept apart from Qt: Xlib's macros clash with Qt's headers.
#include <optional>

namespace x11 {

struct WindowInfo {
  unsigned long id;
  int x, y;  // top-left corner on the screen
};

// The viewable top-level window of process `pid`, if it has one.
std::optional<WindowInfo> windowOfProcess(long pid);
// Sends WM_DELETE_WINDOW, the request a window manager sends when the user closes it.
bool closeWindow(unsigned long id);

}  // namespace x11
