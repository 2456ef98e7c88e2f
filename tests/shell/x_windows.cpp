/*
 * Talks to the X server over one connection that XServer holds from construction to destruction.
 * The query and action methods pass it to Xlib unchecked, so ok() must be true before they are
 * called. Window lookup walks the root window's children and matches process id and title.
 * Creations queue up as events from watch_creations() on and become sizes when created() is
 * called.
 */
#include "shell/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillory::shell::testing {

namespace {

// Xlib's default handler ends the process on an error such as BadWindow; with this one the failing
// call just reports failure.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XServer::XServer() : display_(XOpenDisplay(nullptr)) {
  // The handler applies to the whole process, not just to this connection.
  if (display_ != nullptr) XSetErrorHandler(ignore_errors);
}

XServer::~XServer() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<unsigned long> XServer::pid_of(unsigned long window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  std::optional<unsigned long> pid;
  if (XGetWindowProperty(display_, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    // Xlib hands back format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the unsigned
    // long.
    pid = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return pid;
}

std::optional<unsigned long> XServer::find_window(pid_t pid, std::string_view title) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<unsigned long> found;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // A window can vanish after XQueryTree listed it, and one without a process id yields nullopt,
    // which equals no pid; both are skipped.
    if (!XGetWindowAttributes(display_, children[i], &attributes) ||
        attributes.map_state != IsViewable || pid_of(children[i]) != static_cast<unsigned long>(pid))
      continue;
    char* name = nullptr;
    if (XFetchName(display_, children[i], &name) && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<WindowSize> XServer::size(unsigned long window) {
  XWindowAttributes attributes;
  XSync(display_, False);
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  return WindowSize{attributes.width, attributes.height};
}

void XServer::resize(unsigned long window, WindowSize to) {
  XResizeWindow(display_, window, static_cast<unsigned>(to.width),
                static_cast<unsigned>(to.height));
  XSync(display_, False);
}

void XServer::close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XServer::watch_creations() {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  created_.clear();
}

std::vector<WindowSize> XServer::created() {
  // The round trip brings in events the server has already sent, and False keeps them queued for
  // the loop.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Override-redirect windows, such as menus and tooltips, are left out. The size is the one at
    // creation, whatever resizes follow.
    if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
      created_.push_back({event.xcreatewindow.width, event.xcreatewindow.height});
    }
  }
  return created_;
}

}  // namespace quillory::shell::testing
