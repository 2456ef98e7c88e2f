/*
 * Looks up the _NET_SUPPORTING_WM_CHECK property on the root window over a connection that is
 * opened and closed within the one call.
 */
#include "shell/x_window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillory::shell::testing {

bool window_manager_present() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Xlib also reports Success for a property that does not exist, with a count of 0, so the count
  // decides.
  const bool present =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      count == 1;
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return present;
}

}  // namespace quillory::shell::testing
