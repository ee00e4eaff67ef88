// The X server and the host of the window tests: a private Xvfb started on a
// free display (its own -displayfd answer), and a small host that owns a
// top-level window, creates the effect with a recording host callback, opens
// the editor in that window through the dispatcher and calls effEditIdle as
// hosts do, also while xdotool runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst/AEffect.h"

class MyVSTAudioEffect;
class CDlg_Editor;
class CWnd;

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
  // Runs xdotool with these arguments, idling the editor until it ends and
  // for a moment after; false when xdotool failed.
  bool xdotool(const std::vector<std::string>& arguments);
  // Screen position of a point given in a control's client coordinates.
  void screenPoint(CWnd& control, int x, int y, int& screenX, int& screenY);
  // Screen centre of a control.
  void centreOf(CWnd& control, int& screenX, int& screenY);
  // Children of the host window (the editor's dialog once open).
  int hostWindowChildren();
  // A PNG of the host window; false when ImageMagick's import is missing.
  bool screenshot(const std::string& path);

  std::vector<Automation> automation();
  void clearAutomation();

 private:
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  void* m_display = nullptr;
  unsigned long m_window = 0;
  MyVSTAudioEffect* m_effect = nullptr;
  std::mutex m_lock;
  std::vector<Automation> m_automation;
};

// Starts xdotool with these arguments and does not wait for it, for input
// that must arrive while a modal loop runs; the caller reaps the process.
// 0 when it could not start.
pid_t startXdotool(const std::vector<std::string>& arguments);

// Writes a 16-bit stereo WAV of `frames` frames, silent except for one
// impulse of `amplitude` at frame `impulseAt` on both channels.
void writeImpulseWav(const std::string& path, int frames, int impulseAt, double amplitude);

}  // namespace editortest
