// One LV2 instance: the effect behind the LV2 ports, its impulse response as
// a patch parameter loaded on the host's worker, and its settings as state.
// The effect is driven through the same calls a VST host makes.
//
// Thread contract: the host's audio thread calls run (and workResponse,
// inside the run cycle); the host's worker thread calls work; state save may
// come from any other thread at any time, restore, activate, deactivate and
// connectPort never concurrently with run. The editor calls (openEditor,
// idleEditor, closeEditor) come from the host's user-interface thread.
// work, save, restore and the editor calls share effectCallsMutex, which run
// never takes: they are the calls the effect takes from its user-interface
// thread, and run is its audio thread. A path that restore or the editor
// brings reaches the audio thread's report through reportHandOff, written
// under effectCallsMutex and read by run alone.
#pragma once

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/lv2/Lv2HostFeatures.h"
#include "platform/lv2/Lv2Ports.h"
#include "platform/lv2/Lv2Uris.h"
#include "platform/vst/AEffect.h"
#include "plugin/SettingsRecord.h"

class MyVSTAudioEffect;

namespace qmlv2 {

class Lv2Plugin {
 public:
  // Null, with a trace line saying why, when a required feature or option
  // is missing or the effect cannot be made.
  static Lv2Plugin* create(double sampleRate, const LV2_Feature* const* features);
  ~Lv2Plugin();
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;

  void connectPort(std::uint32_t port, void* data);
  void activate();
  void deactivate();
  void run(std::uint32_t frames);

  LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, std::uint32_t size,
                         const void* data);
  LV2_Worker_Status workResponse(std::uint32_t size, const void* data);

  LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, const LV2_Feature* const* features);
  LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features);

  // The editor embedded in the host's window `parent`; its X11 window, or 0
  // when it cannot open. The level the user moves goes to `write` as the
  // control port's new value; a new size to `resize` (may be null).
  unsigned long openEditor(unsigned long parent, LV2UI_Write_Function write, LV2UI_Controller controller,
                           const LV2UI_Resize* resize);
  void idleEditor();
  void closeEditor();

 private:
  Lv2Plugin(const Lv2HostFeatures& host, MyVSTAudioEffect* effect);
  // The effect's host callback: the latency it reports, the host's version.
  static VstIntPtr answerEffect(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt);
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

  void readControlMessages();
  void readPatchSet(const LV2_Atom_Object* message);
  void applyControls();
  void processAudio(std::uint32_t frames);
  void writeNotifications();
  // The path the next notification reports; audio thread, or restore.
  void setReportedPath(const char* path, std::size_t size);
  // Under effectCallsMutex: the path run reports next.
  void handOffReport(const std::string& path);
  void takeHandedOffReport();
  void passEditorPath();
  // Calls from the effect on the editor's thread; false on any other thread.
  bool onEditorThread() const { return editorThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

  Lv2HostFeatures host;
  Lv2Uris uris;
  MyVSTAudioEffect* effect;
  AEffect* record;
  std::mutex effectCallsMutex;
  std::atomic<std::int32_t> latency;

  float* audioPorts[4] = {};
  float* latencyPort = nullptr;
  const LV2_Atom_Sequence* controlPort = nullptr;
  LV2_Atom_Sequence* notifyPort = nullptr;
  const float* parameterPorts[kParameterPortCount] = {};

  // Audio thread: the control values last handed to the effect; stale after
  // a restore, which sets the effect's levels from the chunk.
  float appliedValues[kParameterPortCount] = {};
  std::atomic<bool> controlsStale{true};
  LV2_Atom_Forge forge{};
  char reportedPath[kImpulseResponsePathSize] = {};
  bool reportPending = false;

  // Written on the editor's thread before editorThread names it.
  LV2UI_Write_Function editorWrite = nullptr;
  LV2UI_Controller editorController = nullptr;
  const LV2UI_Resize* editorResize = nullptr;
  std::atomic<std::thread::id> editorThread{};
  std::string editorLastPath;
  char reportHandOff[kImpulseResponsePathSize] = {};
  std::atomic<bool> reportHandedOff{false};
};

}  // namespace qmlv2
