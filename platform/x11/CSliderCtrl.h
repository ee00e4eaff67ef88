// CSliderCtrl: the trackbar. Horizontal, or vertical with TBS_VERT (minimum
// at the top). The user moves it by mouse (drag: SB_THUMBTRACK per motion,
// SB_THUMBPOSITION and SB_ENDSCROLL on release; a click beside the thumb
// pages towards it), by wheel and by keyboard (arrows: SB_LINE*, Page keys:
// SB_PAGE*, Home/End: SB_TOP/SB_BOTTOM, then SB_ENDSCROLL on release); each
// move is reported to the parent as WM_HSCROLL or WM_VSCROLL. SetPos from
// the program sends nothing. User-interface thread only.
//
// Unlike the Win32 trackbar, Up, Right, Page Up and the wheel turned forward
// all move towards "more": the right end of a horizontal slider, the top of
// a vertical one. With Shift held, arrows and wheel move by the fine size. A
// double click on a slider with a default position moves it there.
#pragma once

#include "platform/x11/CWnd.h"

namespace qmui {

class CSliderCtrl : public CWnd {
 public:
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
  int GetRangeMin() const { return m_minimum; }
  int GetRangeMax() const { return m_maximum; }
  void SetPos(int position);
  int GetPos() const { return m_position; }
  void SetLineSize(int size) { m_lineSize = size; }
  void SetPageSize(int size) { m_pageSize = size; }
  void SetFineSize(int size) { m_fineSize = size; }
  void SetDefaultPos(int position) { m_defaultPosition = position; }
  int GetPageSize() const { return m_pageSize; }
  bool isVertical() const { return (m_style & TBS_VERT) != 0; }

  // Pixel centre of the thumb along the slider for a position, in client
  // coordinates (x for horizontal, y for vertical): where a pointer grabs it.
  int thumbCentre(int position) const;

 protected:
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseWheel(int delta) override;
  void OnKeyDown(UINT key) override;
  void OnKeyUp(UINT key) override;
  void takeControlState(const CWnd& created) override;

 private:
  int trackStart() const;
  int trackLength() const;
  int positionAt(int pixel) const;
  int along(CPoint point) const { return isVertical() ? point.y : point.x; }
  // Moves by the user's action and reports it.
  void moveTo(int position, UINT code);
  void notify(UINT code);
  int clamp(int position) const;
  // Moves `steps` positions towards "more" (negative: towards less).
  void stepTowardsMore(int steps, bool page);
  int lineOrFine() const;

  int m_minimum = 0;
  int m_maximum = 100;
  int m_position = 0;
  int m_lineSize = 1;
  int m_pageSize = 20;
  int m_fineSize = 1;
  int m_defaultPosition = -1;  // none
  bool m_dragging = false;
  bool m_paging = false;
  int m_dragOffset = 0;
};

}  // namespace qmui
