// CToolTipCtrl: shows a tool's text in a small pop-up when the pointer rests
// on the tool for a moment. The owner hands its pointer messages over with
// RelayEvent. User-interface thread only.
#pragma once

#include <vector>

#include "platform/x11/CWnd.h"

namespace qmui {

class CToolTipCtrl : public CWnd {
 public:
  BOOL Create(CWnd* parent, DWORD style = 0);
  BOOL AddTool(CWnd* tool, const char* text, const RECT* rect, UINT_PTR id);
  void UpdateTipText(const char* text, CWnd* tool, UINT_PTR id);
  void RelayEvent(MSG* message);
  // The text of a tool; empty for an unknown one.
  CString GetToolText(CWnd* tool, UINT_PTR id) const;
  bool isShowing() const { return IsWindowVisible(); }

 protected:
  void OnPaint(CDC& dc) override;
  void OnTimer(UINT_PTR id) override;
  BOOL OnEraseBkgnd(CDC*) override { return TRUE; }

 private:
  struct Tool {
    CWnd* window;
    UINT_PTR id;
    CString text;
    CRect rect;
  };
  void show();
  void hide();
  Tool* toolAt(CWnd* window, CPoint point);

  std::vector<Tool> m_tools;
  CWnd* m_owner = nullptr;
  Tool* m_pending = nullptr;
  CPoint m_pointer;
};

}  // namespace qmui
