// Catches the X errors of calls on windows that may be gone (the host's
// parent belongs to another client), so that they become failures instead
// of ending the host through Xlib's default handler.
//
// Thread contract: user-interface thread only; the handler is process-wide
// while a trap lives, the previous one is restored after.
#pragma once

#include <X11/Xlib.h>

namespace qmui {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // True when a call since the trap was set failed.
  bool failed();

 private:
  Display* m_display;
  int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace qmui
