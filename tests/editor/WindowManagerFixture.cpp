#include "WindowManagerFixture.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/x11/ProcessLauncher.h"

namespace editortest {
namespace {

pid_t windowManager = 0;

void stopWindowManager() {
  if (windowManager == 0) return;
  kill(windowManager, SIGTERM);
  waitpid(windowManager, nullptr, 0);
  windowManager = 0;
}

bool windowManagerRunning(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                     False, AnyPropertyType, &type, &format, &items, &remaining, &data);
  if (data != nullptr) XFree(data);
  return type != None && items == 1;
}

}  // namespace

bool ensureWindowManager(const std::string& configHome, std::string& reason) {
  static bool tried = false;
  static std::string problem;
  if (tried) {
    reason = problem;
    return problem.empty();
  }
  tried = true;
  if (qmui::findOnPath("openbox").empty()) {
    problem = "openbox is not installed (Debian package openbox)";
    reason = problem;
    return false;
  }
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);  // the packaged configuration, not a user's
  windowManager = fork();
  if (windowManager == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::atexit(stopWindowManager);
  Display* display = XOpenDisplay(nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (display != nullptr && !windowManagerRunning(display) && std::chrono::steady_clock::now() < deadline &&
         waitpid(windowManager, nullptr, WNOHANG) == 0)
    usleep(10000);
  const bool running = display != nullptr && windowManagerRunning(display);
  if (display != nullptr) XCloseDisplay(display);
  if (!running) problem = "openbox did not start";
  reason = problem;
  return running;
}

DesktopProbe::Step waitForClient(const std::string& name) {
  return [name](DesktopProbe& probe) { return probe.findClient(name); };
}

DesktopProbe::Step waitForWindowManager() {
  return [](DesktopProbe& probe) { return probe.windowManagerCaughtUp(); };
}

DesktopProbe::Step waitForKeyboardFocus() {
  return [](DesktopProbe& probe) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(probe.display(), &focus, &revert);
    return focus == probe.box();
  };
}

DesktopProbe::Step typeAsTheUser(std::vector<std::string> keys) {
  return [keys](DesktopProbe& probe) { return probe.runXdotool(keys); };
}

DesktopProbe::Step waitUntilClosed() {
  return [](DesktopProbe& probe) { return !probe.boxShown(); };
}

DesktopProbe::Step closeTheBox() {
  return [](DesktopProbe& probe) {
    probe.closeBox();
    return true;
  };
}

testsupport::ScratchFolder WindowManagerTest::configHome;

}  // namespace editortest
