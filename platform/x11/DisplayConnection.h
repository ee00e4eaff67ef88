// One connection to the X server per editor, shared by its dialog, all the
// children and pop-ups, and the modal boxes shown over it (message box, own
// file chooser). It maps X windows to their CWnd or modal box, keeps the
// timers and runs the one pump: X events, posted messages, due timers, then
// repainting what was invalidated. The pump runs when the host calls
// effEditIdle, and from the modal loop of a box.
//
// Thread contract: user-interface thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/x11/CWnd.h"

namespace qmui {

class DisplayConnection {
 public:
  // Null when no X display can be reached.
  static std::unique_ptr<DisplayConnection> open();
  ~DisplayConnection();
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;

  void* display() const { return m_display; }  // the Xlib Display
  int screen() const { return m_screen; }
  unsigned long rootWindow() const;
  void* visual() const;
  unsigned long deleteWindowAtom() const { return m_deleteWindow; }

  void registerWindow(unsigned long native, CWnd* window);
  void unregisterWindow(unsigned long native);
  CWnd* find(unsigned long native) const;

  void setTimer(CWnd* window, UINT_PTR id, UINT milliseconds);
  bool killTimer(CWnd* window, UINT_PTR id);
  void killTimers(CWnd* window);

  void addHandleOwner(CWnd* window);
  void removeHandleOwner(CWnd* window);

  // A modal box that draws itself: the events of `native` go to `handler`
  // (an XEvent*), input included, while every other window's input is
  // dropped.
  using EventHandler = std::function<void(void* xEvent)>;
  void registerModalWindow(unsigned long native, EventHandler handler);
  void unregisterModalWindow(unsigned long native);
  // The modal loop: pumps (this connection and the plug-in's others) until
  // `finished` answers true.
  void runModal(const std::function<bool()>& finished);

  // One round of work; input events are dropped when `modal`.
  void pump(bool modal);
  // Runs `work` with X errors caught (windows of another client may vanish
  // at any time); false when one occurred.
  bool trapErrors(const std::function<void()>& work);
  void flush();

  HCURSOR standardCursor(int id);
  // The window whose WM_SETCURSOR is being handled; SetCursor applies to it.
  CWnd* cursorTarget = nullptr;

  // The pointer-grabbing pop-up (an open combo box list) gets every pointer
  // event of the connection while set.
  CWnd* pointerGrab = nullptr;

  // What the messages of this connection's input derive from: Shift for
  // GetKeyState, the last left press for telling a double click.
  struct InputState {
    bool shiftHeld = false;
    std::chrono::steady_clock::time_point lastPress{};
    unsigned long lastPressWindow = 0;
  };
  InputState input;

 private:
  DisplayConnection() = default;
  void dispatchEvents(bool modal);
  void deliverPostedMessages();
  void runDueTimers();
  void paintInvalidated();

  struct Timer {
    CWnd* window;
    UINT_PTR id;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
  };

  void* m_display = nullptr;
  int m_screen = 0;
  unsigned long m_deleteWindow = 0;
  std::map<unsigned long, CWnd*> m_windows;
  std::map<unsigned long, EventHandler> m_modalWindows;
  std::vector<Timer> m_timers;
  std::vector<CWnd*> m_handleOwners;
  std::map<int, HCURSOR> m_cursors;
};

}  // namespace qmui
