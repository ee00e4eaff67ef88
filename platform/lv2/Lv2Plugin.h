// One LV2 instance: the effect behind the LV2 ports, its impulse response as
// a patch parameter loaded on the host's worker, and its settings as state.
// The effect is driven through the same calls a VST host makes.
//
// Thread contract: the host's audio thread calls run (and workResponse,
// inside the run cycle); the host's worker thread calls work; state save may
// come from any other thread at any time, restore, activate, deactivate and
// connectPort never concurrently with run. work, save and restore share
// effectCallsMutex, which run never takes: they are the calls the effect
// takes from its user-interface thread, and run is its audio thread.
#pragma once

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdint>
#include <mutex>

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
  bool controlsStale = true;
  LV2_Atom_Forge forge{};
  char reportedPath[kImpulseResponsePathSize] = {};
  bool reportPending = false;
};

}  // namespace qmlv2
