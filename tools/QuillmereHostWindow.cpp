#include "tools/QuillmereHostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace quillmere {

HostWindow::~HostWindow() {
  if (display == nullptr) return;
  auto* connection = static_cast<Display*>(display);
  if (window != 0) XDestroyWindow(connection, window);
  XCloseDisplay(connection);
}

bool HostWindow::create(const std::string& title, int width, int height) {
  auto* connection = XOpenDisplay(nullptr);
  if (connection == nullptr) return false;
  display = connection;
  const int screen = DefaultScreen(connection);
  window = XCreateSimpleWindow(connection, RootWindow(connection, screen), 0, 0, width, height, 0,
                               BlackPixel(connection, screen), 0xF0F0F0);
  XStoreName(connection, window, title.c_str());
  Atom protocol = XInternAtom(connection, "WM_DELETE_WINDOW", False);
  deleteAtom = protocol;
  XSetWMProtocols(connection, window, &protocol, 1);
  XSelectInput(connection, window, StructureNotifyMask | KeyPressMask);
  XMapWindow(connection, window);
  XSync(connection, False);
  return true;
}

void HostWindow::resize(int width, int height) {
  auto* connection = static_cast<Display*>(display);
  XResizeWindow(connection, window, width, height);
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(connection, window, &hints);
  XFlush(connection);
}

bool HostWindow::handleEvents(int milliseconds, std::string& keys) {
  auto* connection = static_cast<Display*>(display);
  pollfd descriptor{ConnectionNumber(connection), POLLIN, 0};
  if (XPending(connection) == 0) poll(&descriptor, 1, milliseconds);
  while (XPending(connection) > 0) {
    XEvent event;
    XNextEvent(connection, &event);
    if (event.type == ClientMessage && static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom) return false;
    if (event.type == KeyPress) {
      char typed[8];
      KeySym symbol = 0;
      const int length = XLookupString(&event.xkey, typed, sizeof(typed), &symbol, nullptr);
      if (length > 0) keys.append(typed, static_cast<std::size_t>(length));
    }
  }
  return true;
}

}  // namespace quillmere
