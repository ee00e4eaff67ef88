// CDialog: a modeless dialog built from a registered template. Create makes
// the dialog window (a child of the given parent), one control window per
// template item with positions converted from dialog units through the
// template font's base units, then sends WM_INITDIALOG, whose default runs
// the first data exchange (which subclasses the member controls). Unlike
// the original framework, OnInitDialog answering FALSE means that the set-up
// failed: the dialog is destroyed and Create answers FALSE.
// User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/x11/CWnd.h"
#include "platform/x11/DialogTemplate.h"

namespace qmui {

class CDialog;
class CSliderCtrl;
class CComboBox;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// Binds a member control to the template's control `id` (subclassing it on
// the first exchange).
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);
// Moves the text of control `id` into `value` (saving) or back.
void DDX_Text(CDataExchange* exchange, int id, CString& value);

class CDialog : public CWnd {
 public:
  CDialog(UINT templateId, CWnd* parent);
  ~CDialog() override;

  // False, with nothing left open, when the template is unknown or a window
  // cannot be made.
  virtual BOOL Create(UINT templateId, CWnd* parent);
  BOOL DestroyWindow() override;
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  // Converts a rectangle in dialog units to pixels.
  void MapDialogRect(RECT* rect) const;
  // The control created from the template for `id` (subclassed or not).
  CWnd* controlById(int id) const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL PreTranslateMessage(MSG* message) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

  UINT m_templateId;
  CWnd* m_pParentWnd;
  CFont m_dialogFont;

 private:
  friend void DDX_Control(CDataExchange*, int, CWnd&);
  bool createControls(const DialogTemplate& dialogTemplate);
  void moveFocus(bool backwards);

  // Controls made from the template until a member takes them over.
  std::vector<std::unique_ptr<CWnd>> m_createdControls;
  int m_baseUnitX = 0;
  int m_baseUnitY = 0;
  // The X window recorded as an owner of modal boxes while the dialog lives.
  unsigned long m_ownerWindow = 0;
};

}  // namespace qmui
