// CHyperLink: a static text control turned into a link. Link colours,
// underlined while hovered, a hand cursor, a tooltip with the address, and a
// click that opens the address with the desktop's opener, falling back to
// the default text/html handler's command line.
//
// Thread contract: user-interface thread only (the dialog's thread).
#pragma once

#include <cstddef>

#include "platform/x11/BasicControls.h"
#include "platform/x11/CToolTipCtrl.h"
#include "platform/x11/Win32Names.h"

class CHyperLink : public CStatic {
 public:
  static constexpr int UnderlineNever = 0;
  static constexpr int UnderlineAlways = 1;
  static constexpr int UnderlineOnHover = -1;

  // Bounds of the fallback command line: the handler's command line as read
  // (zero included), and the whole line with a blank and the address.
  static constexpr std::size_t kHandlerCommandCapacity = 260;
  static constexpr std::size_t kCommandLineCapacity = 520;

  CHyperLink();
  ~CHyperLink() override;

  void SetTarget(const char* address);
  CString GetTarget() const { return m_target; }
  // The opener's result in the shell's convention (> 32: success).
  static int OpenTarget(const char* address);
  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* message) override;

  // Builds the fallback line from a handler command line of `length` bytes:
  // cut at the placeholder, then a blank and the address. False, with the
  // buffer untouched, when it would not fit in `capacity` bytes.
  static bool buildFallbackCommand(const char* handler, std::size_t length, const char* address, char* line,
                                   std::size_t capacity);
  // "Unable to open hyperlink:\n\n" and the text for the code.
  static CString openErrorText(int code);

  // State a test can look at.
  bool isHovering() const { return m_hovering != FALSE; }
  bool isOpened() const { return m_opened != FALSE; }
  COLORREF currentTextColor() const;
  bool isUnderlined() const { return GetFont() == &m_fontUnderlined; }
  const CToolTipCtrl& toolTip() const { return m_toolTip; }

 protected:
  void PreSubclassWindow() override;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnSetCursor() override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  BOOL OnEraseBkgnd(CDC* dc) override;

 private:
  HBRUSH CtlColor(CDC* dc);
  void OnClicked();
  void FitToText();
  void LoadHandCursor();
  void SetUnderlineMode(int mode);
  void ShowOpenError(int code);

  COLORREF m_colorNormal = RGB(0, 0, 238);
  COLORREF m_colorVisited = RGB(85, 26, 139);
  COLORREF m_colorHover = RGB(255, 0, 0);
  BOOL m_hovering = FALSE;
  BOOL m_opened = FALSE;
  int m_underlineMode = UnderlineOnHover;
  BOOL m_fitToText = TRUE;
  CString m_target;
  CFont m_fontUnderlined;
  CFont m_fontPlain;
  HCURSOR m_cursor = 0;
  CToolTipCtrl m_toolTip;
  UINT m_hoverTimerId = 100;
};
