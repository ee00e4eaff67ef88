// Saving and restoring the settings record as the host's opaque chunk.
#include <algorithm>
#include <cstring>

#include "diagnostics/Trace.h"
#include "editor/VSTEditor.h"
#include "plugin/MyVSTAudioEffect.h"

VstInt32 MyVSTAudioEffect::getChunk(void** data, bool /*isPreset: same layout for both*/) {
  if (!data) return 0;
  snapshotSettings(savedChunk.record);
  *data = &savedChunk;
  if (extension.isDefault()) return kSettingsSize;
  encodeExtension(extension, savedChunk.extension);
  return kSettingsSize + static_cast<VstInt32>(kExtensionSize);
}

void MyVSTAudioEffect::snapshotSettings(SettingsRecord& copy) const {
  // Automation may store levels meanwhile: each is read whole.
  for (int index = 0; index < kParameterCount; ++index)
    copy.parameterValues[index] = loadParameterValue(settings.parameterValues[index]);
  std::memcpy(copy.impulseResponsePath, settings.impulseResponsePath, sizeof(settings.impulseResponsePath));
  copy.deviceIndex = settings.deviceIndex;
}

VstInt32 MyVSTAudioEffect::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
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

  for (int index = 0; index < kParameterCount; ++index)
    storeParameterValue(settings.parameterValues[index], restored.parameterValues[index]);
  std::memcpy(settings.impulseResponsePath, restored.impulseResponsePath,
              sizeof(settings.impulseResponsePath));
  settings.deviceIndex = restored.deviceIndex;
  extension = restoredExtension;
  reportLatency();

  requestImpulseResponse(getImpulseResponsePath().c_str(), settings.deviceIndex, IRLib::LoadFailure::clearsResponse);
  for (int index = 0; index < kParameterCount; ++index)
    setParameterAutomated(index, restored.parameterValues[index]);
  static_cast<VSTEditor*>(getEditor())->refreshDialog();
  TRACE_MSG("Restore completed");
  return byteSize;
}
