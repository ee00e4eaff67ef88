#include "platform/x11/CComboBox.h"

#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>

#include "platform/x11/DialogFont.h"
#include "platform/x11/DisplayConnection.h"

namespace qmui {

namespace {

constexpr int kArrowWidth = 17;

// The open list: a pop-up that grabs the pointer until an item is chosen or
// the user clicks elsewhere.
class ComboListPopup : public CWnd {
 public:
  ComboListPopup(CComboBox& owner, int itemCount, int itemHeight)
      : m_owner(owner), m_itemCount(itemCount), m_itemHeight(itemHeight) {}
  int hot = -1;

 protected:
  void OnPaint(CDC& dc) override {
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(client, kWindowColor);
    strokeRectangle(dc.cairo(), 0, 0, client.Width(), client.Height(), RGB(100, 100, 100));
    for (int index = 0; index < m_itemCount; ++index) {
      const CRect row(1, 1 + index * m_itemHeight, client.Width() - 1, 1 + (index + 1) * m_itemHeight);
      const bool highlighted = index == hot;
      if (highlighted) dc.FillSolidRect(row, kHighlightColor);
      CString text;
      m_owner.GetLBText(index, text);
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(highlighted ? RGB(255, 255, 255) : RGB(0, 0, 0));
      CRect textRect = row;
      textRect.DeflateRect(3, 0);
      dc.DrawText(text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
  }
  void OnMouseMove(UINT, CPoint point) override {
    const int index = rowAt(point);
    if (index != hot) {
      hot = index;
      Invalidate();
    }
  }
  void OnLButtonDown(UINT, CPoint point) override {
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) m_owner.closeList();
  }
  void OnLButtonUp(UINT, CPoint point) override {
    const int index = rowAt(point);
    if (index >= 0) m_owner.choose(index);
  }
  void OnKeyDown(UINT key) override {
    if (key == VK_ESCAPE) m_owner.closeList();
  }

 private:
  int rowAt(CPoint point) const {
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) return -1;
    const int index = (point.y - 1) / std::max(1, m_itemHeight);
    return index >= 0 && index < m_itemCount ? index : -1;
  }
  CComboBox& m_owner;
  int m_itemCount;
  int m_itemHeight;
};

}  // namespace

CComboBox::CComboBox() = default;
CComboBox::~CComboBox() { closeList(); }

int CComboBox::AddString(const char* text) {
  m_items.push_back(Item{CString(text), 0});
  Invalidate();
  return GetCount() - 1;
}

void CComboBox::ResetContent() {
  closeList();
  m_items.clear();
  m_selection = -1;
  Invalidate();
}

int CComboBox::SetCurSel(int index) {
  if (index < -1 || index >= GetCount()) {
    m_selection = -1;
    Invalidate();
    return CB_ERR;
  }
  m_selection = index;
  Invalidate();
  return index;
}

int CComboBox::GetLBText(int index, CString& text) const {
  if (index < 0 || index >= GetCount()) return CB_ERR;
  text = m_items[static_cast<std::size_t>(index)].text;
  return text.GetLength();
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetCount()) return CB_ERR;
  m_items[static_cast<std::size_t>(index)].data = data;
  return 0;
}

DWORD_PTR CComboBox::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return static_cast<DWORD_PTR>(CB_ERR);
  return m_items[static_cast<std::size_t>(index)].data;
}

int CComboBox::itemHeight() const {
  CDC measure;
  measure.SelectObject(m_font);
  return measure.GetTextExtent("Xg").cy + 2;
}

void CComboBox::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  cairo_t* cr = dc.cairo();
  const bool focused = HasFocus();
  drawPushButton(cr, 0, 0, client.Width(), client.Height(), "", false, focused);
  CRect text(3, 0, client.Width() - kArrowWidth, client.Height());
  if (m_selection >= 0) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText(m_items[static_cast<std::size_t>(m_selection)].text, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  // The arrow of the drop-down button.
  const double arrowX = client.Width() - kArrowWidth / 2.0;
  const double arrowY = client.Height() / 2.0;
  cairo_move_to(cr, arrowX - 4, arrowY - 2);
  cairo_line_to(cr, arrowX, arrowY + 2);
  cairo_line_to(cr, arrowX + 4, arrowY - 2);
  setSourceColor(cr, RGB(60, 60, 60));
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

void CComboBox::OnLButtonDown(UINT, CPoint) {
  SetFocus();
  if (isDroppedDown()) {
    closeList();
  } else {
    openList();
  }
}

void CComboBox::OnKeyDown(UINT key) {
  // The open list has no keyboard focus of its own: the field hears its keys.
  if (isDroppedDown() && (key == VK_ESCAPE || key == VK_RETURN || key == VK_F4)) {
    closeList();
  } else if (key == VK_F4) {
    openList();
  } else if (key == VK_UP && m_selection > 0) {
    selectByUser(m_selection - 1);
  } else if (key == VK_DOWN && m_selection + 1 < GetCount()) {
    selectByUser(m_selection + 1);
  }
}

void CComboBox::OnDestroy() { closeList(); }

void CComboBox::takeControlState(const CWnd& created) {
  if (const auto* combo = dynamic_cast<const CComboBox*>(&created)) {
    m_items = combo->m_items;
    m_selection = combo->m_selection;
    m_dropHeight = combo->m_dropHeight;
  }
}

void CComboBox::openList() {
  if (isDroppedDown() || m_items.empty() || !IsWindow()) return;
  const int rowHeight = itemHeight();
  const int listHeight = std::min(GetCount() * rowHeight + 2,
                                  std::max(rowHeight + 2, m_dropHeight - m_rect.Height()));
  CRect screen;
  GetWindowRect(&screen);
  auto popup = std::make_unique<ComboListPopup>(*this, GetCount(), rowHeight);
  popup->hot = m_selection;
  popup->SetFont(m_font, FALSE);
  const CRect bounds(screen.left, screen.bottom, screen.right, screen.bottom + listHeight);
  if (!popup->createNative(nullptr, bounds, WS_VISIBLE, -1, "", m_connection)) return;
  auto* display = static_cast<Display*>(m_connection->display());
  XRaiseWindow(display, popup->nativeWindow());
  XGrabPointer(display, popup->nativeWindow(), False,
               ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
               None, CurrentTime);
  m_connection->pointerGrab = popup.get();
  m_popup = std::move(popup);
}

void CComboBox::closeList() {
  if (!m_popup) return;
  if (m_connection != nullptr) {
    XUngrabPointer(static_cast<Display*>(m_connection->display()), CurrentTime);
    if (m_connection->pointerGrab == m_popup.get()) m_connection->pointerGrab = nullptr;
  }
  // The pop-up may be the window whose handler runs now: destroy its window
  // here, delete the object when the handler has returned.
  m_popup->DestroyWindow();
  static std::unique_ptr<CWnd> retired;
  retired = std::move(m_popup);
}

void CComboBox::choose(int index) {
  closeList();
  selectByUser(index);
}

void CComboBox::selectByUser(int index) {
  if (index == m_selection) return;
  SetCurSel(index);
  notifyParent(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), CBN_SELCHANGE));
}

}  // namespace qmui
