#include "editor/CHyperLink.h"

#include <cstring>

#include "platform/x11/DialogFont.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/ShellOpen.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

namespace {

constexpr UINT_PTR kToolId = 1;
constexpr UINT kHoverPollMilliseconds = 100;
constexpr LONG kRepaintBelowText = 10;

// Placeholders a desktop file puts where the address goes; the quoted forms
// are looked for first, as the quoted "%1" of the original command lines.
constexpr const char* kQuotedPlaceholders[] = {"\"%u\"", "\"%U\"", "\"%f\"", "\"%F\"", "\"%1\""};
constexpr const char* kPlaceholders[] = {"%u", "%U", "%f", "%F", "%1"};

template <std::size_t N>
const char* earliest(const char* text, const char* const (&needles)[N]) {
  const char* found = nullptr;
  for (const char* needle : needles) {
    const char* at = std::strstr(text, needle);
    if (at != nullptr && (found == nullptr || at < found)) found = at;
  }
  return found;
}

}  // namespace

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink() {
  m_toolTip.DestroyWindow();
  m_fontUnderlined.DeleteObject();
  m_fontPlain.DeleteObject();
  if (IsWindow()) CHyperLink::DestroyWindow();
}

void CHyperLink::PreSubclassWindow() {
  ModifyStyle(0, SS_NOTIFY);
  const CString caption = GetWindowText();
  if (m_target.IsEmpty()) m_target = caption;
  if (caption.IsEmpty()) SetWindowText(m_target);

  CFont* font = reinterpret_cast<CFont*>(SendMessage(WM_GETFONT));
  if (font == nullptr) font = GetStockFont(DEFAULT_GUI_FONT);
  if (font == nullptr) font = GetStockFont(ANSI_VAR_FONT);
  LOGFONT logicalFont;
  if (font != nullptr) font->GetLogFont(&logicalFont);
  m_fontPlain.CreateFontIndirect(&logicalFont);
  logicalFont.lfUnderline = TRUE;
  m_fontUnderlined.CreateFontIndirect(&logicalFont);

  FitToText();
  LoadHandCursor();
  SetUnderlineMode(UnderlineOnHover);

  m_toolTip.Create(this);
  CRect client;
  GetClientRect(&client);
  m_toolTip.AddTool(this, m_target, &client, kToolId);
  CStatic::PreSubclassWindow();
}

void CHyperLink::SetTarget(const char* address) {
  m_target = address;
  if (IsWindow()) {
    FitToText();
    m_toolTip.UpdateTipText(m_target, this, kToolId);
  }
}

void CHyperLink::SetUnderlineMode(int mode) {
  if (mode != m_underlineMode && IsWindow()) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&m_fontPlain), TRUE);
    Invalidate();
  }
  m_underlineMode = mode;
}

void CHyperLink::FitToText() {
  if (!IsWindow() || !m_fitToText) return;
  CRect windowRect, clientRect;
  GetWindowRect(&windowRect);
  GetClientRect(&clientRect);
  POINT clientOrigin{0, 0};
  ClientToScreen(&clientOrigin);
  clientRect.OffsetRect(clientOrigin.x, clientOrigin.y);
  if (CWnd* parent = GetParent()) {
    parent->ScreenToClient(&windowRect);
    parent->ScreenToClient(&clientRect);
  }
  CDC* dc = GetDC();
  CFont* oldFont = dc->SelectObject(&m_fontUnderlined);
  const CSize extent = dc->GetTextExtent(GetWindowText());
  dc->SelectObject(oldFont);
  ReleaseDC(dc);

  const LONG height = extent.cy + (clientRect.top - windowRect.top) + (windowRect.bottom - clientRect.bottom);
  if (GetStyle() & SS_CENTERIMAGE) {
    const LONG shrink = (windowRect.Height() - height) / 2;
    windowRect.top += shrink;
    windowRect.bottom -= shrink;
  } else {
    windowRect.bottom = windowRect.top + height;
  }
  const LONG width = extent.cx + (clientRect.left - windowRect.left) + (windowRect.right - clientRect.right);
  if ((GetStyle() & kStaticKindMask) == SS_CENTER) {
    const LONG shrink = (windowRect.Width() - width) / 2;
    windowRect.left += shrink;
    windowRect.right -= shrink;
  } else if ((GetStyle() & kStaticKindMask) == SS_RIGHT) {
    windowRect.left = windowRect.right - width;
  } else {
    windowRect.right = windowRect.left + width;
  }
  SetWindowPos(nullptr, windowRect.left, windowRect.top, windowRect.Width(), windowRect.Height(), SWP_NOZORDER);
}

void CHyperLink::LoadHandCursor() {
  // The desktop's own hand pointer stands in for the help program's cursor
  // resource of the original platform.
  if (m_cursor == 0) m_cursor = LoadStandardCursor(IDC_HAND);
}

BOOL CHyperLink::DestroyWindow() {
  KillTimer(m_hoverTimerId);
  m_toolTip.DestroyWindow();
  return CStatic::DestroyWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* message) {
  m_toolTip.RelayEvent(message);
  return CStatic::PreTranslateMessage(message);
}

COLORREF CHyperLink::currentTextColor() const {
  if (m_hovering) return m_colorHover;
  return m_opened ? m_colorVisited : m_colorNormal;
}

HBRUSH CHyperLink::CtlColor(CDC* dc) {
  dc->SetTextColor(currentTextColor());
  dc->SetBkMode(TRANSPARENT);
  return NULL_BRUSH;
}

BOOL CHyperLink::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_CTLCOLORSTATIC) {
    *result = CtlColor(reinterpret_cast<CDC*>(wParam));
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
    OnClicked();
    *result = 0;
    return TRUE;
  }
  return CStatic::OnChildNotify(message, wParam, lParam, result);
}

BOOL CHyperLink::OnSetCursor() {
  if (m_cursor == 0) return FALSE;
  SetCursor(m_cursor);
  return TRUE;
}

void CHyperLink::OnMouseMove(UINT flags, CPoint point) {
  if (!m_hovering) {
    m_hovering = TRUE;
    if (m_underlineMode == UnderlineOnHover) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&m_fontUnderlined), TRUE);
    Invalidate(TRUE);
    SetTimer(m_hoverTimerId, kHoverPollMilliseconds);
  }
  CStatic::OnMouseMove(flags, point);
}

void CHyperLink::OnTimer(UINT_PTR id) {
  CPoint pointer = GetMessagePos();
  ScreenToClient(&pointer);
  CRect client;
  GetClientRect(&client);
  if (!client.PtInRect(pointer)) {
    m_hovering = FALSE;
    KillTimer(m_hoverTimerId);
    if (m_underlineMode != UnderlineAlways) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(&m_fontPlain), FALSE);
    client.bottom += kRepaintBelowText;
    InvalidateRect(&client, TRUE);
  }
  CStatic::OnTimer(id);
}

BOOL CHyperLink::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(client, qmui::kButtonFaceColor);
  return TRUE;
}

void CHyperLink::OnClicked() {
  m_hovering = FALSE;
  const int result = OpenTarget(m_target);
  m_opened = result > kShellOpenSuccessThreshold ? TRUE : FALSE;
  if (m_opened) {
    if (IsWindow()) Invalidate();
  } else {
    MessageBeep(MB_ICONEXCLAMATION);
    ShowOpenError(result);
  }
}

bool CHyperLink::buildFallbackCommand(const char* handler, std::size_t length, const char* address, char* line,
                                      std::size_t capacity) {
  if (handler == nullptr || address == nullptr || line == nullptr) return false;
  // The handler's line ends at the length read, whatever follows it.
  char command[kHandlerCommandCapacity];
  if (length >= sizeof command) return false;
  std::memcpy(command, handler, length);
  command[length] = '\0';
  const char* cut = earliest(command, kQuotedPlaceholders);
  if (cut == nullptr) cut = earliest(command, kPlaceholders);
  const std::size_t kept = cut != nullptr ? static_cast<std::size_t>(cut - command) : length;
  const std::size_t addressLength = std::strlen(address);
  if (kept + 1 + addressLength + 1 > capacity) return false;
  std::memcpy(line, command, kept);
  line[kept] = ' ';
  std::memcpy(line + kept + 1, address, addressLength + 1);
  return true;
}

int CHyperLink::OpenTarget(const char* address) {
  const int result = qmui::shellOpen(address != nullptr ? address : "");
  if (result > kShellOpenSuccessThreshold) return result;
  char handler[kHandlerCommandCapacity];
  std::size_t length = 0;
  if (!qmui::readDefaultHtmlHandler(handler, sizeof handler, length)) return result;
  char line[kCommandLineCapacity];
  if (!buildFallbackCommand(handler, length, address != nullptr ? address : "", line, sizeof line)) return result;
  return qmui::runCommandLine(line);
}

CString CHyperLink::openErrorText(int code) {
  CString text;
  switch (code) {
    case kShellOpenOutOfResources: text = "The operating system is out\nof memory or resources."; break;
    case ERROR_FILE_NOT_FOUND: text = "The specified file was not found."; break;
    case ERROR_PATH_NOT_FOUND: text = "The specified path was not found."; break;
    case SE_ERR_ACCESSDENIED: text = "The operating system denied\naccess to the specified file."; break;
    case SE_ERR_OOM: text = "There was not enough memory to complete the operation."; break;
    case ERROR_BAD_FORMAT: text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case SE_ERR_SHARE: text = "A sharing violation occurred. "; break;
    case SE_ERR_ASSOCINCOMPLETE: text = "The filename association is\nincomplete or invalid."; break;
    case SE_ERR_DDETIMEOUT: text = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case SE_ERR_DDEFAIL: text = "The DDE transaction failed."; break;
    case SE_ERR_DDEBUSY:
      text = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
      break;
    case SE_ERR_NOASSOC: text = "There is no application associated\nwith the given filename extension."; break;
    case SE_ERR_DLLNOTFOUND: text = "The specified dynamic-link library was not found."; break;
    default: text.Format("Unknown Error (%d) occurred.", code); break;
  }
  return CString("Unable to open hyperlink:\n\n") + text;
}

void CHyperLink::ShowOpenError(int code) { AfxMessageBox(openErrorText(code), MB_ICONEXCLAMATION); }
