// A top-level X11 window that carries a plug-in editor, for quillmere-host.
//
// Thread contract: one thread (the host's user-interface thread).
#pragma once

#include <string>

namespace quillmere {

class HostWindow {
 public:
  HostWindow() = default;
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // False when no X display can be reached.
  bool create(const std::string& title, int width, int height);
  unsigned long windowId() const { return window; }
  void resize(int width, int height);
  // Handles the window's events and waits up to `milliseconds` for more,
  // appending the characters of key presses to `keys`; false once the user
  // closed the window.
  bool handleEvents(int milliseconds, std::string& keys);

 private:
  void* display = nullptr;
  unsigned long window = 0;
  unsigned long deleteAtom = 0;
};

}  // namespace quillmere
