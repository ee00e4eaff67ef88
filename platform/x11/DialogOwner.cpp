#include "platform/x11/DialogOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

#include "platform/x11/XErrorTrap.h"

namespace qmui {

namespace {

struct OwnerWindow {
  DisplayConnection* connection = nullptr;
  unsigned long window = 0;
};

OwnerWindow handling;

std::vector<OwnerWindow>& openDialogs() {
  static std::vector<OwnerWindow> dialogs;
  return dialogs;
}

OwnerWindow currentOwner() {
  if (handling.window != 0) return handling;
  return openDialogs().empty() ? OwnerWindow{} : openDialogs().back();
}

bool hasProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &remaining, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

bool parentOf(Display* display, Window window, Window& parent, Window& root) {
  Window* children = nullptr;
  unsigned count = 0;
  const Status status = XQueryTree(display, window, &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  return status != 0;
}

void setAtomProperty(Display* display, Window window, const char* property, const std::vector<const char*>& values) {
  std::vector<Atom> atoms;
  for (const char* value : values) atoms.push_back(XInternAtom(display, value, False));
  XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

// The Motif hints every common window manager reads: resize, move and
// close only, and no minimise or maximise buttons.
void offerOnlyMoveAndClose(Display* display, Window window) {
  constexpr long kFunctionsField = 1L << 0, kDecorationsField = 1L << 1;
  constexpr long kFunctionMove = 1L << 2, kFunctionClose = 1L << 5;
  constexpr long kDecorationBorder = 1L << 1, kDecorationTitle = 1L << 3, kDecorationMenu = 1L << 4;
  const long hints[5] = {kFunctionsField | kDecorationsField, kFunctionMove | kFunctionClose,
                         kDecorationBorder | kDecorationTitle | kDecorationMenu, 0, 0};
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
}

// Centre of `owner` in root coordinates; false when it cannot be read.
bool centreOf(Display* display, Window owner, int& x, int& y) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, owner, &attributes) == 0) return false;
  Window child = 0;
  return XTranslateCoordinates(display, owner, attributes.root, attributes.width / 2, attributes.height / 2, &x, &y,
                               &child) != 0;
}

}  // namespace

DialogOwner::Scope::Scope(DisplayConnection* connection, unsigned long window)
    : m_previousConnection(handling.connection), m_previousWindow(handling.window) {
  handling = OwnerWindow{connection, window};
}

DialogOwner::Scope::~Scope() { handling = OwnerWindow{m_previousConnection, m_previousWindow}; }

void DialogOwner::dialogOpened(DisplayConnection* connection, unsigned long window) {
  openDialogs().push_back(OwnerWindow{connection, window});
}

void DialogOwner::dialogClosed(unsigned long window) {
  auto& dialogs = openDialogs();
  dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                               [window](const OwnerWindow& dialog) { return dialog.window == window; }),
                dialogs.end());
}

unsigned long DialogOwner::current() { return currentOwner().window; }

DisplayConnection* DialogOwner::currentConnection() { return currentOwner().connection; }

unsigned long DialogOwner::topLevelOf(void* xDisplay, unsigned long window) {
  Display* display = static_cast<Display*>(xDisplay);
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  Window managed = 0;
  Window below = window;
  for (Window walk = window; walk != 0;) {
    Window parent = 0, root = 0;
    if (!parentOf(display, walk, parent, root)) return 0;
    if (hasProperty(display, walk, wmState)) managed = walk;
    if (parent == root || parent == 0) {
      below = walk;
      break;
    }
    walk = parent;
  }
  return managed != 0 ? managed : below;
}

void DialogOwner::prepareBox(void* xDisplay, unsigned long box, unsigned long owner, int width, int height) {
  Display* display = static_cast<Display*>(xDisplay);
  const int screen = DefaultScreen(display);
  int centreX = DisplayWidth(display, screen) / 2, centreY = DisplayHeight(display, screen) / 2;
  unsigned long topLevel = 0;
  {
    // The owner may be gone already (a host that closed its window).
    ErrorTrap trap(display);
    if (owner != 0) topLevel = topLevelOf(display, owner);
    if (topLevel != 0 && !centreOf(display, topLevel, centreX, centreY)) topLevel = 0;
    if (trap.failed()) topLevel = 0;
  }
  setAtomProperty(display, box, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
  if (topLevel != 0) {
    XSetTransientForHint(display, box, topLevel);
    // No taskbar entry of its own, as an owned box has none on Windows.
    setAtomProperty(display, box, "_NET_WM_STATE", {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"});
  }
  offerOnlyMoveAndClose(display, box);
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize | PPosition;
  hints.x = std::max(0, centreX - width / 2);
  hints.y = std::max(0, centreY - height / 2);
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(display, box, &hints);
  XMoveWindow(display, box, hints.x, hints.y);
}

void DialogOwner::takeFocus(void* xDisplay, unsigned long box) {
  Display* display = static_cast<Display*>(xDisplay);
  // Called on the first exposure, when the box is viewable; a window
  // manager that refuses it is left its way.
  ErrorTrap trap(display);
  XSetInputFocus(display, box, RevertToParent, CurrentTime);
  XSync(display, False);
}

}  // namespace qmui
