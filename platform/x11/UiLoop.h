// The user-interface loop of the plug-in's windows. A plug-in has no loop of
// its own: the host drives it through effEditIdle. Modal loops (message box,
// file chooser) run inside a handler and keep every other open window of the
// plug-in alive meanwhile: painting, timers and posted messages go on, input
// to them is dropped, as a modal box disables its owner.
//
// Thread contract: user-interface thread only.
#pragma once

namespace qmui {

class UiLoop {
 public:
  // `modal` is true while a modal loop runs: the pump then handles exposure,
  // timers and posted messages but drops keyboard and mouse input.
  using PumpFunction = void (*)(void* context, bool modal);

  static void registerPump(void* context, PumpFunction pump);
  static void unregisterPump(void* context);
  // Runs every registered pump once.
  static void pumpAll(bool modal);
  // One turn of a modal loop: runs every pump as modal, then waits until
  // `descriptor` has input or one pump interval has passed (-1: the
  // interval only).
  static void pumpAndWait(int descriptor);
  // The wait of pumpAndWait alone.
  static void waitForInput(int descriptor);
  // Number of modal loops running now (0 outside of them).
  static int modalDepth();

  // Marks one modal loop for its lifetime.
  class ModalScope {
   public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
  };
};

}  // namespace qmui
