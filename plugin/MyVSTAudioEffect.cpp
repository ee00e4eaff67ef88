#include "plugin/MyVSTAudioEffect.h"

#include <cstring>

#include "diagnostics/Trace.h"
#include "platform/vst/VstStrings.h"

namespace {

constexpr char kEffectName[] = "Quillmere";
constexpr char kVendorName[] = "Harrowgate";
constexpr char kProductName[] = "Quillmere";
constexpr char kDefaultProgramName[] = "Default";
constexpr std::int32_t kProbedDevice = 0;
constexpr float kDefaultLevel = 1.0f;

}  // namespace

MyVSTAudioEffect::MyVSTAudioEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParameterCount),
      programName{},
      deviceUsable(false),
      deviceMemoryMB(0),
      settings{} {
  for (float& level : settings.parameterValues) storeParameterValue(level, kDefaultLevel);
  settings.deviceIndex = 0;
  TRACE_MSG("Initializing plugin");
  // The editor (VSTEditor) is created and registered with setEditor here.
  canProcessReplacing();
  programsAreChunks();
  setNumInputs(kChannelCount);
  setNumOutputs(kChannelCount);
  setUniqueID(kUniqueId);
  probeDevice(kProbedDevice);
  vst_strncpy(programName, kDefaultProgramName, kVstMaxProgNameLen);
  setInitialDelay(kInitialDelay);
  // A usable device starts the convolver thread here; without one the user is
  // told once (noDeviceMessage) and audio passes through.
  TRACE_MSG("Initialization completed");
}

MyVSTAudioEffect::~MyVSTAudioEffect() {
  TRACE_MSG("Plugin is being destroyed");
  TRACE_MSG("Plugin destroyed");
}

void MyVSTAudioEffect::probeDevice(std::int32_t) {
  // No GPU layer yet: no device is usable and deviceMemoryMB keeps its value.
  deviceUsable.store(false, std::memory_order_relaxed);
}

bool MyVSTAudioEffect::loadImpulseResponse(const char* path, std::int32_t device) {
  if (!path || !*path) return false;
  // Without a convolution engine nothing can be loaded; a load must never
  // wait for a worker that does not run.
  (void)device;
  return false;
}

void MyVSTAudioEffect::recordLoadedImpulseResponse(const char* path, std::int32_t device) {
  std::memset(settings.impulseResponsePath, 0, sizeof(settings.impulseResponsePath));
  std::strncpy(settings.impulseResponsePath, path, sizeof(settings.impulseResponsePath) - 1);
  settings.deviceIndex = device;
  probeDevice(device);
}

std::string MyVSTAudioEffect::getImpulseResponsePath() const {
  const char* field = settings.impulseResponsePath;
  const std::size_t length = strnlen(field, sizeof(settings.impulseResponsePath) - 1);
  return std::string(field, length);
}

void MyVSTAudioEffect::setProgramName(char* name) {
  vst_strncpy(programName, name, kVstMaxProgNameLen);
}

void MyVSTAudioEffect::getProgramName(char* name) {
  vst_strncpy(name, programName, kVstMaxProgNameLen);
}

bool MyVSTAudioEffect::getEffectName(char* name) {
  vst_strncpy(name, kEffectName, kVstMaxEffectNameLen);
  return true;
}

bool MyVSTAudioEffect::getVendorString(char* text) {
  vst_strncpy(text, kVendorName, kVstMaxVendorStrLen);
  return true;
}

bool MyVSTAudioEffect::getProductString(char* text) {
  vst_strncpy(text, kProductName, kVstMaxProductStrLen);
  return true;
}

VstInt32 MyVSTAudioEffect::getVendorVersion() { return kVendorVersion; }

VstPlugCategory MyVSTAudioEffect::getPlugCategory() { return kPlugCategRoomFx; }
