#include "platform/x11/XErrorTrap.h"

namespace qmui {

namespace {

bool trappedError = false;
int recordError(Display*, XErrorEvent*) {
  trappedError = true;
  return 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : m_display(display) {
  XSync(m_display, False);
  trappedError = false;
  m_previous = XSetErrorHandler(recordError);
}

bool ErrorTrap::failed() {
  XSync(m_display, False);
  return trappedError;
}

ErrorTrap::~ErrorTrap() {
  XSync(m_display, False);
  XSetErrorHandler(m_previous);
}

}  // namespace qmui
