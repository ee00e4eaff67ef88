#include "platform/x11/DisplayConnection.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <algorithm>

#include "platform/x11/DialogOwner.h"
#include "platform/x11/UiLoop.h"
#include "platform/x11/XErrorTrap.h"

namespace qmui {

namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

void pumpConnection(void* context, bool modal) {
  static_cast<DisplayConnection*>(context)->pump(modal);
}

}  // namespace

std::unique_ptr<DisplayConnection> DisplayConnection::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  std::unique_ptr<DisplayConnection> connection(new DisplayConnection());
  connection->m_display = display;
  connection->m_screen = DefaultScreen(display);
  connection->m_deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  UiLoop::registerPump(connection.get(), pumpConnection);
  return connection;
}

DisplayConnection::~DisplayConnection() {
  UiLoop::unregisterPump(this);
  for (const auto& cursor : m_cursors) XFreeCursor(asDisplay(m_display), cursor.second);
  XCloseDisplay(asDisplay(m_display));
}

unsigned long DisplayConnection::rootWindow() const {
  return RootWindow(asDisplay(m_display), m_screen);
}

void* DisplayConnection::visual() const { return DefaultVisual(asDisplay(m_display), m_screen); }

void DisplayConnection::registerWindow(unsigned long native, CWnd* window) { m_windows[native] = window; }

void DisplayConnection::unregisterWindow(unsigned long native) {
  auto found = m_windows.find(native);
  if (found == m_windows.end()) return;
  if (cursorTarget == found->second) cursorTarget = nullptr;
  if (pointerGrab == found->second) pointerGrab = nullptr;
  m_windows.erase(found);
}

CWnd* DisplayConnection::find(unsigned long native) const {
  const auto found = m_windows.find(native);
  return found == m_windows.end() ? nullptr : found->second;
}

void DisplayConnection::setTimer(CWnd* window, UINT_PTR id, UINT milliseconds) {
  killTimer(window, id);
  const std::chrono::milliseconds period(std::max<UINT>(milliseconds, 1));
  m_timers.push_back(Timer{window, id, period, std::chrono::steady_clock::now() + period});
}

bool DisplayConnection::killTimer(CWnd* window, UINT_PTR id) {
  const auto before = m_timers.size();
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                [&](const Timer& timer) { return timer.window == window && timer.id == id; }),
                 m_timers.end());
  return m_timers.size() != before;
}

void DisplayConnection::killTimers(CWnd* window) {
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                [&](const Timer& timer) { return timer.window == window; }),
                 m_timers.end());
}

void DisplayConnection::addHandleOwner(CWnd* window) {
  if (std::find(m_handleOwners.begin(), m_handleOwners.end(), window) == m_handleOwners.end())
    m_handleOwners.push_back(window);
}

void DisplayConnection::removeHandleOwner(CWnd* window) {
  m_handleOwners.erase(std::remove(m_handleOwners.begin(), m_handleOwners.end(), window),
                       m_handleOwners.end());
}

void DisplayConnection::registerModalWindow(unsigned long native, EventHandler handler) {
  m_modalWindows[native] = std::move(handler);
}

void DisplayConnection::unregisterModalWindow(unsigned long native) { m_modalWindows.erase(native); }

void DisplayConnection::runModal(const std::function<bool()>& finished) {
  UiLoop::ModalScope modal;
  Display* display = asDisplay(m_display);
  while (true) {
    UiLoop::pumpAll(true);
    XFlush(display);
    if (finished()) return;
    // Events read into the queue meanwhile (by a sync) would not wake poll.
    if (XPending(display) == 0) UiLoop::waitForInput(ConnectionNumber(display));
  }
}

void DisplayConnection::pump(bool modal) {
  trapErrors([&] {
    dispatchEvents(modal);
    deliverPostedMessages();
    runDueTimers();
    paintInvalidated();
  });
}

bool DisplayConnection::trapErrors(const std::function<void()>& work) {
  ErrorTrap trap(asDisplay(m_display));
  work();
  return !trap.failed();
}

void DisplayConnection::flush() { XFlush(asDisplay(m_display)); }

void DisplayConnection::dispatchEvents(bool modal) {
  Display* display = asDisplay(m_display);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    const auto box = m_modalWindows.find(event.xany.window);
    if (box != m_modalWindows.end()) {
      // A copy: the handler may close the box.
      const EventHandler handler = box->second;
      handler(&event);
      continue;
    }
    CWnd* target = find(event.xany.window);
    const bool pointerEvent = event.type == ButtonPress || event.type == ButtonRelease ||
                              event.type == MotionNotify;
    if (pointerEvent && pointerGrab != nullptr && target != pointerGrab) {
      // Translate into the grabbing pop-up's coordinates.
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(display, event.xany.window, pointerGrab->nativeWindow(),
                            event.type == MotionNotify ? event.xmotion.x : event.xbutton.x,
                            event.type == MotionNotify ? event.xmotion.y : event.xbutton.y, &x, &y,
                            &child);
      if (event.type == MotionNotify) {
        event.xmotion.x = x;
        event.xmotion.y = y;
      } else {
        event.xbutton.x = x;
        event.xbutton.y = y;
      }
      target = pointerGrab;
    }
    if (target == nullptr) continue;
    DialogOwner::Scope owner(this, event.xany.window);
    target->handleNativeEvent(&event, modal);
  }
}

void DisplayConnection::deliverPostedMessages() {
  const auto owners = m_handleOwners;
  for (CWnd* owner : owners) {
    // A handler may destroy the window; stop as soon as it left the list.
    PostedMessage message;
    while (std::find(m_handleOwners.begin(), m_handleOwners.end(), owner) != m_handleOwners.end() &&
           takePostedMessage(owner->GetSafeHwnd(), message)) {
      DialogOwner::Scope boxOwner(this, owner->nativeWindow());
      owner->SendMessage(message.message, message.wParam, message.lParam);
    }
  }
}

void DisplayConnection::runDueTimers() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::pair<CWnd*, UINT_PTR>> due;
  for (Timer& timer : m_timers) {
    if (timer.due > now) continue;
    // A late pump fires once and starts a fresh period, as window timers do.
    timer.due = now + timer.period;
    due.emplace_back(timer.window, timer.id);
  }
  for (const auto& entry : due) {
    const bool stillSet = std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& timer) {
      return timer.window == entry.first && timer.id == entry.second;
    });
    if (!stillSet) continue;
    DialogOwner::Scope owner(this, entry.first->nativeWindow());
    entry.first->SendMessage(WM_TIMER, entry.second, 0);
  }
}

void DisplayConnection::paintInvalidated() {
  std::vector<unsigned long> dirty;
  for (const auto& entry : m_windows)
    if (entry.second->needsPaint()) dirty.push_back(entry.first);
  for (unsigned long native : dirty)
    if (CWnd* window = find(native)) window->paintNow();
}

HCURSOR DisplayConnection::standardCursor(int id) {
  const auto found = m_cursors.find(id);
  if (found != m_cursors.end()) return found->second;
  const unsigned shape = id == IDC_HAND ? XC_hand2 : XC_left_ptr;
  const HCURSOR cursor = XCreateFontCursor(asDisplay(m_display), shape);
  m_cursors[id] = cursor;
  return cursor;
}

}  // namespace qmui
