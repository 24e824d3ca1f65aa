/*
 * Uses one display connection, opened on first use and kept for the process. It finds a process's
 * viewable top-level window by its _NET_WM_PID property. It also asks a window to close with the
 * client message a window manager sends.
 */
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x11 {

namespace {
Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}
}  // namespace

std::optional<WindowInfo> windowOfProcess(long pid) {
  Display* d = display();
  if (!d) return std::nullopt;
  // Passing True returns None when no client has made the atom, so no window could match.
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
  if (pidAtom == None) return std::nullopt;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  // Only the root's direct children are searched, and the loop stops at the first match.
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<WindowInfo> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &value) != Success ||
        !value)
      continue;
    XWindowAttributes attributes;
    // Xlib returns format-32 data as an array of long, so the single item is read as unsigned
    // long.
    if (items == 1 && *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid) &&
        XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
      int x = 0, y = 0;
      Window child;
      // Translating the window's own origin into root coordinates gives its position on the
      // screen.
      XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
      found = WindowInfo{children[i], x, y};
    }
    XFree(value);
  }
  if (children) XFree(children);
  return found;
}

bool closeWindow(unsigned long id) {
  Display* d = display();
  if (!d) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // A true result means only that the event was sent; it does not mean the window closed.
  const bool sent = XSendEvent(d, id, False, NoEventMask, &event) != 0;
  XFlush(d);
  return sent;
}

}  // namespace x11
