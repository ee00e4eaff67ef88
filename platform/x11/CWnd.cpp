#include "platform/x11/CWnd.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "platform/x11/DialogFont.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/XErrorTrap.h"

namespace qmui {

namespace {


Display* displayOf(const DisplayConnection* connection) {
  return static_cast<Display*>(connection->display());
}

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | StructureNotifyMask;

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (IsWindow()) CWnd::DestroyWindow();
  detachFromParent();
}

BOOL CWnd::Attach(unsigned long foreignWindow, DisplayConnection* connection) {
  if (IsWindow() || foreignWindow == 0 || connection == nullptr) return FALSE;
  m_native = foreignWindow;
  m_connection = connection;
  m_foreign = true;
  return TRUE;
}

unsigned long CWnd::Detach() {
  const unsigned long window = m_native;
  if (m_foreign) {
    for (CWnd* child : std::vector<CWnd*>(m_children)) child->m_parent = nullptr;
    m_children.clear();
    m_native = 0;
    m_foreign = false;
  }
  return window;
}

bool CWnd::createNative(CWnd* parent, const RECT& rect, DWORD style, int id, const char* text,
                        DisplayConnection* popupConnection) {
  if (IsWindow()) return false;
  DisplayConnection* connection = parent != nullptr ? parent->m_connection : popupConnection;
  if (connection == nullptr || (parent != nullptr && !parent->IsWindow())) return false;
  Display* display = displayOf(connection);
  const CRect bounds(rect);
  XSetWindowAttributes attributes{};
  attributes.event_mask = kEventMask;
  attributes.background_pixmap = None;
  attributes.override_redirect = parent == nullptr ? True : False;
  attributes.bit_gravity = NorthWestGravity;
  const unsigned long mask = CWEventMask | CWBackPixmap | CWOverrideRedirect | CWBitGravity;
  Window native = 0;
  {
    ErrorTrap trap(display);
    native = XCreateWindow(display, parent != nullptr ? parent->m_native : connection->rootWindow(),
                           bounds.left, bounds.top, std::max<LONG>(1, bounds.Width()),
                           std::max<LONG>(1, bounds.Height()), 0, CopyFromParent, InputOutput,
                           CopyFromParent, mask, &attributes);
    if (trap.failed()) native = 0;
  }
  if (native == 0) return false;
  m_connection = connection;
  m_native = native;
  m_popup = parent == nullptr;
  m_rect = bounds;
  m_style = style;
  m_id = id;
  m_text = text;
  m_parent = parent;
  if (parent != nullptr) {
    parent->m_children.push_back(this);
    if (m_font == nullptr) m_font = parent->m_font;
  }
  connection->registerWindow(native, this);
  SendMessage(WM_CREATE);
  if (style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return true;
}

void CWnd::destroyChildren() {
  for (CWnd* child : std::vector<CWnd*>(m_children)) child->DestroyWindow();
}

BOOL CWnd::DestroyWindow() {
  if (!IsWindow()) return FALSE;
  if (m_foreign) {
    Detach();
    return TRUE;
  }
  SendMessage(WM_DESTROY);
  destroyChildren();
  DisplayConnection* connection = m_connection;
  const unsigned long native = m_native;
  forgetNativeWindow();
  {
    ErrorTrap trap(displayOf(connection));
    XDestroyWindow(displayOf(connection), native);
  }
  detachFromParent();
  return TRUE;
}

void CWnd::forgetNativeWindow() {
  if (m_native == 0) return;
  m_connection->killTimers(this);
  m_connection->removeHandleOwner(this);
  if (m_handle != kNoWindow) releaseWindowHandle(m_handle);
  m_handle = kNoWindow;
  m_connection->unregisterWindow(m_native);
  m_native = 0;
  m_visible = false;
  m_needsPaint = false;
}

void CWnd::detachFromParent() {
  if (m_parent == nullptr) return;
  auto& siblings = m_parent->m_children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  m_parent = nullptr;
}

BOOL CWnd::SubclassWindow(CWnd& created) {
  if (IsWindow() || !created.IsWindow() || created.m_foreign) return FALSE;
  m_native = created.m_native;
  m_connection = created.m_connection;
  m_rect = created.m_rect;
  m_style = created.m_style;
  m_id = created.m_id;
  m_text = created.m_text;
  m_font = created.m_font;
  m_visible = created.m_visible;
  m_popup = created.m_popup;
  m_parent = created.m_parent;
  if (m_parent != nullptr) std::replace(m_parent->m_children.begin(), m_parent->m_children.end(), &created, this);
  created.m_parent = nullptr;
  m_children.swap(created.m_children);
  for (CWnd* child : m_children) child->m_parent = this;
  m_connection->registerWindow(m_native, this);
  created.m_native = 0;
  created.m_visible = false;
  takeControlState(created);
  PreSubclassWindow();
  Invalidate();
  return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

void CWnd::ownHandle() {
  if (m_handle != kNoWindow || !IsWindow()) return;
  m_handle = allocateWindowHandle();
  if (m_handle != kNoWindow) m_connection->addHandleOwner(this);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return qmui::PostMessage(m_handle, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*) { return kNoBrushChoice; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* control = reinterpret_cast<CWnd*>(lParam);
  switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_PAINT: return 0;
    case WM_ERASEBKGND: return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));
    case WM_SETCURSOR: return OnSetCursor();
    case WM_SETFONT:
      m_font = reinterpret_cast<CFont*>(wParam);
      if (lParam) Invalidate();
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m_font);
    case WM_SETTEXT: SetWindowText(reinterpret_cast<const char*>(lParam)); return TRUE;
    case WM_MOUSEMOVE: OnMouseMove(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;
    case WM_MOUSELEAVE: OnMouseLeave(); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;
    case WM_LBUTTONUP: OnLButtonUp(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))); return 0;
    case WM_MOUSEWHEEL: OnMouseWheel(static_cast<std::int16_t>(HIWORD(wParam))); return 0;
    case WM_KEYDOWN: OnKeyDown(static_cast<UINT>(wParam)); return 0;
    case WM_KEYUP: OnKeyUp(static_cast<UINT>(wParam)); return 0;
    case WM_SETFOCUS: OnSetFocus(); return 0;
    case WM_KILLFOCUS: OnKillFocus(); return 0;
    case WM_COMMAND: {
      LRESULT result = 0;
      if (control != nullptr && control->OnChildNotify(message, wParam, lParam, &result)) return result;
      return OnCommand(wParam, lParam);
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      LRESULT result = 0;
      if (control != nullptr && control->OnChildNotify(message, wParam, lParam, &result)) return result;
      if (message == WM_HSCROLL) {
        OnHScroll(LOWORD(wParam), HIWORD(wParam), control);
      } else {
        OnVScroll(LOWORD(wParam), HIWORD(wParam), control);
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      LRESULT result = 0;
      if (control != nullptr && control->OnChildNotify(message, wParam, lParam, &result)) return result;
      return OnCtlColor(reinterpret_cast<CDC*>(wParam), control);
    }
    default: return 0;
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT milliseconds) {
  if (!IsWindow()) return 0;
  m_connection->setTimer(this, id, milliseconds);
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  return IsWindow() && m_connection->killTimer(this, id) ? TRUE : FALSE;
}

void CWnd::SetWindowText(const char* text) {
  const CString newText(text);
  if (newText == m_text) return;
  m_text = newText;
  Invalidate();
}

CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* child : m_children)
    if (child->m_id == id) return child;
  return nullptr;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
  const DWORD old = m_style;
  m_style = (m_style & ~remove) | add;
  return old != m_style ? TRUE : FALSE;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (rect == nullptr) return;
  *rect = CRect();
  if (!IsWindow()) return;
  Display* display = displayOf(m_connection);
  int x = 0, y = 0;
  Window child = 0;
  unsigned width = static_cast<unsigned>(m_rect.Width()), height = static_cast<unsigned>(m_rect.Height());
  ErrorTrap trap(display);
  XTranslateCoordinates(display, m_native, m_connection->rootWindow(), 0, 0, &x, &y, &child);
  if (m_foreign) {
    Window root = 0;
    int wx = 0, wy = 0;
    unsigned border = 0, depth = 0;
    XGetGeometry(display, m_native, &root, &wx, &wy, &width, &height, &border, &depth);
  }
  if (trap.failed()) return;
  *rect = CRect(x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height));
}

void CWnd::GetClientRect(RECT* rect) const {
  if (rect != nullptr) *rect = CRect(0, 0, m_rect.Width(), m_rect.Height());
}

void CWnd::ClientToScreen(POINT* point) const {
  if (point == nullptr || !IsWindow()) return;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(displayOf(m_connection), m_native, m_connection->rootWindow(), point->x, point->y,
                        &x, &y, &child);
  point->x = x;
  point->y = y;
}

void CWnd::ScreenToClient(POINT* point) const {
  if (point == nullptr || !IsWindow()) return;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(displayOf(m_connection), m_connection->rootWindow(), m_native, point->x, point->y,
                        &x, &y, &child);
  point->x = x;
  point->y = y;
}

void CWnd::ScreenToClient(RECT* rect) const {
  if (rect == nullptr) return;
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ScreenToClient(&topLeft);
  ScreenToClient(&bottomRight);
  *rect = CRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int width, int height, UINT flags) {
  if (!IsWindow() || m_foreign) return FALSE;
  CRect bounds = m_rect;
  if (!(flags & SWP_NOMOVE)) bounds = CRect(x, y, x + bounds.Width(), y + bounds.Height());
  if (!(flags & SWP_NOSIZE)) bounds.right = bounds.left + std::max(0, width), bounds.bottom = bounds.top + std::max(0, height);
  m_rect = bounds;
  XMoveResizeWindow(displayOf(m_connection), m_native, bounds.left, bounds.top,
                    std::max<LONG>(1, bounds.Width()), std::max<LONG>(1, bounds.Height()));
  Invalidate();
  return TRUE;
}

void CWnd::MoveWindow(const RECT& rect, BOOL) {
  const CRect bounds(rect);
  SetWindowPos(nullptr, bounds.left, bounds.top, bounds.Width(), bounds.Height(), SWP_NOZORDER);
}

BOOL CWnd::ShowWindow(int command) {
  if (!IsWindow() || m_foreign) return FALSE;
  const BOOL wasVisible = m_visible ? TRUE : FALSE;
  m_visible = command != SW_HIDE;
  if (m_visible) {
    m_style |= WS_VISIBLE;
    XMapWindow(displayOf(m_connection), m_native);
    Invalidate();
  } else {
    m_style &= ~WS_VISIBLE;
    XUnmapWindow(displayOf(m_connection), m_native);
  }
  return wasVisible;
}

void CWnd::Invalidate(BOOL) {
  if (IsWindow() && !m_foreign) m_needsPaint = true;
}

void CWnd::InvalidateRect(const RECT*, BOOL erase) { Invalidate(erase); }

void CWnd::SetFocus() {
  if (!IsWindow() || !m_visible) return;
  Display* display = displayOf(m_connection);
  ErrorTrap trap(display);
  XSetInputFocus(display, m_native, RevertToParent, CurrentTime);
}

bool CWnd::HasFocus() const {
  if (!IsWindow()) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(displayOf(m_connection), &focus, &revert);
  return focus == m_native;
}

void CWnd::LowerToBottom() {
  if (IsWindow()) XLowerWindow(displayOf(m_connection), m_native);
}

CPoint CWnd::GetMessagePos() const {
  if (!IsWindow()) return CPoint();
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(displayOf(m_connection), m_native, &root, &child, &rootX, &rootY, &x, &y, &mask);
  return CPoint(rootX, rootY);
}

HCURSOR CWnd::LoadStandardCursor(int id) const {
  return IsWindow() ? m_connection->standardCursor(id) : 0;
}

CDC* CWnd::GetDC() {
  CDC* dc = new CDC();
  dc->SelectObject(m_font);
  return dc;
}

void CWnd::ReleaseDC(CDC* dc) { delete dc; }

BOOL CWnd::OnEraseBkgnd(CDC* dc) {
  if (dc == nullptr) return FALSE;
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(client, kButtonFaceColor);
  return TRUE;
}

void CWnd::OnPaint(CDC&) {}

HBRUSH CWnd::requestColors(CDC& dc) {
  if (m_parent == nullptr) return kNoBrushChoice;
  return static_cast<HBRUSH>(
      m_parent->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(this)));
}

void CWnd::notifyParent(UINT message, WPARAM wParam) {
  if (m_parent != nullptr) m_parent->SendMessage(message, wParam, reinterpret_cast<LPARAM>(this));
}

}  // namespace qmui
