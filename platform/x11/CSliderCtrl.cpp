#include "platform/x11/CSliderCtrl.h"

#include <cairo.h>

#include <algorithm>

#include "platform/x11/DialogFont.h"

namespace qmui {

namespace {
constexpr int kThumbThickness = 11;  // along the track
constexpr int kThumbBreadth = 21;    // across the track
constexpr int kChannelBreadth = 4;
}  // namespace

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
  m_minimum = std::min(minimum, maximum);
  m_maximum = std::max(minimum, maximum);
  // The trackbar's default page is a fifth of the range.
  m_pageSize = std::max(1, (m_maximum - m_minimum) / 5);
  m_position = clamp(m_position);
  if (redraw) Invalidate();
}

int CSliderCtrl::clamp(int position) const { return std::min(std::max(position, m_minimum), m_maximum); }

void CSliderCtrl::SetPos(int position) {
  const int clamped = clamp(position);
  if (clamped == m_position) return;
  m_position = clamped;
  Invalidate();
}

int CSliderCtrl::trackStart() const { return kThumbThickness / 2 + 2; }

int CSliderCtrl::trackLength() const {
  const int extent = isVertical() ? m_rect.Height() : m_rect.Width();
  return std::max(1, extent - 2 * trackStart());
}

int CSliderCtrl::thumbCentre(int position) const {
  const int range = std::max(1, m_maximum - m_minimum);
  const long long offset = static_cast<long long>(clamp(position) - m_minimum) * trackLength();
  return trackStart() + static_cast<int>((offset + range / 2) / range);
}

int CSliderCtrl::positionAt(int pixel) const {
  const long long range = m_maximum - m_minimum;
  const long long offset = static_cast<long long>(pixel - trackStart()) * range;
  const long long length = trackLength();
  const long long rounded = offset >= 0 ? (offset + length / 2) / length : -((-offset + length / 2) / length);
  return clamp(m_minimum + static_cast<int>(rounded));
}

void CSliderCtrl::OnPaint(CDC& dc) {
  cairo_t* cr = dc.cairo();
  const int breadth = isVertical() ? m_rect.Width() : m_rect.Height();
  const int middle = breadth / 2;
  const int start = trackStart();
  const int length = trackLength();
  // Channel.
  if (isVertical()) {
    fillRectangle(cr, middle - kChannelBreadth / 2, start, kChannelBreadth, length, RGB(231, 234, 234));
    drawFrame(cr, middle - kChannelBreadth / 2, start, kChannelBreadth, length, true);
  } else {
    fillRectangle(cr, start, middle - kChannelBreadth / 2, length, kChannelBreadth, RGB(231, 234, 234));
    drawFrame(cr, start, middle - kChannelBreadth / 2, length, kChannelBreadth, true);
  }
  // Thumb.
  const int centre = thumbCentre(m_position);
  const int across = std::min(kThumbBreadth, breadth - 2);
  const int x = isVertical() ? middle - across / 2 : centre - kThumbThickness / 2;
  const int y = isVertical() ? centre - kThumbThickness / 2 : middle - across / 2;
  const int width = isVertical() ? across : kThumbThickness;
  const int height = isVertical() ? kThumbThickness : across;
  fillRectangle(cr, x, y, width, height, m_dragging ? RGB(204, 228, 247) : RGB(0, 122, 217));
  strokeRectangle(cr, x, y, width, height, RGB(0, 84, 153));
  if (HasFocus()) {
    const double dashes[] = {1.0};
    cairo_set_dash(cr, dashes, 1, 0);
    strokeRectangle(cr, 0, 0, m_rect.Width(), m_rect.Height(), RGB(0, 0, 0));
  }
}

void CSliderCtrl::notify(UINT code) {
  notifyParent(isVertical() ? WM_VSCROLL : WM_HSCROLL,
               MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(m_position)));
}

void CSliderCtrl::moveTo(int position, UINT code) {
  SetPos(position);
  notify(code);
}

void CSliderCtrl::OnLButtonDown(UINT, CPoint point) {
  SetFocus();
  const int pixel = along(point);
  const int centre = thumbCentre(m_position);
  if (pixel >= centre - kThumbThickness / 2 - 1 && pixel <= centre + kThumbThickness / 2 + 1) {
    m_dragging = true;
    m_dragOffset = pixel - centre;
    Invalidate();
    return;
  }
  m_paging = true;
  if (pixel < centre) {
    moveTo(std::max(positionAt(pixel), m_position - m_pageSize), SB_PAGEUP);
  } else {
    moveTo(std::min(positionAt(pixel), m_position + m_pageSize), SB_PAGEDOWN);
  }
}

void CSliderCtrl::OnMouseMove(UINT, CPoint point) {
  if (!m_dragging) return;
  const int position = positionAt(along(point) - m_dragOffset);
  if (position != m_position) moveTo(position, SB_THUMBTRACK);
}

void CSliderCtrl::OnLButtonUp(UINT, CPoint) {
  if (m_dragging) {
    m_dragging = false;
    Invalidate();
    notify(SB_THUMBPOSITION);
    notify(SB_ENDSCROLL);
  } else if (m_paging) {
    m_paging = false;
    notify(SB_ENDSCROLL);
  }
}

void CSliderCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
  if (m_defaultPosition < 0) {
    OnLButtonDown(flags, point);
    return;
  }
  SetFocus();
  m_dragging = false;
  m_paging = false;
  moveTo(m_defaultPosition, SB_THUMBPOSITION);
  notify(SB_ENDSCROLL);
}

int CSliderCtrl::lineOrFine() const { return GetKeyState(VK_SHIFT) < 0 ? m_fineSize : m_lineSize; }

void CSliderCtrl::stepTowardsMore(int steps, bool page) {
  const int delta = isVertical() ? -steps : steps;
  const UINT code = delta < 0 ? (page ? SB_PAGEUP : SB_LINEUP) : (page ? SB_PAGEDOWN : SB_LINEDOWN);
  moveTo(m_position + delta, code);
}

void CSliderCtrl::OnMouseWheel(int delta) {
  stepTowardsMore(delta > 0 ? lineOrFine() : -lineOrFine(), false);
  notify(SB_ENDSCROLL);
}

void CSliderCtrl::OnKeyDown(UINT key) {
  switch (key) {
    case VK_RIGHT:
    case VK_UP: stepTowardsMore(lineOrFine(), false); break;
    case VK_LEFT:
    case VK_DOWN: stepTowardsMore(-lineOrFine(), false); break;
    case VK_PRIOR: stepTowardsMore(m_pageSize, true); break;
    case VK_NEXT: stepTowardsMore(-m_pageSize, true); break;
    case VK_HOME: moveTo(m_minimum, SB_TOP); break;
    case VK_END: moveTo(m_maximum, SB_BOTTOM); break;
    default: break;
  }
}

void CSliderCtrl::OnKeyUp(UINT key) {
  switch (key) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END: notify(SB_ENDSCROLL); break;
    default: break;
  }
}

void CSliderCtrl::takeControlState(const CWnd& created) {
  if (const auto* slider = dynamic_cast<const CSliderCtrl*>(&created)) {
    m_minimum = slider->m_minimum;
    m_maximum = slider->m_maximum;
    m_position = slider->m_position;
    m_lineSize = slider->m_lineSize;
    m_pageSize = slider->m_pageSize;
    m_fineSize = slider->m_fineSize;
    m_defaultPosition = slider->m_defaultPosition;
  }
}

}  // namespace qmui
