#include "platform/x11/MessageBox.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/x11/DialogFont.h"
#include "platform/x11/DialogOwner.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/WindowCanvas.h"

namespace qmui {

namespace {

std::mutex recorderLock;
MessageBoxRecorder& recorder() {
  static MessageBoxRecorder installed;
  return installed;
}

constexpr int kMargin = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kLineGap = 3;
constexpr int kIconSize = 32;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Geometry of one box, measured once with the dialog font.
struct BoxLayout {
  std::vector<std::string> lines;
  bool withIcon = false;
  int lineHeight = 0;
  int ascent = 0;
  int width = 0;
  int height = 0;
  int textLeft = 0;
  int buttonX = 0;
  int buttonY = 0;
};

BoxLayout measure(const std::string& text, unsigned type) {
  BoxLayout layout;
  layout.lines = splitLines(text);
  layout.withIcon = (type & MB_ICONEXCLAMATION) == MB_ICONEXCLAMATION;
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  selectDialogFont(cr, false);
  cairo_font_extents_t fontExtents;
  cairo_font_extents(cr, &fontExtents);
  layout.ascent = static_cast<int>(fontExtents.ascent + 0.5);
  layout.lineHeight = static_cast<int>(fontExtents.height + 0.5) + kLineGap;
  int textWidth = 0;
  for (const auto& line : layout.lines) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, line.c_str(), &extents);
    textWidth = std::max(textWidth, static_cast<int>(extents.x_advance + 0.5));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);

  layout.textLeft = kMargin + (layout.withIcon ? kIconSize + kMargin : 0);
  const int textHeight = static_cast<int>(layout.lines.size()) * layout.lineHeight;
  layout.width = std::max(layout.textLeft + textWidth + kMargin, kButtonWidth + 2 * kMargin);
  const int bodyHeight = std::max(textHeight, layout.withIcon ? kIconSize : 0);
  layout.height = kMargin + bodyHeight + kMargin + kButtonHeight + kMargin;
  layout.buttonX = (layout.width - kButtonWidth) / 2;
  layout.buttonY = layout.height - kMargin - kButtonHeight;
  return layout;
}

void paint(cairo_t* cr, const BoxLayout& layout, bool buttonPressed) {
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_paint(cr);
  if (layout.withIcon) {
    // A yellow warning triangle with an exclamation mark.
    const double left = kMargin, top = kMargin;
    cairo_move_to(cr, left + kIconSize / 2.0, top);
    cairo_line_to(cr, left + kIconSize, top + kIconSize - 2);
    cairo_line_to(cr, left, top + kIconSize - 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.98, 0.80, 0.10);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.35, 0.30, 0.0);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_rectangle(cr, left + kIconSize / 2.0 - 1.5, top + 10, 3, 11);
    cairo_rectangle(cr, left + kIconSize / 2.0 - 1.5, top + 23, 3, 3);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  }
  selectDialogFont(cr, false);
  cairo_set_source_rgb(cr, 0, 0, 0);
  int baseline = kMargin + layout.ascent;
  for (const auto& line : layout.lines) {
    cairo_move_to(cr, layout.textLeft, baseline);
    cairo_show_text(cr, line.c_str());
    baseline += layout.lineHeight;
  }
  drawPushButton(cr, layout.buttonX, layout.buttonY, kButtonWidth, kButtonHeight, "OK", buttonPressed,
                 true);
}

int showOnStderr(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return IDOK;
}

bool insideButton(const BoxLayout& layout, int x, int y) {
  return x >= layout.buttonX && x < layout.buttonX + kButtonWidth && y >= layout.buttonY &&
         y < layout.buttonY + kButtonHeight;
}

// A fixed-size modal dialog over the plug-in window the user works in,
// mapped, whose close button arrives as `deleteWindow`.
Window createBoxWindow(Display* display, const BoxLayout& layout, Atom& deleteWindow) {
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, layout.width, layout.height, 0,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "Quillmere");
  DialogOwner::prepareBox(display, window, DialogOwner::current(), layout.width, layout.height);
  deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XSelectInput(display, window,
               ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapRaised(display, window);
  return window;
}

// What the box's window shows and has been told so far.
struct BoxState {
  Display* display = nullptr;
  Window window = 0;
  Atom deleteWindow = 0;
  bool pressed = false;
  bool focused = false;
  bool done = false;
};

void handleBoxEvent(BoxState& box, const BoxLayout& layout, WindowCanvas& canvas, XEvent& event) {
  auto repaint = [&] {
    paint(canvas.context(), layout, box.pressed);
    canvas.present();
  };
  switch (event.type) {
    case Expose:
      if (event.xexpose.count != 0) break;
      if (!box.focused) DialogOwner::takeFocus(box.display, box.window);
      box.focused = true;
      repaint();
      break;
    case ButtonPress:
      if (event.xbutton.button == Button1 && insideButton(layout, event.xbutton.x, event.xbutton.y)) {
        box.pressed = true;
        repaint();
      }
      break;
    case ButtonRelease:
      if (event.xbutton.button == Button1 && box.pressed) {
        box.pressed = false;
        repaint();
        box.done = insideButton(layout, event.xbutton.x, event.xbutton.y);
      }
      break;
    case KeyPress: {
      const KeySym key = XLookupKeysym(&event.xkey, 0);
      box.done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
      break;
    }
    case ClientMessage:
      box.done = static_cast<Atom>(event.xclient.data.l[0]) == box.deleteWindow;
      break;
    default:
      break;
  }
}

// A window of `connection` until the user dismissed it.
void runBox(DisplayConnection& connection, const BoxLayout& layout) {
  BoxState box;
  box.display = static_cast<Display*>(connection.display());
  box.window = createBoxWindow(box.display, layout, box.deleteWindow);
  WindowCanvas canvas(box.display, box.window, layout.width, layout.height);
  connection.registerModalWindow(box.window, [&](void* event) {
    handleBoxEvent(box, layout, canvas, *static_cast<XEvent*>(event));
  });
  connection.runModal([&] { return box.done; });
  connection.unregisterModalWindow(box.window);
  XDestroyWindow(box.display, box.window);
  XFlush(box.display);
}

}  // namespace

void setMessageBoxRecorder(MessageBoxRecorder newRecorder) {
  std::lock_guard<std::mutex> guard(recorderLock);
  recorder() = std::move(newRecorder);
}

int AfxMessageBox(const char* text, unsigned type) {
  const std::string message = text != nullptr ? text : "";
  MessageBoxRecorder installed;
  {
    std::lock_guard<std::mutex> guard(recorderLock);
    installed = recorder();
  }
  if (installed) {
    installed(message, type);
    return IDOK;
  }
  // Without an editor to own it (a box from the effect's constructor) the
  // box gets a connection of its own for its lifetime.
  DisplayConnection* connection = DialogOwner::currentConnection();
  std::unique_ptr<DisplayConnection> ownConnection;
  if (connection == nullptr) {
    ownConnection = DisplayConnection::open();
    connection = ownConnection.get();
  }
  if (connection == nullptr) return showOnStderr(message.c_str());
  runBox(*connection, measure(message, type));
  return IDOK;
}

void showMessage(const char* text) { AfxMessageBox(text, MB_OK); }

}  // namespace qmui
