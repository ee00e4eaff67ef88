// The X side of CWnd: painting with cairo and turning X events into the
// window messages of the layer.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

#include "platform/x11/CWnd.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/WindowCanvas.h"

namespace qmui {

namespace {

Display* displayOf(const DisplayConnection* connection) {
  return static_cast<Display*>(connection->display());
}

UINT virtualKey(KeySym key) {
  switch (key) {
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_F4: return VK_F4;
    default: return 0;
  }
}

constexpr auto kDoubleClickTime = std::chrono::milliseconds(400);
// One notch of the wheel, in the units of WM_MOUSEWHEEL.
constexpr int kWheelDelta = 120;

// A left-button press or release, or a wheel notch, as a message to
// `window`; false for the buttons and releases the layer ignores. A second
// press on the same window within the double-click time is a double click.
bool translateButton(const XButtonEvent& button, unsigned long window, DisplayConnection::InputState& input,
                     MSG& message) {
  message.pt.x = button.x_root;
  message.pt.y = button.y_root;
  message.lParam = MAKELPARAM(button.x, button.y);
  // Shift with a wheel notch or a click counts as much as with a key.
  input.shiftHeld = (button.state & ShiftMask) != 0;
  const bool press = button.type == ButtonPress;
  if (button.button == Button4 || button.button == Button5) {
    if (!press) return false;
    message.message = WM_MOUSEWHEEL;
    message.wParam = MAKEWPARAM(0, static_cast<WORD>(button.button == Button4 ? kWheelDelta : -kWheelDelta));
    return true;
  }
  if (button.button != Button1) return false;
  if (!press) {
    message.message = WM_LBUTTONUP;
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
  const bool second = input.lastPressWindow == window && now - input.lastPress < kDoubleClickTime;
  message.message = second ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
  input.lastPress = second ? std::chrono::steady_clock::time_point() : now;
  input.lastPressWindow = window;
  message.wParam = MK_LBUTTON;
  return true;
}

// A key the layer knows as WM_KEYDOWN or WM_KEYUP; false for the others.
// Notes the Shift state for GetKeyState either way.
bool translateKey(const XKeyEvent& key, DisplayConnection::InputState& input, MSG& message) {
  XKeyEvent lookup = key;
  input.shiftHeld = (key.state & ShiftMask) != 0;
  const UINT virtualCode = virtualKey(XLookupKeysym(&lookup, 0));
  if (virtualCode == 0) return false;
  message.message = key.type == KeyPress ? WM_KEYDOWN : WM_KEYUP;
  message.wParam = virtualCode;
  return true;
}

}  // namespace

void CWnd::paintNow() {
  m_needsPaint = false;
  if (!IsWindow() || !m_visible || m_foreign) return;
  // Drawn whole off screen and copied at once, so a repaint never flickers.
  WindowCanvas canvas(m_connection->display(), m_native, m_rect.Width(), m_rect.Height());
  {
    CDC dc(canvas.context());
    dc.SelectObject(m_font);
    SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc));
    OnPaint(dc);
  }
  canvas.present();
}

void CWnd::handleNativeEvent(const void* xEvent, bool modal) {
  const XEvent& event = *static_cast<const XEvent*>(xEvent);
  const bool input = event.type == ButtonPress || event.type == ButtonRelease || event.type == MotionNotify ||
                     event.type == KeyPress || event.type == KeyRelease;
  if (modal && input) return;
  MSG message;
  message.window = this;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) m_needsPaint = true;
      return;
    case DestroyNotify:
      // The server destroyed it with an ancestor (a host that drops its
      // window before effEditClose): nothing may be drawn into it again.
      if (event.xdestroywindow.window == m_native) forgetNativeWindow();
      return;
    case ConfigureNotify:
      if (m_popup) m_rect = CRect(event.xconfigure.x, event.xconfigure.y,
                                  event.xconfigure.x + event.xconfigure.width,
                                  event.xconfigure.y + event.xconfigure.height);
      return;
    case EnterNotify:
    case MotionNotify: {
      m_connection->cursorTarget = this;
      if (!SendMessage(WM_SETCURSOR) && IsWindow()) XUndefineCursor(displayOf(m_connection), m_native);
      if (!IsWindow()) return;
      m_connection->cursorTarget = nullptr;
      if (event.type == EnterNotify) return;
      message.message = WM_MOUSEMOVE;
      message.wParam = (event.xmotion.state & Button1Mask) ? MK_LBUTTON : 0;
      message.lParam = MAKELPARAM(event.xmotion.x, event.xmotion.y);
      message.pt.x = event.xmotion.x_root;
      message.pt.y = event.xmotion.y_root;
      break;
    }
    case LeaveNotify:
      message.message = WM_MOUSELEAVE;
      break;
    case ButtonPress:
    case ButtonRelease:
      if (!translateButton(event.xbutton, m_native, m_connection->input, message)) return;
      break;
    case KeyPress:
    case KeyRelease:
      if (!translateKey(event.xkey, m_connection->input, message)) return;
      break;
    case FocusIn:
    case FocusOut:
      if (event.xfocus.detail == NotifyPointer) return;
      SendMessage(event.type == FocusIn ? WM_SETFOCUS : WM_KILLFOCUS);
      return;
    case ClientMessage:
      if (static_cast<unsigned long>(event.xclient.data.l[0]) == m_connection->deleteWindowAtom())
        SendMessage(WM_CLOSE);
      return;
    default:
      return;
  }
  // The framework hands every input message up the parent chain first
  // (tooltips relay, dialogs navigate with the keyboard).
  for (CWnd* window = this; window != nullptr; window = window->m_parent) {
    if (window->PreTranslateMessage(&message)) return;
    if (!IsWindow()) return;
  }
  SendMessage(message.message, message.wParam, message.lParam);
}

short CWnd::GetKeyState(int key) const {
  const bool shiftHeld = m_connection != nullptr && m_connection->input.shiftHeld;
  return key == static_cast<int>(VK_SHIFT) && shiftHeld ? -128 : 0;
}

HCURSOR CWnd::SetCursor(HCURSOR cursor) {
  if (m_connection == nullptr || m_connection->cursorTarget == nullptr || cursor == 0) return 0;
  XDefineCursor(displayOf(m_connection), m_connection->cursorTarget->nativeWindow(), cursor);
  return cursor;
}

void CWnd::MessageBeep(unsigned) {
  if (m_connection != nullptr) XBell(displayOf(m_connection), 0);
}

}  // namespace qmui
