// The simple controls of dialog templates: static text, push button, check
// box and group box, read-only edit field. User-interface thread only.
#pragma once

#include "platform/x11/CWnd.h"

namespace qmui {

class CStatic : public CWnd {
 protected:
  void OnPaint(CDC& dc) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  bool wantsTabStop() const override { return false; }
};

class CButton : public CWnd {
 public:
  bool isGroupBox() const { return (m_style & 0x0F) == BS_GROUPBOX; }
  bool isCheckBox() const { return (m_style & 0x0F) == BS_AUTOCHECKBOX; }
  // BST_CHECKED or BST_UNCHECKED; a click on a check box toggles it before
  // the parent hears BN_CLICKED.
  int GetCheck() const { return m_checked ? BST_CHECKED : BST_UNCHECKED; }
  void SetCheck(int state);

 protected:
  int OnCreate() override;
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnKeyDown(UINT key) override;
  bool wantsTabStop() const override { return !isGroupBox() && CWnd::wantsTabStop(); }

 private:
  void click();
  bool m_pressed = false;
  bool m_tracking = false;
  bool m_checked = false;
};

class CEdit : public CWnd {
 protected:
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
};

}  // namespace qmui
