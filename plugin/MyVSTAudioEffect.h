// The Quillmere effect: a stereo convolution reverb whose convolution runs on
// a CUDA device. Without a usable device it plays the dry path alone.
//
// Thread contract: the host's user-interface thread constructs and destroys
// the effect and calls the property queries, the chunk calls and
// loadImpulseResponse (which blocks until the load ends). The audio thread
// calls processReplacing, which takes no lock of the effect. setParameter and
// getParameter may come from either thread at once: each level is one
// lock-free 32-bit word and deviceUsable is atomic. The path, the device index,
// deviceMemoryMB and the last load's outcome are written and read on the
// user-interface side only (vendorSpecific included).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "irLib/ConvolverThread.h"
#include "irLib/EngineConstants.h"
#include "plugin/EffectEditor.h"
#include "plugin/EngineStatus.h"
#include "platform/vst/AudioEffectX.h"
#include "plugin/SettingsExtension.h"
#include "plugin/SettingsRecord.h"

constexpr VstInt32 kInitialDelay = static_cast<VstInt32>(IRLib::kInitialDelay);  // samples: the engine's latency
constexpr VstInt32 kUniqueId = fourCharCode('T', 'b', 'z', 'k');
constexpr VstInt32 kVendorVersion = 290;
constexpr VstInt32 kProgramCount = 1;
constexpr VstInt32 kChannelCount = 2;

class MyVSTAudioEffect : public AudioEffectX {
 public:
  static constexpr VstInt32 kParameterCount = ::kParameterCount;
  static constexpr VstInt32 kSettingsSize = ::kSettingsSize;
  static constexpr VstInt32 kInitialDelay = ::kInitialDelay;
  static constexpr VstInt32 kUniqueId = ::kUniqueId;
  static constexpr VstInt32 kVendorVersion = ::kVendorVersion;

  // makeEditor gives the effect its user interface (the module's real
  // editor, a test's recorder).
  MyVSTAudioEffect(audioMasterCallback audioMaster, EditorFactory makeEditor);
  ~MyVSTAudioEffect() override;

  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  // The engine converts the impulse response to this rate (on its helper).
  void setSampleRate(float newSampleRate) override;
  // Hosts change the rate while suspended: resuming waits (on the host's
  // thread) until the converted response plays, so the first block has it.
  void resume() override;

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;

  VstInt32 getChunk(void** data, bool isPreset) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstPlugCategory getPlugCategory() override;
  // Answers the engine status query (see EngineStatus.h); 0 for other tags.
  VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  // Loads a stereo impulse response on a CUDA device and waits for the
  // result; on success records path and device. False when nothing loaded:
  // the previous response then plays on and the record keeps it (the user
  // chose a file that cannot play).
  bool loadImpulseResponse(const char* path, std::int32_t device);

  // Switches between the engine's kInitialDelay samples and zero latency: reports the
  // new latency to the host and loads the recorded impulse response again in
  // the new form. User-interface thread.
  void setLatencyMode(LatencyMode mode);
  LatencyMode getLatencyMode() const { return extension.latency; }

  bool isDeviceUsable() const { return deviceUsable.load(std::memory_order_relaxed); }
  std::uint32_t getDeviceMemoryMB() const { return deviceMemoryMB; }
  std::int32_t getDeviceIndex() const { return settings.deviceIndex; }
  // The recorded path up to its zero; a restored field without one gives
  // all its 1024 bytes, which loadImpulseResponse refuses.
  std::string getImpulseResponsePath() const;
  // Why the last impulse-response load failed, one line; empty after a success.
  std::string getLastLoadReason() const { return convolverThread.lastLoadReason(); }
  // The engine's account of the last load, for the editor's response panel.
  std::shared_ptr<const IRLib::ResponseOverview> getResponseOverview() const {
    return convolverThread.responseOverview();
  }
  // Plays the loaded response once through the output (the editor's Listen).
  void listenToResponse() { convolverThread.listenToResponse(); }
  // The engine's published figures for the editor's GPU load display.
  std::uint32_t getEngineBlockSize() const { return convolverThread.blockSize.load(std::memory_order_relaxed); }
  std::uint32_t getEngineBlockMicros() const { return convolverThread.blockMicros.load(std::memory_order_relaxed); }

 private:
  // Never null: the constructor registered the factory's editor.
  EffectEditor& userInterface() const { return *static_cast<EffectEditor*>(getEditor()); }
  // Updates deviceUsable and deviceMemoryMB from the device's properties.
  void probeDevice(std::int32_t device);
  void recordLoadedImpulseResponse(const char* path, std::int32_t device);
  // The load behind loadImpulseResponse; a restore and a latency switch
  // clear the engine when it fails, so that it plays what the record names.
  bool requestImpulseResponse(const char* path, std::int32_t device, IRLib::LoadFailure onFailure);
  // A consistent copy of the record while levels may change on other threads.
  void snapshotSettings(SettingsRecord& copy) const;
  void snapshotExtension(ExtensionSettings& copy) const;
  // Where parameter `index` (a valid one) is stored: the record's levels,
  // the extension's shaping controls.
  float& parameterSlot(VstInt32 index);
  float parameterValue(VstInt32 index) const;
  void copyThrough(float** inputs, float** outputs, VstInt32 sampleFrames);
  void recordLoadOutcome(bool loaded, std::int32_t device);
  void fillEngineStatus(EngineStatus& status) const;
  void reportLatency();

  char programName[kVstMaxProgNameLen + 1];
  // Destroyed after the destructor's trace lines and before the SDK base
  // deletes the editor; its destructor stops and joins the worker.
  IRLib::CConvolverThread convolverThread;
  std::atomic<bool> deviceUsable;
  std::uint32_t deviceMemoryMB;
  SettingsRecord settings;
  ExtensionSettings extension;
  // What getChunk hands out: a copy of settings taken with atomic loads, so
  // the host's plain copy of it never races with automation storing levels,
  // followed by the extension when a setting is not at its default (in the
  // oldest version that holds them).
  struct SavedChunk {
    SettingsRecord record;
    std::uint8_t extension[kExtensionSize];
  };
  static_assert(offsetof(SavedChunk, extension) == static_cast<std::size_t>(kSettingsSize),
                "the extension follows the record without a gap");
  SavedChunk savedChunk{};
  ExtensionSettings savedExtension;
  EngineStatusState loadState = kEngineEmpty;
  std::int32_t loadDevice = 0;
  std::string loadRefusal;
};

// The factory the entry point calls (PluginEntry.cpp, with the real editor);
// null when the effect cannot be made.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
