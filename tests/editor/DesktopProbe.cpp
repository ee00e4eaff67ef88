#include "DesktopProbe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>


#include "platform/x11/DialogOwner.h"
#include "platform/x11/UiLoop.h"

extern char** environ;

namespace editortest {
namespace {

// Generous: a loaded machine and the sanitizers' runs stay far below it.
constexpr std::chrono::seconds kProbeDeadline{90};

std::string windowName(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::string();
  std::string text = name;
  XFree(name);
  return text;
}

std::vector<unsigned long> longList(Display* display, Window window, const char* property, Atom wanted) {
  std::vector<unsigned long> values;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False, wanted, &type, &format,
                         &items, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  return values;
}

std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return {};
  std::vector<Window> list(children, children + count);
  if (children != nullptr) XFree(children);
  return list;
}

}  // namespace

Window managedTopLevel(Display* display, Window window) {
  return static_cast<Window>(qmui::DialogOwner::topLevelOf(display, window));
}

DesktopProbe::DesktopProbe(std::vector<Step> steps)
    : m_steps(std::move(steps)), m_display(XOpenDisplay(nullptr)), m_deadline(std::chrono::steady_clock::now() + kProbeDeadline) {
  qmui::UiLoop::registerPump(this, &DesktopProbe::pump);
}

DesktopProbe::~DesktopProbe() {
  qmui::UiLoop::unregisterPump(this);
  if (m_xdotool != 0) waitpid(m_xdotool, nullptr, 0);
  if (m_syncWindow != 0) XDestroyWindow(m_display, m_syncWindow);
  if (m_display != nullptr) XCloseDisplay(m_display);
}

void DesktopProbe::pump(void* context, bool) { static_cast<DesktopProbe*>(context)->step(); }

void DesktopProbe::step() {
  if (m_display == nullptr || finished() || !m_timedOutAt.empty()) return;
  if (std::chrono::steady_clock::now() > m_deadline) {
    m_timedOutAt = "step " + std::to_string(m_next);
    closeBox();
    return;
  }
  // The box may vanish between two requests: its errors are answers here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  while (!finished() && m_steps[m_next](*this)) ++m_next;
  XSync(m_display, False);
  XSetErrorHandler(previous);
}

bool DesktopProbe::boxShown() {
  XWindowAttributes attributes{};
  const bool shown = XGetWindowAttributes(m_display, m_box, &attributes) != 0 && attributes.map_state == IsViewable;
  XSync(m_display, False);
  return shown;
}

bool DesktopProbe::findClient(const std::string& name) {
  auto shown = [&](Window window) {
    XWindowAttributes attributes{};
    return windowName(m_display, window) == name && XGetWindowAttributes(m_display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  };
  // Under a reparenting window manager the client is a child of its frame.
  for (const Window top : childrenOf(m_display, DefaultRootWindow(m_display))) {
    if (shown(top)) m_box = top;
    for (const Window inner : childrenOf(m_display, top))
      if (shown(inner)) m_box = inner;
    if (m_box != 0) return true;
  }
  return false;
}

void DesktopProbe::closeBox() {
  if (m_box == 0) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = m_box;
  event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(m_display, m_box, False, NoEventMask, &event);
  XFlush(m_display);
}

bool DesktopProbe::runXdotool(const std::vector<std::string>& arguments) {
  if (m_xdotool == 0) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&m_xdotool, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) m_xdotool = 0;
    return false;
  }
  if (waitpid(m_xdotool, nullptr, WNOHANG) != m_xdotool) return false;
  m_xdotool = 0;
  return true;
}

bool DesktopProbe::windowManagerCaughtUp() {
  if (m_syncWindow == 0) {
    m_syncWindow = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = m_syncWindow;
    request.xclient.message_type = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(m_display);
    return false;
  }
  if (longList(m_display, m_syncWindow, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() != 4) return false;
  XDestroyWindow(m_display, m_syncWindow);
  m_syncWindow = 0;
  return true;
}

std::vector<std::string> DesktopProbe::atomList(Window window, const char* property) {
  std::vector<std::string> names;
  for (unsigned long atom : longList(m_display, window, property, XA_ATOM)) {
    char* name = XGetAtomName(m_display, static_cast<Atom>(atom));
    if (name == nullptr) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

Window DesktopProbe::windowProperty(Window window, const char* property) {
  const auto values = longList(m_display, window, property, XA_WINDOW);
  return values.empty() ? 0 : static_cast<Window>(values.front());
}

std::vector<unsigned long> DesktopProbe::cardinals(Window window, const char* property) {
  return longList(m_display, window, property, AnyPropertyType);
}

std::vector<Window> DesktopProbe::stacking() {
  std::vector<Window> clients;
  for (unsigned long window : longList(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
    clients.push_back(static_cast<Window>(window));
  return clients;
}

}  // namespace editortest
