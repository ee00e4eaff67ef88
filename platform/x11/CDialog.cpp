#include "platform/x11/CDialog.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/x11/BasicControls.h"
#include "platform/x11/CComboBox.h"
#include "platform/x11/CSliderCtrl.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/DialogOwner.h"
#include "platform/x11/DisplayConnection.h"

namespace qmui {

namespace {
std::map<UINT, const DialogTemplate*>& templates() {
  static std::map<UINT, const DialogTemplate*> registered;
  return registered;
}

// Two plug-in instances may be constructed on two host threads at once.
std::mutex& templatesLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void registerDialogTemplate(UINT id, const DialogTemplate* dialogTemplate) {
  std::lock_guard<std::mutex> guard(templatesLock());
  templates()[id] = dialogTemplate;
}

const DialogTemplate* findDialogTemplate(UINT id) {
  std::lock_guard<std::mutex> guard(templatesLock());
  const auto found = templates().find(id);
  return found == templates().end() ? nullptr : found->second;
}

namespace {

std::unique_ptr<CWnd> makeControl(ControlClass kind) {
  switch (kind) {
    case ControlClass::Button: return std::make_unique<CButton>();
    case ControlClass::Static: return std::make_unique<CStatic>();
    case ControlClass::Edit: return std::make_unique<CEdit>();
    case ControlClass::Trackbar: return std::make_unique<CSliderCtrl>();
    case ControlClass::ComboBox: return std::make_unique<CComboBox>();
  }
  return nullptr;
}

}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() { CDialog::DestroyWindow(); }

void CDialog::MapDialogRect(RECT* rect) const {
  if (rect == nullptr) return;
  rect->left = MulDiv(rect->left, m_baseUnitX, 4);
  rect->right = MulDiv(rect->right, m_baseUnitX, 4);
  rect->top = MulDiv(rect->top, m_baseUnitY, 8);
  rect->bottom = MulDiv(rect->bottom, m_baseUnitY, 8);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  const DialogTemplate* dialogTemplate = findDialogTemplate(templateId);
  if (dialogTemplate == nullptr || parent == nullptr || !parent->IsWindow() || IsWindow()) return FALSE;
  m_templateId = templateId;
  m_pParentWnd = parent;
  // The template font gives the base units; every face maps onto the
  // dialog font, so its measured units stand for the template's.
  m_dialogFont.CreatePointFont(dialogTemplate->pointSize * 10, dialogTemplate->fontFace);
  m_font = &m_dialogFont;
  const BaseUnits units = dialogBaseUnits();
  m_baseUnitX = units.width;
  m_baseUnitY = units.height;
  CRect bounds(0, 0, dialogTemplate->width, dialogTemplate->height);
  MapDialogRect(&bounds);
  if (!createNative(parent, bounds, dialogTemplate->style & ~WS_VISIBLE, -1, "")) return FALSE;
  m_ownerWindow = nativeWindow();
  DialogOwner::dialogOpened(m_connection, m_ownerWindow);
  ownHandle();
  if (GetSafeHwnd() == kNoWindow || !createControls(*dialogTemplate)) {
    DestroyWindow();
    return FALSE;
  }
  if (!SendMessage(WM_INITDIALOG)) {
    DestroyWindow();
    return FALSE;
  }
  if (dialogTemplate->style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

bool CDialog::createControls(const DialogTemplate& dialogTemplate) {
  for (const DialogItem& item : dialogTemplate.items) {
    std::unique_ptr<CWnd> control = makeControl(item.kind);
    CRect bounds(item.x, item.y, item.x + item.width, item.y + item.height);
    MapDialogRect(&bounds);
    int dropHeight = 0;
    if (item.kind == ControlClass::ComboBox) {
      // The template height of a drop-down list includes the list; the
      // field itself is one item high plus its frame.
      dropHeight = bounds.Height();
      auto* combo = static_cast<CComboBox*>(control.get());
      combo->SetFont(&m_dialogFont, FALSE);
      bounds.bottom = bounds.top + combo->itemHeight() + 8;
      combo->setDropHeight(dropHeight);
    }
    control->SetFont(&m_dialogFont, FALSE);
    if (!control->createNative(this, bounds, item.style, item.id, item.caption)) return false;
    m_createdControls.push_back(std::move(control));
  }
  return true;
}

CWnd* CDialog::controlById(int id) const { return GetDlgItem(id); }

BOOL CDialog::DestroyWindow() {
  // Also when the server destroyed the window with the host's.
  DialogOwner::dialogClosed(m_ownerWindow);
  m_ownerWindow = 0;
  if (!IsWindow()) return FALSE;
  const BOOL destroyed = CWnd::DestroyWindow();
  m_createdControls.clear();
  return destroyed;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  if (!IsWindow()) return FALSE;
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

BOOL CDialog::OnInitDialog() { return UpdateData(FALSE); }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}

void CDialog::OnLButtonDown(UINT, CPoint) { SetFocus(); }

BOOL CDialog::PreTranslateMessage(MSG* message) {
  // Tab and Shift+Tab walk the tab stops in template order.
  if (message->message == WM_KEYDOWN && message->wParam == VK_TAB) {
    moveFocus(GetKeyState(VK_SHIFT) < 0);
    return TRUE;
  }
  return FALSE;
}

void CDialog::moveFocus(bool backwards) {
  std::vector<CWnd*> stops;
  for (CWnd* child : children())
    if ((child->GetStyle() & WS_TABSTOP) && child->IsWindowVisible()) stops.push_back(child);
  if (stops.empty()) return;
  auto current = std::find_if(stops.begin(), stops.end(), [](CWnd* child) { return child->HasFocus(); });
  std::size_t next = 0;
  if (current != stops.end()) {
    const std::size_t index = static_cast<std::size_t>(current - stops.begin());
    next = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
  }
  stops[next]->SetFocus();
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  if (exchange == nullptr || exchange->m_pDlgWnd == nullptr || control.IsWindow()) return;
  CDialog* dialog = exchange->m_pDlgWnd;
  for (auto& created : dialog->m_createdControls) {
    if (created && created->IsWindow() && created->GetDlgCtrlID() == id) {
      control.SubclassWindow(*created);
      created.reset();
      return;
    }
  }
}

void DDX_Text(CDataExchange* exchange, int id, CString& value) {
  if (exchange == nullptr || exchange->m_pDlgWnd == nullptr) return;
  CWnd* control = exchange->m_pDlgWnd->GetDlgItem(id);
  if (control == nullptr) return;
  if (exchange->m_bSaveAndValidate) {
    value = control->GetWindowText();
  } else {
    control->SetWindowText(value);
  }
}

}  // namespace qmui
