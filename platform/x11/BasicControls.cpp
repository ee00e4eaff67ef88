#include "platform/x11/BasicControls.h"

#include <cairo.h>

#include "platform/x11/DialogFont.h"

namespace qmui {

namespace {

UINT alignmentOf(DWORD style) {
  UINT format = DT_SINGLELINE;
  if ((style & kStaticKindMask) == SS_CENTER) {
    format |= DT_CENTER;
  } else if ((style & kStaticKindMask) == SS_RIGHT) {
    format |= DT_RIGHT;
  }
  if (style & SS_CENTERIMAGE) format |= DT_VCENTER;
  return format;
}

}  // namespace

void CStatic::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkColor(kButtonFaceColor);
  dc.SetBkMode(OPAQUE);
  requestColors(dc);
  dc.DrawText(m_text, client, alignmentOf(m_style));
}

void CStatic::OnLButtonUp(UINT, CPoint point) {
  CRect client;
  GetClientRect(&client);
  if ((m_style & SS_NOTIFY) && client.PtInRect(point))
    notifyParent(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), STN_CLICKED));
}

int CButton::OnCreate() {
  // Group boxes frame the controls made after them; the window system
  // draws them transparently, here they are kept beneath their siblings.
  if (isGroupBox()) LowerToBottom();
  return 0;
}

void CButton::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  cairo_t* cr = dc.cairo();
  if (isCheckBox()) {
    qmui::drawCheckBox(cr, 0, 0, client.Width(), client.Height(), m_text, m_checked, HasFocus());
    return;
  }
  if (!isGroupBox()) {
    drawPushButton(cr, 0, 0, client.Width(), client.Height(), m_text, m_pressed && m_tracking,
                         HasFocus());
    return;
  }
  const CSize caption = dc.GetTextExtent(m_text);
  const int frameTop = caption.cy / 2;
  cairo_set_line_width(cr, 1.0);
  setSourceColor(cr, RGB(220, 220, 220));
  cairo_rectangle(cr, 0.5, frameTop + 0.5, client.Width() - 1, client.Height() - frameTop - 1);
  cairo_stroke(cr);
  if (m_text.IsEmpty()) return;
  const CRect label(8, 0, 8 + caption.cx + 4, caption.cy);
  dc.FillSolidRect(label, kButtonFaceColor);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  dc.DrawText(m_text, CRect(10, 0, client.Width(), caption.cy), DT_LEFT | DT_SINGLELINE);
}

void CButton::OnLButtonDown(UINT, CPoint) {
  if (isGroupBox()) return;
  SetFocus();
  m_pressed = true;
  m_tracking = true;
  Invalidate();
}

void CButton::OnMouseMove(UINT, CPoint point) {
  if (!m_pressed) return;
  CRect client;
  GetClientRect(&client);
  const bool inside = client.PtInRect(point);
  if (inside != m_tracking) {
    m_tracking = inside;
    Invalidate();
  }
}

void CButton::OnLButtonUp(UINT, CPoint point) {
  if (!m_pressed) return;
  m_pressed = false;
  m_tracking = false;
  Invalidate();
  CRect client;
  GetClientRect(&client);
  if (client.PtInRect(point)) click();
}

void CButton::OnKeyDown(UINT key) {
  if (!isGroupBox() && (key == VK_SPACE || key == VK_RETURN)) click();
}

void CButton::click() {
  if (isCheckBox()) SetCheck(m_checked ? BST_UNCHECKED : BST_CHECKED);
  notifyParent(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), BN_CLICKED));
}

void CButton::SetCheck(int state) {
  const bool checked = state == BST_CHECKED;
  if (checked == m_checked) return;
  m_checked = checked;
  Invalidate();
}

void CEdit::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  const bool readOnly = (m_style & ES_READONLY) != 0;
  dc.FillSolidRect(client, readOnly ? kButtonFaceColor : kWindowColor);
  if (m_style & WS_BORDER)
    strokeRectangle(dc.cairo(), 0, 0, client.Width(), client.Height(), RGB(122, 122, 122));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  CRect text = client;
  text.DeflateRect(3, 1);
  dc.DrawText(m_text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void CEdit::OnLButtonDown(UINT, CPoint) { SetFocus(); }

}  // namespace qmui
