// Watches the desktop from inside a modal loop of the layer (message box,
// own file chooser): a pump registered with the UI loop runs the probe's
// steps in turn on a connection of its own, each step polled until it says
// it is done, so a test can look at the server and act as the user while
// the box waits. Past the deadline the probe closes the box it found, so a
// failing test still ends.
//
// Thread contract: the test's thread only (the UI loop's pumps run there).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace editortest {

class DesktopProbe {
 public:
  using Step = std::function<bool(DesktopProbe&)>;

  explicit DesktopProbe(std::vector<Step> steps);
  ~DesktopProbe();
  DesktopProbe(const DesktopProbe&) = delete;
  DesktopProbe& operator=(const DesktopProbe&) = delete;

  Display* display() const { return m_display; }
  bool finished() const { return m_next == m_steps.size(); }
  // The step that was still waiting at the deadline, or empty.
  const std::string& timedOutAt() const { return m_timedOutAt; }

  // The box: a top-level client named `name`, once the window manager
  // (or, without one, the server) shows it.
  bool findClient(const std::string& name);
  Window box() const { return m_box; }
  // False once the box is closed (or unmapped).
  bool boxShown();
  // Asks the box to close as its close button does.
  void closeBox();

  // Starts xdotool and answers true once it ended (false while it runs).
  bool runXdotool(const std::vector<std::string>& arguments);
  // True once every request sent before has been handled by the window
  // manager (it answers a frame-extents request in order).
  bool windowManagerCaughtUp();

  // Atoms of a window's ATOM-list property; the window of a WINDOW one.
  std::vector<std::string> atomList(Window window, const char* property);
  Window windowProperty(Window window, const char* property);
  // The 32-bit items of a property of any type.
  std::vector<unsigned long> cardinals(Window window, const char* property);
  // The clients from bottom to top, as the window manager stacks them.
  std::vector<Window> stacking();

 private:
  static void pump(void* context, bool modal);
  void step();

  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  Display* m_display = nullptr;
  Window m_box = 0;
  pid_t m_xdotool = 0;
  Window m_syncWindow = 0;
  std::chrono::steady_clock::time_point m_deadline;
  std::string m_timedOutAt;
};

// The top-level client window the window manager manages for `window`.
Window managedTopLevel(Display* display, Window window);

}  // namespace editortest
