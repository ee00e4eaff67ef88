// The vendor-specific engine status query and the load outcome it reports.
#include <cstring>

#include "plugin/MyVSTAudioEffect.h"

namespace {

constexpr char kNoDeviceReason[] = "no usable CUDA device";

}  // namespace

void MyVSTAudioEffect::recordLoadOutcome(bool loaded, std::int32_t device) {
  loadDevice = device;
  if (loaded) {
    loadState = kEngineLoaded;
    loadRefusal.clear();
    return;
  }
  loadState = kEngineRefused;
  // A worker that never started ran no load and so has no reason of its own.
  loadRefusal = convolverThread.isRunning() ? convolverThread.lastLoadReason() : kNoDeviceReason;
}

void MyVSTAudioEffect::fillEngineStatus(EngineStatus& status) const {
  status = EngineStatus{};
  const bool passThrough = !convolverThread.isRunning();
  status.state = passThrough && loadState != kEngineRefused ? kEngineNoDevice : loadState;
  status.deviceIndex = loadDevice;
  std::strncpy(status.reason, loadRefusal.c_str(), sizeof(status.reason) - 1);
}

VstIntPtr MyVSTAudioEffect::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float /*opt*/) {
  if (index != kEngineStatusTag || !ptr || value < static_cast<VstIntPtr>(sizeof(EngineStatus))) return 0;
  fillEngineStatus(*static_cast<EngineStatus*>(ptr));
  return 1;
}
