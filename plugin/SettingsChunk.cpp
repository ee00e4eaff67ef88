// Saving and restoring the settings record as the host's opaque chunk.
#include <algorithm>
#include <cstring>

#include "diagnostics/Trace.h"
#include "plugin/MyVSTAudioEffect.h"

namespace {

// The record and at most the largest extension.
bool isPlausibleChunkSize(VstInt32 byteSize) {
  return byteSize >= 0 &&
         static_cast<std::size_t>(byteSize) <= static_cast<std::size_t>(kSettingsSize) + kMaxExtensionSize;
}

}  // namespace

VstInt32 MyVSTAudioEffect::getChunk(void** data, bool /*isPreset: same layout for both*/) {
  if (!data) return 0;
  snapshotSettings(savedChunk.record);
  *data = &savedChunk;
  snapshotExtension(savedExtension);
  if (savedExtension.isDefault()) return kSettingsSize;
  encodeExtension(savedExtension, savedChunk.extension);
  return kSettingsSize + static_cast<VstInt32>(extensionSize(savedExtension));
}

void MyVSTAudioEffect::snapshotExtension(ExtensionSettings& copy) const {
  copy.latency = extension.latency;
  for (int i = 0; i < IRLib::kShapingCount; ++i) copy.shaping[i] = loadParameterValue(extension.shaping[i]);
}

void MyVSTAudioEffect::snapshotSettings(SettingsRecord& copy) const {
  // Automation may store levels meanwhile: each is read whole.
  for (int index = 0; index < kLevelCount; ++index)
    copy.parameterValues[index] = loadParameterValue(settings.parameterValues[index]);
  std::memcpy(copy.impulseResponsePath, settings.impulseResponsePath, sizeof(settings.impulseResponsePath));
  copy.deviceIndex = settings.deviceIndex;
}

VstInt32 MyVSTAudioEffect::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
  // The host's block is byteSize bytes: a size no chunk can have is refused
  // before a byte of it is read.
  if (!isPlausibleChunkSize(byteSize)) return 0;
  const auto size = static_cast<std::uint32_t>(byteSize);
  if (size > 0 && !data) return 0;
  // A record alone restores the extension's defaults; anything after the
  // record must be a whole, valid extension.
  ExtensionSettings restoredExtension;
  const auto recordSize = static_cast<std::uint32_t>(kSettingsSize);
  if (size > recordSize &&
      !decodeExtension(static_cast<const std::uint8_t*>(data) + recordSize, size - recordSize, restoredExtension))
    return 0;
  TRACE_MSG("Restoring plugin settings");

  // Overlay the block on a snapshot, so a short block keeps the later fields
  // and a host handing back our own record copies nothing onto itself.
  SettingsRecord restored;
  snapshotSettings(restored);
  if (size > 0) std::memcpy(&restored, data, std::min(size, recordSize));

  for (int index = 0; index < kLevelCount; ++index)
    storeParameterValue(settings.parameterValues[index], restored.parameterValues[index]);
  std::memcpy(settings.impulseResponsePath, restored.impulseResponsePath,
              sizeof(settings.impulseResponsePath));
  settings.deviceIndex = restored.deviceIndex;
  extension.latency = restoredExtension.latency;
  for (int i = 0; i < IRLib::kShapingCount; ++i) storeParameterValue(extension.shaping[i], restoredExtension.shaping[i]);
  reportLatency();

  // The engine has the shaping before the load, which then builds the
  // response shaped (no second build) and starts the wet path where it stands.
  for (int index = kLevelCount; index < kParameterCount; ++index)
    convolverThread.postParameter(index, IRLib::audibleValue(IRLib::controlRow(index), parameterValue(index)));
  loadImpulseResponse(getImpulseResponsePath().c_str(), settings.deviceIndex);
  for (int index = 0; index < kParameterCount; ++index)
    setParameterAutomated(index, index < kLevelCount ? restored.parameterValues[index]
                                                     : restoredExtension.shaping[index - kLevelCount]);
  userInterface().refreshDialog();
  TRACE_MSG("Restore completed");
  return byteSize;
}
