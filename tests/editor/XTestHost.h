// The X server and the host of the window tests: a private Xvfb started on a
// free display (its own -displayfd answer), and a small host that owns a
// top-level window, creates the effect with a recording host callback, opens
// the editor in that window through the dispatcher and calls effEditIdle as
// hosts do, also while xdotool runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/AEffect.h"

class MyVSTAudioEffect;
class CDlg_Editor;
namespace qmui {
class CWnd;
}

namespace editortest {

class XServer {
 public:
  // Starts Xvfb once per process and points DISPLAY at it; false (with the
  // reason) when Xvfb cannot run here.
  static bool ensureRunning(std::string& reason);
  static void stop();
};

struct Automation {
  int index;
  float value;
};

// Thread contract: the test's thread owns the host, its window and the
// editor; the host callback may run on any thread (automation from the audio
// or a test's worker thread), and the automation record it keeps is locked.
class EditorHost {
 public:
  EditorHost();
  ~EditorHost();

  // False when the host could not reach the X server or make its window.
  bool connected() const { return m_display != nullptr && m_window != 0; }
  MyVSTAudioEffect& effect() { return *m_effect; }
  // Destroys the effect as a careless host would: with its editor open.
  void destroyEffect();
  // Destroys the host window, as hosts do that drop it before effEditClose.
  void destroyWindow();
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
  unsigned long window() const { return m_window; }

  bool openEditor();
  void closeEditor();
  CDlg_Editor* dialog();
  // effEditIdle every 20 ms (and the host window's events) for a while.
  void idleFor(int milliseconds);
  // Idles until `done` holds (true) or a deadline of `base`, scaled for
  // sanitizers, passed (false).
  bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds base = std::chrono::seconds(10));
  // Runs xdotool with these arguments, idling the editor until it ends and
  // for a moment after; false when xdotool failed.
  bool xdotool(const std::vector<std::string>& arguments);
  // Screen position of a point given in a control's client coordinates.
  void screenPoint(qmui::CWnd& control, int x, int y, int& screenX, int& screenY);
  // Screen centre of a control.
  void centreOf(qmui::CWnd& control, int& screenX, int& screenY);
  // Children of the host window (the editor's dialog once open).
  int hostWindowChildren();
  // A PNG of the host window; false when ImageMagick's import is missing.
  bool screenshot(const std::string& path);

  std::vector<Automation> automation();
  // The sizes the editor asked for (audioMasterSizeWindow), width and height.
  std::vector<std::pair<int, int>> sizeRequests();
  void clearAutomation();

 private:
  void idleOnce();
  // A round trip on the editor's own connection to the server.
  void syncEditorConnection();
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  void* m_display = nullptr;
  unsigned long m_window = 0;
  MyVSTAudioEffect* m_effect = nullptr;
  std::mutex m_lock;
  std::vector<Automation> m_automation;
  std::vector<std::pair<int, int>> m_sizeRequests;
};

// Starts xdotool with these arguments and does not wait for it, for input
// that must arrive while a modal loop runs; the caller reaps the process.
// 0 when it could not start.
pid_t startXdotool(const std::vector<std::string>& arguments);

// True when the X server's input focus is on a window called `name`.
bool inputFocusIsOn(const std::string& name);

// The user of a modal loop (message box, file chooser): starts xdotool with
// these arguments from inside the loop once the loop's window, called
// `window`, holds the input focus (it takes it on its first exposure, which
// a busy machine delivers well after the loop started: keys sent before
// would reach no window) and `ready` holds. After a deadline it starts
// xdotool anyway: a fault then fails the test instead of hanging it.
// Thread contract: user-interface thread only (the loop's pump calls it).
class ModalUser {
 public:
  ModalUser(std::vector<std::string> arguments, std::string window, std::function<bool()> ready = [] { return true; },
            std::chrono::milliseconds base = std::chrono::seconds(10));
  ~ModalUser();
  ModalUser(const ModalUser&) = delete;
  ModalUser& operator=(const ModalUser&) = delete;

  // Whether `ready` held when xdotool started.
  bool wasReady() const { return m_wasReady; }
  // Whether xdotool ran to a good end.
  bool finished();

 private:
  static void pump(void* context, bool modal);

  std::vector<std::string> m_arguments;
  std::string m_window;
  std::function<bool()> m_ready;
  std::chrono::steady_clock::time_point m_deadline;
  pid_t m_child = 0;
  bool m_started = false;
  bool m_wasReady = false;
  int m_status = -1;
};

// Writes a 16-bit stereo WAV of `frames` frames, silent except for one
// impulse of `amplitude` at frame `impulseAt` on both channels.
void writeImpulseWav(const std::string& path, int frames, int impulseAt, double amplitude);

}  // namespace editortest
