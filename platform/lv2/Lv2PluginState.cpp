// The instance's state: the settings chunk as the VST build saves it, with
// the impulse response's path carried beside it as an atom:Path that the
// host maps (state:mapPath), so a project moved with its files keeps them.
#include <lv2/state/state.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/Trace.h"
#include "platform/lv2/Lv2Plugin.h"
#include "platform/vst/VstConstants.h"
#include "plugin/MyVSTAudioEffect.h"

namespace qmlv2 {

namespace {

constexpr std::size_t kPathOffset = offsetof(SettingsRecord, impulseResponsePath);
// Far above any chunk this or a later version writes; a larger one is no chunk of ours.
constexpr std::size_t kLargestChunk = 1 << 16;

template <typename Feature>
const Feature* findFeature(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* feature = features; feature && *feature; ++feature)
    if ((*feature)->URI && !std::strcmp((*feature)->URI, uri)) return static_cast<const Feature*>((*feature)->data);
  return nullptr;
}

// Frees a path the host's map returned, with the host's free when it gave one.
void freeHostPath(const LV2_State_Free_Path* freePath, char* path) {
  if (freePath && freePath->free_path)
    freePath->free_path(freePath->handle, path);
  else
    std::free(path);
}

// The host's form of `path` for the state (abstract), or of a stored path
// for this machine (absolute); the path itself without the feature.
std::string mapPath(const LV2_Feature* const* features, const std::string& path, bool toAbstract) {
  const auto* map = findFeature<LV2_State_Map_Path>(features, LV2_STATE__mapPath);
  if (!map || !(toAbstract ? map->abstract_path : map->absolute_path)) return path;
  char* mapped = toAbstract ? map->abstract_path(map->handle, path.c_str()) : map->absolute_path(map->handle, path.c_str());
  if (!mapped) return path;
  std::string result(mapped);
  freeHostPath(findFeature<LV2_State_Free_Path>(features, LV2_STATE__freePath), mapped);
  return result;
}

}  // namespace

LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                 const LV2_Feature* const* features) {
  if (!store) return LV2_STATE_ERR_UNKNOWN;
  std::vector<std::uint8_t> chunk;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(effectCallsMutex);
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
    if (size < static_cast<VstIntPtr>(kSettingsSize) || !data) return LV2_STATE_ERR_UNKNOWN;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    chunk.assign(bytes, bytes + size);
    path = effect->getImpulseResponsePath();
  }
  // The path is stored on its own, in the host's form; the chunk's field
  // would keep this machine's absolute path.
  std::memset(chunk.data() + kPathOffset, 0, kImpulseResponsePathSize);
  const std::uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  LV2_State_Status status = store(handle, uris.settings, chunk.data(), chunk.size(), uris.atomChunk, flags);
  if (status != LV2_STATE_SUCCESS || path.empty()) return status;
  const std::string stored = mapPath(features, path, true);
  return store(handle, uris.impulseResponse, stored.c_str(), stored.size() + 1, uris.atomPath, flags);
}

LV2_State_Status Lv2Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                    const LV2_Feature* const* features) {
  if (!retrieve) return LV2_STATE_ERR_UNKNOWN;
  std::size_t size = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  const void* data = retrieve(handle, uris.settings, &size, &type, &flags);
  if (!data) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != uris.atomChunk || size < static_cast<std::size_t>(kSettingsSize) || size > kLargestChunk)
    return LV2_STATE_ERR_BAD_TYPE;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> chunk(bytes, bytes + size);
  std::memset(chunk.data() + kPathOffset, 0, kImpulseResponsePathSize);

  const void* stored = retrieve(handle, uris.impulseResponse, &size, &type, &flags);
  if (stored && type == uris.atomPath && size > 0) {
    const char* text = static_cast<const char*>(stored);
    const std::string path = mapPath(features, std::string(text, strnlen(text, size)), false);
    // A path the record cannot hold whole is left out: cut, it would name another file.
    if (path.size() < kImpulseResponsePathSize)
      std::memcpy(chunk.data() + kPathOffset, path.data(), path.size());
    else
      TRACE_MSG("State names an impulse-response path of " << path.size() << " bytes: not restored");
  }

  std::lock_guard<std::mutex> lock(effectCallsMutex);
  // Loads the response (a missing file keeps its path, as in a project).
  const VstIntPtr restored = dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
  if (restored == 0) return LV2_STATE_ERR_BAD_TYPE;
  // Hosts that restore presets while running exist: the audio thread takes
  // the port values and the report at its next run.
  controlsStale.store(true);
  handOffReport(effect->getImpulseResponsePath());
  return LV2_STATE_SUCCESS;
}

}  // namespace qmlv2
