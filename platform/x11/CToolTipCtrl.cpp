#include "platform/x11/CToolTipCtrl.h"

#include <X11/Xlib.h>
#include <cairo.h>

#include "platform/x11/DialogFont.h"
#include "platform/x11/DisplayConnection.h"

namespace qmui {

namespace {
constexpr UINT_PTR kInitialDelayTimer = 1;
constexpr UINT kInitialDelayMilliseconds = 500;
constexpr int kPointerClearance = 20;
}  // namespace

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  if (parent == nullptr || !parent->IsWindow()) return FALSE;
  m_owner = parent;
  m_style = style;
  return createNative(nullptr, CRect(0, 0, 1, 1), 0, -1, "", parent->connection()) ? TRUE : FALSE;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const char* text, const RECT* rect, UINT_PTR id) {
  if (tool == nullptr) return FALSE;
  CRect area;
  if (rect != nullptr) {
    area = *rect;
  } else {
    tool->GetClientRect(&area);
  }
  m_tools.push_back(Tool{tool, id, CString(text), area});
  m_pending = nullptr;
  return TRUE;
}

void CToolTipCtrl::UpdateTipText(const char* text, CWnd* tool, UINT_PTR id) {
  for (Tool& entry : m_tools)
    if (entry.window == tool && entry.id == id) entry.text = text;
  Invalidate();
}

CString CToolTipCtrl::GetToolText(CWnd* tool, UINT_PTR id) const {
  for (const Tool& entry : m_tools)
    if (entry.window == tool && entry.id == id) return entry.text;
  return CString();
}

CToolTipCtrl::Tool* CToolTipCtrl::toolAt(CWnd* window, CPoint point) {
  for (Tool& entry : m_tools) {
    // The tool's rectangle follows its window's client area (a link that
    // refits itself keeps its tip).
    CRect client;
    entry.window->GetClientRect(&client);
    if (entry.window == window && client.PtInRect(point)) return &entry;
  }
  return nullptr;
}

void CToolTipCtrl::RelayEvent(MSG* message) {
  if (message == nullptr || !IsWindow()) return;
  switch (message->message) {
    case WM_MOUSEMOVE: {
      Tool* tool = toolAt(message->window, CPoint(GET_X_LPARAM(message->lParam), GET_Y_LPARAM(message->lParam)));
      m_pointer = CPoint(message->pt.x, message->pt.y);
      if (tool == nullptr) {
        hide();
      } else if (!isShowing() && tool != m_pending) {
        m_pending = tool;
        SetTimer(kInitialDelayTimer, kInitialDelayMilliseconds);
      }
      break;
    }
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      hide();
      break;
    default:
      break;
  }
}

void CToolTipCtrl::OnTimer(UINT_PTR id) {
  if (id != kInitialDelayTimer) return;
  KillTimer(kInitialDelayTimer);
  if (m_pending != nullptr) show();
}

void CToolTipCtrl::show() {
  CDC measure;
  measure.SelectObject(m_owner != nullptr ? m_owner->GetFont() : nullptr);
  const CSize size = measure.GetTextExtent(m_pending->text);
  SetWindowPos(nullptr, m_pointer.x, m_pointer.y + kPointerClearance, size.cx + 8, size.cy + 4, SWP_NOZORDER);
  ShowWindow(SW_SHOW);
  XRaiseWindow(static_cast<Display*>(m_connection->display()), m_native);
  SetWindowText(m_pending->text);
}

void CToolTipCtrl::hide() {
  KillTimer(kInitialDelayTimer);
  m_pending = nullptr;
  if (isShowing()) ShowWindow(SW_HIDE);
}

void CToolTipCtrl::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, RGB(255, 255, 225));
  strokeRectangle(dc.cairo(), 0, 0, client.Width(), client.Height(), RGB(118, 118, 118));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SelectObject(m_owner != nullptr ? m_owner->GetFont() : nullptr);
  dc.DrawText(m_text, client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace qmui
