// The owner of the layer's modal boxes (message box, own file chooser): the
// top-level window of the plug-in window whose event is being handled, so
// that the box is a dialog of the host window the user works in. Outside of
// any handler, the most recently opened dialog of the layer stands in (a
// box shown from a host call). A box is a window of the owner's
// connection, so it runs in that editor's loop.
//
// Thread contract: user-interface thread only.
#pragma once

namespace qmui {

class DisplayConnection;

class DialogOwner {
 public:
  // Marks the window whose event, timer or posted message runs now.
  class Scope {
   public:
    Scope(DisplayConnection* connection, unsigned long window);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DisplayConnection* m_previousConnection;
    unsigned long m_previousWindow;
  };

  static void dialogOpened(DisplayConnection* connection, unsigned long window);
  static void dialogClosed(unsigned long window);

  // A window of the layer (or the host's) to own a box now; 0 for none.
  static unsigned long current();
  // The connection current() belongs to; null when there is no owner.
  static DisplayConnection* currentConnection();

  // The top-level window `window` lies in, as the window manager sees it:
  // the highest ancestor carrying WM_STATE (a managed client), else the
  // child of the root; 0 when `window` is unknown to the server.
  static unsigned long topLevelOf(void* display, unsigned long window);

  // Makes `box` (not yet mapped) a modal dialog transient for `owner`'s
  // top level, without minimise and maximise, and centres it over it; a
  // box without an owner stays a plain dialog centred on the screen.
  static void prepareBox(void* display, unsigned long box, unsigned long owner, int width, int height);
  // Gives the shown box the keyboard, as a modal box takes it from its
  // owner (without a window manager nobody else would).
  static void takeFocus(void* display, unsigned long box);
};

}  // namespace qmui
