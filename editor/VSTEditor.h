// VSTEditor: the effect's editor interface on X11: the bridge between the
// host's editor requests and the editor dialog, and the road of parameter
// changes from the effect to the dialog.
//
// Thread contract: getRect, open, close, idle and the destructor run on the
// host's user-interface thread. postParameterValue may run on any thread,
// the audio thread included: it reads the dialog's window handle (an atomic
// that close clears before anything is torn down) and posts to it, never
// blocking and never allocating; a post that races with close is dropped.
// refreshDialog on the user-interface thread refreshes at once; on any
// other thread it posts the refresh to the dialog.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/x11/WindowHandle.h"
#include "plugin/EffectEditor.h"

class CDlg_Editor;
namespace qmui {
class CWnd;
class DisplayConnection;
}

class VSTEditor : public EffectEditor {
 public:
  explicit VSTEditor(AudioEffect* effect);
  // The factory the module hands the effect.
  static EffectEditor* create(AudioEffect* effect);
  ~VSTEditor() override;

  // Before open: the size the window will have, from the template and the
  // dialog font; once open: its bounds.
  bool getRect(ERect** rect) override;
  // ptr is the host's X11 window id. False, with the editor closed, when
  // no display can be reached or the dialog window cannot be made. A size
  // other than the one getRect gave goes to the host (audioMasterSizeWindow).
  bool open(void* ptr) override;
  void close() override;
  // Runs the dialog's events, timers and posted messages.
  void idle() override;

  void postParameterValue(int index, float value) override;
  void refreshDialog() override;
  // In a modal box when a display can be reached, otherwise on standard error.
  void showMessage(const char* text) override;

  // The open dialog, or null (user-interface thread).
  CDlg_Editor* getDialog() const { return dialog; }

 private:
  void reportSizeChange();

  CDlg_Editor* dialog = nullptr;
  ERect rect{};
  // The size getRect last handed out (0 x 0: none yet).
  int m_reportedWidth = 0;
  int m_reportedHeight = 0;
  std::unique_ptr<qmui::DisplayConnection> m_connection;
  std::unique_ptr<qmui::CWnd> m_parentWindow;
  std::atomic<qmui::HWND> m_dialogWindow{qmui::kNoWindow};
  std::atomic<std::thread::id> m_dialogThread{};
};
