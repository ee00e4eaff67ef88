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

class CHyperLink : public qmui::CStatic {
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
  qmui::CString GetTarget() const { return m_target; }
  // The opener's result in the shell's convention (> 32: success).
  static int OpenTarget(const char* address);
  qmui::BOOL DestroyWindow() override;
  qmui::BOOL PreTranslateMessage(qmui::MSG* message) override;

  // Builds the fallback line from a handler command line of `length` bytes:
  // cut at the placeholder, then a blank and the address. False, with the
  // buffer untouched, when it would not fit in `capacity` bytes.
  static bool buildFallbackCommand(const char* handler, std::size_t length, const char* address, char* line,
                                   std::size_t capacity);
  // "Unable to open hyperlink:\n\n" and the text for the code.
  static qmui::CString openErrorText(int code);

  // State a test can look at.
  bool isHovering() const { return m_hovering != qmui::FALSE; }
  bool isOpened() const { return m_opened != qmui::FALSE; }
  qmui::COLORREF currentTextColor() const;
  bool isUnderlined() const { return GetFont() == &m_fontUnderlined; }
  const qmui::CToolTipCtrl& toolTip() const { return m_toolTip; }

 protected:
  void PreSubclassWindow() override;
  qmui::BOOL OnChildNotify(qmui::UINT message, qmui::WPARAM wParam, qmui::LPARAM lParam, qmui::LRESULT* result) override;
  qmui::BOOL OnSetCursor() override;
  void OnMouseMove(qmui::UINT flags, qmui::CPoint point) override;
  void OnTimer(qmui::UINT_PTR id) override;
  qmui::BOOL OnEraseBkgnd(qmui::CDC* dc) override;

 private:
  qmui::HBRUSH CtlColor(qmui::CDC* dc);
  void OnClicked();
  void FitToText();
  void LoadHandCursor();
  void SetUnderlineMode(int mode);
  void ShowOpenError(int code);

  qmui::COLORREF m_colorNormal = qmui::RGB(0, 0, 238);
  qmui::COLORREF m_colorVisited = qmui::RGB(85, 26, 139);
  qmui::COLORREF m_colorHover = qmui::RGB(255, 0, 0);
  qmui::BOOL m_hovering = qmui::FALSE;
  qmui::BOOL m_opened = qmui::FALSE;
  int m_underlineMode = UnderlineOnHover;
  qmui::BOOL m_fitToText = qmui::TRUE;
  qmui::CString m_target;
  qmui::CFont m_fontUnderlined;
  qmui::CFont m_fontPlain;
  qmui::HCURSOR m_cursor = 0;
  qmui::CToolTipCtrl m_toolTip;
  qmui::UINT m_hoverTimerId = 100;
};
