// A minimal VST 2.4 host: loads a plug-in library, answers its callbacks and
// wraps the dispatcher calls the command-line tools and the tests need.
//
// Thread contract: one PluginHost per plug-in instance, driven from one
// thread, except that the plug-in may call the host callback from its audio
// or worker threads: the automation log and the window-size request are
// guarded by a mutex, the sample rate and block size are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst/AEffect.h"
#include "platform/vst/VstConstants.h"

namespace quillmere {

class PluginHost {
 public:
  enum class LoadResult { Loaded, NotALibrary, NoEntryPoint, NullEffect, BadMagic };

  struct AutomationEvent {
    std::int32_t index;
    float value;
  };

  static constexpr VstIntPtr kHostVstVersion = kVstVersion;

  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // dlopen, entry point (VSTPluginMain, then main), record check, effOpen.
  LoadResult load(const std::string& libraryPath);
  const std::string& errorText() const { return lastError; }
  // effClose; also done by the destructor. The library stays loaded.
  void unload();

  AEffect* effect() const { return record; }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  // A text query into a generous zeroed buffer (plug-ins overrun the limits).
  std::string queryText(VstInt32 opcode, VstInt32 index = 0);

  std::string effectName() { return queryText(effGetEffectName); }
  std::string vendorString() { return queryText(effGetVendorString); }
  std::string productString() { return queryText(effGetProductString); }
  std::string programName() { return queryText(effGetProgramName); }
  std::string parameterName(VstInt32 index) { return queryText(effGetParamName, index); }
  std::string parameterLabel(VstInt32 index) { return queryText(effGetParamLabel, index); }
  std::string parameterDisplay(VstInt32 index) { return queryText(effGetParamDisplay, index); }

  void setSampleRate(float rate);
  void setBlockSize(VstInt32 frames);
  float sampleRate() const { return hostSampleRate.load(); }
  VstInt32 blockSize() const { return hostBlockSize.load(); }

  // Mains on and startProcess / stopProcess and mains off.
  void startProcessing();
  void stopProcessing();
  void processReplacing(float** inputs, float** outputs, VstInt32 frames);

  void setParameter(VstInt32 index, float value);
  float getParameter(VstInt32 index);

  // The plug-in's chunk copied out; empty when it has none.
  std::vector<char> getChunk(bool isPreset = false);
  VstIntPtr setChunk(const std::vector<char>& data, bool isPreset = false);

  std::vector<AutomationEvent> automationLog() const;
  void clearAutomationLog();

  // Editor hooks for hosts with a window; parentWindow is an X11 window id.
  bool hasEditor() const;
  bool editorRect(ERect& rect);
  bool openEditor(void* parentWindow);
  void idleEditor();
  void closeEditor();
  bool editorIsOpen() const { return editorOpen; }
  // Last size the plug-in asked for through audioMasterSizeWindow (0 if none).
  void requestedWindowSize(int& width, int& height) const;

 private:
  static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                VstIntPtr value, void* ptr, float opt);
  VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
  LoadResult fail(LoadResult result, const std::string& text);

  void* library = nullptr;
  AEffect* record = nullptr;
  bool processing = false;
  bool editorOpen = false;
  std::string lastError;
  std::atomic<float> hostSampleRate{44100.0f};
  std::atomic<VstInt32> hostBlockSize{512};
  mutable std::mutex callbackMutex;
  std::vector<AutomationEvent> automation;
  int windowWidth = 0;
  int windowHeight = 0;
};

}  // namespace quillmere
