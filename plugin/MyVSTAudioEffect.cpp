#include "plugin/MyVSTAudioEffect.h"

#include <cstring>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "gpu/FFT.h"
#include "irLib/EngineConstants.h"
#include "platform/vst/VstStrings.h"
#include "plugin/NoDeviceMessage.h"

namespace {

constexpr char kEffectName[] = "Quillmere";
constexpr char kVendorName[] = "Harrowgate";
constexpr char kProductName[] = "Quillmere";
constexpr char kDefaultProgramName[] = "Default";
constexpr std::int32_t kProbedDevice = 0;
constexpr unsigned kBytesPerMegabyteShift = 20;


}  // namespace

MyVSTAudioEffect::MyVSTAudioEffect(audioMasterCallback audioMaster, EditorFactory makeEditor)
    : AudioEffectX(audioMaster, kProgramCount, kParameterCount),
      programName{},
      deviceUsable(false),
      deviceMemoryMB(0),
      settings{} {
  for (const IRLib::ControlRow& row : IRLib::kControls) storeParameterValue(parameterSlot(row.index), row.defaultValue);
  settings.deviceIndex = 0;
  TRACE_MSG("Initializing plugin");
  setEditor(makeEditor(this));
  canProcessReplacing();
  programsAreChunks();
  setNumInputs(kChannelCount);
  setNumOutputs(kChannelCount);
  setUniqueID(kUniqueId);
  probeDevice(kProbedDevice);
  vst_strncpy(programName, kDefaultProgramName, kVstMaxProgNameLen);
  setInitialDelay(kInitialDelay);
  if (isDeviceUsable()) {
    // A worker the system refuses to start leaves the effect the dry path alone.
    if (!convolverThread.start()) deviceUsable.store(false, std::memory_order_relaxed);
  } else {
    userInterface().showMessage(noDeviceMessage);
  }
  TRACE_MSG("Initialization completed");
}

MyVSTAudioEffect::~MyVSTAudioEffect() {
  TRACE_MSG("Plugin is being destroyed");
  TRACE_MSG("Plugin destroyed");
}

void MyVSTAudioEffect::probeDevice(std::int32_t device) {
  // Asked first, so that a missing cuFFT library is traced (and named) also
  // on a machine without a driver, before the no-device message.
  const bool fftAvailable = CudaLib::fftLibraryAvailable();
  cudaDeviceProp record{};
  if (!CudaLib::Device::getDeviceProperties(device, record)) {
    deviceUsable.store(false, std::memory_order_relaxed);
    return;
  }
  CudaLib::Device(device).printProperties();
  // Emulation is the runtime's 9999.9999 device; without cuFFT no device can
  // run the engine either.
  if (CudaLib::Device::isEmulation(record) || !fftAvailable) {
    deviceUsable.store(false, std::memory_order_relaxed);
    return;
  }
  deviceMemoryMB = static_cast<std::uint32_t>(record.totalGlobalMem >> kBytesPerMegabyteShift);
  deviceUsable.store(true, std::memory_order_relaxed);
}

bool MyVSTAudioEffect::loadImpulseResponse(const char* path, std::int32_t device) {
  return requestImpulseResponse(path, device, IRLib::LoadFailure::keepsPreviousResponse);
}

bool MyVSTAudioEffect::requestImpulseResponse(const char* path, std::int32_t device, IRLib::LoadFailure onFailure) {
  if (!path || !*path) return false;
  // A name the record cannot hold whole is refused: cut, it could name
  // another file, which would load and then be saved with the project.
  const std::size_t length = strnlen(path, sizeof(settings.impulseResponsePath));
  if (length >= sizeof(settings.impulseResponsePath)) {
    TRACE_MSG("Refused an impulse-response path of more than " << length - 1 << " bytes");
    return false;
  }
  const std::string wholePath(path, length);
  // The convolver thread answers false at once when its worker never started.
  const bool loaded = convolverThread.requestLoad(wholePath, device, extension.latency, onFailure);
  recordLoadOutcome(loaded, device);
  if (loaded) recordLoadedImpulseResponse(wholePath.c_str(), device);
  return loaded;
}

void MyVSTAudioEffect::setSampleRate(float newSampleRate) {
  AudioEffectX::setSampleRate(newSampleRate);
  convolverThread.setHostSampleRate(newSampleRate);
}

void MyVSTAudioEffect::resume() {
  AudioEffectX::resume();
  convolverThread.waitForHostRate();
}

void MyVSTAudioEffect::recordLoadedImpulseResponse(const char* path, std::int32_t device) {
  std::memset(settings.impulseResponsePath, 0, sizeof(settings.impulseResponsePath));
  std::strncpy(settings.impulseResponsePath, path, sizeof(settings.impulseResponsePath) - 1);
  settings.deviceIndex = device;
  probeDevice(device);
}

void MyVSTAudioEffect::setLatencyMode(LatencyMode mode) {
  if (mode == extension.latency) return;
  extension.latency = mode;
  reportLatency();
  const std::string path = getImpulseResponsePath();
  if (!path.empty()) requestImpulseResponse(path.c_str(), settings.deviceIndex, IRLib::LoadFailure::clearsResponse);
}

void MyVSTAudioEffect::reportLatency() {
  convolverThread.setReportedLatency(extension.latency);
  const VstInt32 latency = extension.latency == LatencyMode::zero ? 0 : kInitialDelay;
  if (getAeffect()->initialDelay == latency) return;
  setInitialDelay(latency);
  ioChanged();
}

std::string MyVSTAudioEffect::getImpulseResponsePath() const {
  const char* field = settings.impulseResponsePath;
  // A restored field without a zero is all its 1024 bytes, which no load takes.
  const std::size_t length = strnlen(field, sizeof(settings.impulseResponsePath));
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
