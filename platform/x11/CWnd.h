// CWnd: a window of the framework layer, backed by a real X11 window. The
// host's parent window is wrapped with Attach; everything else is created
// by the layer. Messages keep the Win32 numbers and travel through the
// virtual WindowProc, whose default (DefWindowProc) calls the On handlers;
// commands, scroll and colour messages from a control are first reflected
// to the control (OnChildNotify), as the framework does.
//
// Thread contract: user-interface thread only, except PostMessage on a
// window with a handle (GetSafeHwnd), which any thread may call.
#pragma once

#include <vector>

#include "platform/x11/CString.h"
#include "platform/x11/Gdi.h"
#include "platform/x11/PostedMessages.h"
#include "platform/x11/WinTypes.h"

namespace qmui {

class DisplayConnection;
class CWnd;

struct MSG {
  CWnd* window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pt;  // pointer position in screen coordinates
};

using HCURSOR = unsigned long;  // an X cursor; 0 is none
constexpr int IDC_ARROW = 32512;
constexpr int IDC_HAND = 32649;

// Mouse key state in wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;

// Virtual key codes.
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_F4 = 0x73;

constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(low) & 0xFFFF) |
                             ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16));
}
inline int GET_X_LPARAM(LPARAM value) { return static_cast<std::int16_t>(value & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM value) { return static_cast<std::int16_t>((value >> 16) & 0xFFFF); }

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Wraps a window of another client (the host's editor parent); the layer
  // never destroys it. A connection must be given before children are made.
  BOOL Attach(unsigned long foreignWindow, DisplayConnection* connection);
  unsigned long Detach();

  // Creates the X window: a child of `parent` at rect (parent client
  // coordinates), or with a null parent a pop-up on the root window at rect
  // (screen coordinates). False when the window system refused.
  bool createNative(CWnd* parent, const RECT& rect, DWORD style, int id, const char* text,
                    DisplayConnection* popupConnection = nullptr);
  virtual BOOL DestroyWindow();
  bool IsWindow() const { return m_native != 0; }
  unsigned long nativeWindow() const { return m_native; }
  DisplayConnection* connection() const { return m_connection; }

  // Takes over a control window the dialog created from its template: the
  // window, its place among the parent's children and its base state move
  // to this object; PreSubclassWindow runs first.
  BOOL SubclassWindow(CWnd& created);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Only windows that own a handle (dialogs) receive posted messages.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  HWND GetSafeHwnd() const { return m_handle; }
  void ownHandle();

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* message);
  virtual void PreSubclassWindow() {}
  // Reflected notifications: true when this control handled them.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
  BOOL KillTimer(UINT_PTR id);

  void SetWindowText(const char* text);
  CString GetWindowText() const { return m_text; }
  int GetDlgCtrlID() const { return m_id; }
  CWnd* GetParent() const { return m_parent; }
  CWnd* GetDlgItem(int id) const;
  const std::vector<CWnd*>& children() const { return m_children; }
  DWORD GetStyle() const { return m_style; }
  BOOL ModifyStyle(DWORD remove, DWORD add);
  CFont* GetFont() const { return m_font; }
  void SetFont(CFont* font, BOOL redraw = TRUE);

  void GetWindowRect(RECT* rect) const;  // screen coordinates
  void GetClientRect(RECT* rect) const;
  void ScreenToClient(RECT* rect) const;
  void ScreenToClient(POINT* point) const;
  void ClientToScreen(POINT* point) const;
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags);
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  BOOL ShowWindow(int command);
  bool IsWindowVisible() const { return m_visible; }
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  void SetFocus();
  bool HasFocus() const;
  void LowerToBottom();
  // The pointer position now, in screen coordinates (GetMessagePos).
  CPoint GetMessagePos() const;
  HCURSOR LoadStandardCursor(int id) const;
  CDC* GetDC();
  void ReleaseDC(CDC* dc);

  // Called by the connection for events on this window.
  void handleNativeEvent(const void* xEvent, bool modal);
  void paintNow();
  bool needsPaint() const { return m_needsPaint; }

 protected:
  virtual void OnPaint(CDC& dc);
  virtual BOOL OnEraseBkgnd(CDC* dc);
  virtual int OnCreate() { return 0; }
  virtual void OnDestroy() {}
  virtual void OnTimer(UINT_PTR) {}
  virtual void OnMouseMove(UINT, CPoint) {}
  virtual void OnMouseLeave() {}
  virtual void OnLButtonDown(UINT, CPoint) {}
  virtual void OnLButtonUp(UINT, CPoint) {}
  virtual void OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
  virtual void OnMouseWheel(int) {}
  virtual void OnKeyDown(UINT) {}
  virtual void OnKeyUp(UINT) {}
  virtual void OnSetFocus() { Invalidate(); }
  virtual void OnKillFocus() { Invalidate(); }
  virtual BOOL OnSetCursor() { return FALSE; }

  // The input calls of Win32, answered by this window's connection.
  // Sets the pointer shape of the window that is handling WM_SETCURSOR.
  HCURSOR SetCursor(HCURSOR cursor);
  // Negative while the key was held at the last keyboard message (VK_SHIFT).
  short GetKeyState(int virtualKey) const;
  // Short audible warning (the system bell).
  void MessageBeep(unsigned type);
  virtual BOOL OnCommand(WPARAM, LPARAM) { return FALSE; }
  virtual void OnHScroll(UINT, UINT, CWnd*) {}
  virtual void OnVScroll(UINT, UINT, CWnd*) {}
  // The colour choice for a static control drawn by this parent: the
  // reflected answer of the control, or the default.
  virtual HBRUSH OnCtlColor(CDC* dc, CWnd* control);
  // Control state beyond the base window that SubclassWindow carries over.
  virtual void takeControlState(const CWnd&) {}
  // Input for the parent dialog's keyboard navigation.
  virtual bool wantsTabStop() const { return (m_style & WS_TABSTOP) != 0; }

  // Asks the parent for the colours of this control (WM_CTLCOLORSTATIC).
  HBRUSH requestColors(CDC& dc);
  void notifyParent(UINT message, WPARAM wParam);

  CWnd* m_parent = nullptr;
  std::vector<CWnd*> m_children;
  DisplayConnection* m_connection = nullptr;
  unsigned long m_native = 0;
  bool m_foreign = false;
  bool m_popup = false;
  bool m_visible = false;
  bool m_needsPaint = false;
  HWND m_handle = kNoWindow;
  DWORD m_style = 0;
  int m_id = -1;
  CString m_text;
  CFont* m_font = nullptr;
  CRect m_rect;  // parent client coordinates (screen for pop-ups)

 private:
  void detachFromParent();
  void destroyChildren();
  // Drops everything tied to the X window (timers, handle, registration)
  // once it is gone, by DestroyWindow or by the server (the host destroyed
  // its parent first).
  void forgetNativeWindow();
};


}  // namespace qmui
